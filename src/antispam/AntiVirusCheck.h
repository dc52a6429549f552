#pragma once
// The anti-virus check of one message file: whether it applies to the
// message (the access mode), taking the message apart into a scratch
// folder, testing every file (blocked extensions, the integrated engines,
// the external scanners), and on a find quarantining, removing or replacing
// the infected parts and sending the notices. The verdict goes into the
// record's VirusFlags (1 scanned, 2 virus, 4 password-protected file, 8
// clean) and VirusName.
//
// Fail closed. A message that cannot be read, an extraction that failed
// (a full disk), an engine or scanner that could not scan one of its files
// give NotScanned: the message is quarantined when AVQuarantine is set and
// not delivered (DoNotDeliver); otherwise the caller keeps it for a later
// try (a downloaded message stays on the remote server). A find in a
// message of which some file could not be scanned is never delivered.
//
// Removing infected parts (AVAction 2, or a repaired file): the message
// goes on without them. With AVScanAllParts the copy of the whole message
// is scanned after the parts; when parts were removed it is made anew from
// the cleaned message and scanned then, so only what is still in the
// message can stop it.
//
// Quarantine. AVQuarantineList is a ";"-list: an entry holding a backslash
// or beginning with "/" is a folder that receives a copy (of the message,
// or with AVQuarantineFilesOnly of every extracted file); every other entry
// is an address the message is delivered to.
//
// Notices. The administrator's (the first domain's administrator address),
// the recipients' and the sender's notices go out as their settings say,
// each unless its bypass list matches. Without a message record only the
// administrator is told: the message's own From and To can be forged. The
// decoded From and To values written into a notice have CR and LF turned
// into blanks, and lines copied from a template that start with "." get a
// second one, so no text from the message can end the notice early or add
// header lines to it.
//
// Lists: "avfilters.dat" (the blocked extensions, one a line) and
// "scan.dat" are read again when their size or modification time changed
// (ReloadAntiVirusLists, called by the check); the tables are counted
// snapshots.
//
// Threads: several checks may run at once, each in its own scratch folder;
// extraction and the engine scans pass thread limiter 0. Nothing throws.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TSMTPConnection;

enum class TVirusCheckResult { Deliver, DoNotDeliver, NotScanned };

// The check; record may be null. code is printed by the default notice
// when no virus name is known.
TVirusCheckResult CheckMessageViruses(TSMTPConnection* record, const std::string& messageFile, std::int32_t code,
                                      std::uint8_t logKind);
// True when the check applies to the message (the access mode).
bool AntiVirusApplies(const TSMTPConnection* record);
// ORs the bit into the record's VirusFlags; nothing without a record.
void SetVirusFlag(TSMTPConnection* record, std::uint8_t bit);

// The blocked extensions (lower case, with their "."), as a snapshot.
std::shared_ptr<const std::vector<std::string>> BlockedExtensions();
void SetBlockedExtensions(std::vector<std::string> extensions);
// The lines of an "avfilters.dat" text as extensions: trimmed, lower case,
// a "." put in front when missing, empty lines skipped.
std::vector<std::string> ParseBlockedExtensions(const std::string& text);
// Reads "avfilters.dat" and "scan.dat" (with the scanner libraries) of the
// configuration folder when they changed; a missing file empties its table.
void ReloadAntiVirusLists();
// Empties both tables and forgets what was read (shutdown, tests).
void ClearAntiVirusLists();

// Writes the notice of the given kind (0 administrator, 1 sender, 2
// recipients) for the message into noticeFile; true when written.
bool BuildVirusNotification(const std::string& messageFile, const std::string& noticeFile,
                            const TSMTPConnection* record, const std::string& virusName, int kind, std::int32_t code);
