#pragma once
// Loading and saving the server's settings record and what depends on it:
// the sequence that fills the record and the process-wide values of
// ServerSettingsState.h, and runs the domain and account stores' set-up.
//
// Files, all in the config folder (ServerPaths.h):
// - "settings.cfg": the 28,084-byte TServerSettings image scrambled from phase
//   0 (XorScramble), no header. A shorter file replaces only the start of the
//   record; the rest keeps the built-in (or earlier loaded) bytes. Bytes past
//   28,084 (up to 1 MiB of them) are kept as they are and written back by
//   the next save. The file holds secrets (connection texts, passwords):
//   it is written mode 0600 and replaced atomically (SavePrivateStringToFile).
// - "domains.cfg": the domain list as the program holds it (DomainList.h),
//   unscrambled, replaced atomically; not written while the list that was
//   there could not be read.
// - "bind.dat": lines "name=value"; "Outgoing_Bind=" (its first ";" item is
//   the outgoing bind address) and "IPv6_Bind=" (the IPv6 bind list), names
//   in any letter case; comments removed, every blank removed.
// - "archivedomains.dat": one domain per line, read only while the archive is
//   limited to listed domains.
//
// LoadServerSettings, in order: takes the stamp of "settings.cfg"; reads it
// over the record; ApplySettingDefaults; ReadBindFile; the anti-spam settings
// (hook); the notification texts of "strings.dat" (hook); notes whether
// "subdomains.dat" exists; the DNS resolver set-up (hook); unless
// skipDomainList, the domain list, the account cache and the domain cache
// (hooks) and then the engines' start-up steps (hook Loaded). It returns !failWhenMissing when "settings.cfg" does not exist
// and true when it was read; a hook that throws ends the load there without
// changing that result. A file that exists but cannot be opened (no
// permission, an I/O error) or read returns false, leaves the record as it
// was and runs nothing further: the caller reports it.
//
// ApplySettingDefaults fills what a stored record leaves at zero or empty and
// derives the process-wide values below; every zero test looks at the value
// as loaded. It ends by handing the log and the mail helpers their copies of
// the settings (PublishServerSettings). The database connection text is only
// trimmed, not normalised like the other lists: it is an ODBC connection
// string, whose driver names and paths may hold blanks and commas.
//
// The stamp of a file is its size, modification time in nanoseconds and
// inode; a whole-file replacement or a rewrite within the same second changes
// it. A missing file has the zero stamp.
//
// Threads: the record and these routines belong to the user-interface thread
// (the record is not locked). The process-wide values are read from any
// thread; getters return copies. Nothing here throws.
#include <cstdint>
#include <string>

#include "store/data/DomainDatabase.h"  // ReloadDatabaseConnection, which the load runs
#include "store/settings/ServerSettingsState.h"


bool LoadServerSettings(bool failWhenMissing, bool skipDomainList);
void ApplySettingDefaults();
// The DKAV engine switch (offset 22205) becomes 1 when it is 0.
void ApplyDKAVDefault();
// Hands the log (SetLogConfig: folder, levels, sinks, node name = server ID,
// the storage connection text as a hidden text) and the mail helpers
// (SetMailHelperSettings) the values they read from the record now. Call it
// after changing the record other than by a load.
void PublishServerSettings();
void ReadBindFile();
// Writes "settings.cfg" (creating a missing config folder), then, only when
// that worked, "domains.cfg". True only when both were written (a domain
// list that could not be read is not written, and the save then fails too);
// the record in memory stays unscrambled.
bool SaveServerSettings();
// The first name "NNNNN" + suffix (number zero-padded to five digits) that
// does not exist in the folder, starting at number; number becomes the one
// used. Stops, with that name, at the largest 32-bit number.
void NextFreeFileName(const std::string& folder, const std::string& suffix, std::int32_t& number, std::string& name);

// Every value above back to its state at program start, the record back to
// the built-in image, and the log and mail helpers back to their start
// values, for a process that opens a second installation.
void ResetServerSettingsState();
