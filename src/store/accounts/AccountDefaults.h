#pragma once
// Account defaults: the "default.ini" files whose name=value lines give new
// accounts and new domains their first settings. One file in the config
// folder serves the whole server; a domain may have its own in its folder
// under the config folder, which then replaces the global one (they are not
// merged).
//
// The text, line by line (LF or CR LF; a NUL or any other byte is just a
// character of its line):
// - comments are removed as the server's list files remove them
//   (StripComments) and empty lines are skipped;
// - the key is the text before the first "=", trimmed, compared without
//   regard to letter case; the value is everything after it, trimmed;
// - a line with an empty value is ignored; a value of two double quotes
//   stands for an empty text;
// - numbers read leniently (StrToNum: what cannot be read counts as 0); a
//   flag is on when its value reads as 1;
// - unknown keys, and keys of the other kind (domain keys on an account,
//   account keys on a domain), are ignored; a key given twice takes its last
//   value;
// - bits of the services-access and service fields are only ever set,
//   never cleared, so a record keeps the bits it already had.
// The key tables are in AccountDefaults.cpp. Texts longer than their field
// are cut on a character boundary as the record accessors cut them. No
// limit is put on the number of lines: each line is applied as it is read,
// in time linear in the text.
//
// Dates ("ExpiresInDays=", "DomainExpiresInDays=") count from `today`, a
// whole day number of the date-time epoch (days since 1899-12-30); the file
// routine passes the local date.
//
// Nothing here throws, logs or locks; a missing or unreadable file leaves the
// record as it was.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"

inline constexpr std::string_view kAccountDefaultsFileName = "default.ini";

void ApplyAccountDefaults(std::string_view text, TAccountRecord& record, double today);
void ApplyDomainDefaults(std::string_view text, TDomainRecord& record, double today);

// The file LoadAccountDefaults reads when no file is given: the domain's own
// "default.ini" when the domain is not empty, is a plain folder name and has
// that file; otherwise `fileName` when not empty, else the config folder's
// "default.ini". A server path.
std::string AccountDefaultsFile(const std::string& domain, const std::string& fileName);

// Applies a defaults file to an account record (forAccount; the span holds at
// least the 2,848 bytes of TAccountRecord) or to a domain record (at least
// the 1,169 bytes of TDomainRecord); a shorter span is left alone. With
// fileGiven the file is `fileName` as given; otherwise AccountDefaultsFile
// chooses it. Only the bytes of the record's fields that keys name change.
void LoadAccountDefaults(bool forAccount, const std::string& domain, std::span<std::uint8_t> record, bool fileGiven,
                         const std::string& fileName);
