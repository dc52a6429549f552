#pragma once
// Challenge-response: mail from a sender who has not yet proved to be human
// is held for a protected recipient in a folder under the spam folder's
// "challenge" folder, the sender gets a challenge mail with a confirmation
// link, and once confirmed (or released from the server monitor) the held
// messages are delivered and the sender is remembered in the challenge store
// of the database library.
//
// The store: the database library's challenge calls (DatabaseLibrary.h)
// under the connection SpamChallengeConnection of the anti-spam settings;
// the wrappers take the database lock. Every operation that needs the store
// does nothing and returns an empty or false result while the library is
// not loaded, and a message then always goes on.
//
// Folders. A folder key names a held-message folder: SpamFolder() +
// "challenge\" + key + "\". A key is cleaned ("\" and "/" removed, ".."
// made "." until none is left) and refused (no folder, every operation
// fails) when it holds a NUL, cleans to "" or ".", or its folder resolves
// outside the challenge folder (a link). Folder deletes never follow links.
// New keys are 32 lower-case hexadecimal characters (MD5 of a fresh unique
// name). A folder holds per held message a pair base.tmp (the message) and
// base.dat (three lines: the sender's bare address, the recipient list, the
// number of recipients), and once "challenge.dat" (TChallengeRecord).
//
// Codes: 8 characters, 6 from "ABCDEFGHJKLMNPQRSTUVWXYZ" and 2 at random
// places from "23456789", a blank after the 4th ("ABCD EF2G"), drawn from
// the system's secure generator. A code given for confirmation and the
// stored one are compared after removing blanks and "-", trimming and
// lower-casing, in constant time; an empty stored code never matches.
//
// Threads: any thread; a record belongs to its caller. Releases
// (AuthorizeChallenge) run one at a time in the process. Nothing throws.
#include <cstdint>
#include <string>

#include "foundation/RecordLayout.h"

struct TSMTPConnection;

// "challenge.dat": 1,024 bytes, four string[255].
#define CORVANE_CHALLENGE_RECORD_FIELDS(X, R) \
  X(Sender, Str(0, 255))                      \
  X(Owner, Str(256, 255))                     \
  X(Code, Str(512, 255))                      \
  X(RemoteIP, Str(768, 255))

namespace ChallengeRecordLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_CHALLENGE_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 1024));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace ChallengeRecordLayout

enum class TChallengeFieldId : std::uint16_t {
  CORVANE_CHALLENGE_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

class TChallengeRecord : public TTableRecord<1024, ChallengeRecordLayout::kFields, TChallengeFieldId> {
 public:
  CORVANE_CHALLENGE_RECORD_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

inline constexpr char kChallengeRecordFile[] = "challenge.dat";
inline constexpr char kChallengeTemplateFile[] = "challenge.txt";

// ---- The server monitor's operations ----

// The store's rows for a WHERE condition built by the monitor: one row per
// line, fields separated by ";" (sender; Julian day; folder key; status;
// owner). At most `maximum` rows. A condition outside the forms the monitor
// builds gives an empty text.
std::string ListChallengeQueue(const std::string& first, const std::string& condition, int maximum);

// The store's entry for sender and owner: its status code and folder key.
bool LookupSenderChallenge(const std::string& sender, const std::string& owner, std::string& status,
                           std::string& folder);

// Deletes the store's entry and, when it went and a key is given, the
// held-message folder.
bool DeleteSenderChallenge(const std::string& owner, const std::string& sender, const std::string& folder);

// Authorizes the pending sender of a folder without a code: the sender is
// remembered as authorized and the held messages are delivered.
bool AuthorizeChallengeFolder(const std::string& folder);

// The path of a held message of the folder (the first ".tmp" by name that
// has its ".dat"); empty when the folder has no readable "challenge.dat" or
// holds no complete message.
std::string GetChallengeMessageFile(const std::string& folder);

// "http://" + the server's host name (the first of the names the setting
// lists) (+ ":" + the control service's port
// when it is neither 80 nor unset) + "/challenge/".
std::string DefaultChallengeURL();

// ---- The engine ----

// Runs challenge-response for a message (called by the spam actions).
// True: the message may go on (IsSpam possibly changed, recipients' status
// possibly set with SpamChallengeSeparateUsers); false: it is held.
// consumed is set when the store says to take the message over without
// delivering it (status "4"); deleteMessage when it says to delete it
// ("3"). With lookupOnly the store is consulted but nothing is held.
// A held message whose copy cannot be written, or whose new store entry
// cannot be added, goes on instead (nothing is lost).
bool ChallengeResponse(TSMTPConnection& record, bool& consumed, bool& deleteMessage, bool lookupOnly);

// The folder of a key (see the top of this file); empty when refused.
std::string ChallengeFolder(const std::string& key);
// A fresh key: MD5 of a new unique file name, lower-case hexadecimal.
std::string NewChallengeKey();

// Holds a copy of the record's message in the key's folder (the .tmp/.dat
// pair; with SpamChallengeSeparateUsers the recipient list is "<owner>;"
// and 1); with newEntry also writes "challenge.dat" with a new code. The
// ".tmp" is stored whole first, then the ".dat"; every file is mode 0600
// (they hold the code and the held mail). True when the pair (and the
// record) were written.
bool CreateChallengeFolder(TSMTPConnection& record, const std::string& key, bool newEntry, const std::string& owner);

// Reads "challenge.dat" of the key's folder; true when 1,024 bytes were
// read from a regular file.
bool ReadChallengeRecord(const std::string& key, TChallengeRecord& record);

// Fills a fresh record from a held message's ".dat" file (a name inside
// folder): State 4, Sender, the recipient list (counted from the list, not
// trusted from the file), MessageFile = the paired ".tmp", MessageSize.
// False when the file cannot be read or names no sender or recipient.
bool LoadHeldMessage(TSMTPConnection& record, const std::string& folder, const std::string& datName);

// Sends the challenge mail for the held message to sender (bare) with the
// confirmation link of the key; nothing with SpamChallengeManual.
void SendChallenge(TSMTPConnection& record, const std::string& sender, const std::string& key);

// True when the GroupWare address book (of owner with perUser) holds sender.
bool IsAddressBookEmail(const std::string& owner, const std::string& sender, bool perUser);

// Confirms the key's folder with the code (or without one with force):
// the pair becomes status "1" in the store, every held message is delivered
// (TMessageEngineServices.DeliverMessage) and its pair removed, then the
// folder; a held message whose delivery fails stays in the folder for a
// later release. True when the store took the status.
bool AuthorizeChallenge(const std::string& key, const std::string& code, bool force);

// A new challenge code ("ABCD EF2G").
std::string MakeChallengeCode();
// The comparable form of a code: without blanks and "-", trimmed, lower case.
std::string NormalizeChallengeCode(const std::string& code);
