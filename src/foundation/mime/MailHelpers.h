#pragma once
// Small routines of the shared server code: unique file names, address
// splitting, mailbox folder names, the folder size cache "size.dat", the
// fixed date and time texts of the server's files, the local-domain and IP
// pattern tests and the host name shown for a local address.
//
// Settings. The helpers read a few values of the server settings through
// TMailHelperSettings, which the settings load fills (SetMailHelperSettings);
// until then the built-in values below apply. The domain list answers the
// two questions the helpers ask of it through TDomainListQuery
// (SetDomainListQuery), which the store's domain list installs the first
// time it is loaded (store/accounts/DomainList.cpp); without one there is no primary
// domain and no domain is local. Both are replaced whole and read as snapshots, so they
// may be set while other threads use the helpers.
//
// Paths. Folders are server paths ("\" separators, a trailing "\"), turned
// native only at the file-system call. A name taken from an address or a
// record is confined before it becomes a path component: it never holds a
// separator, a NUL, or is "." or "..".
//
// Results. Nothing here throws. Failures give an empty text, 0, false or an
// empty optional as each function says; file errors leave the values the
// caller passed in.
//
// Date-time values are days since 1899-12-30 as a double, the fraction being
// the time of day. The date and time texts are fixed forms with "/" and ":",
// whatever the locale, because they are stored in files and read back.
//
// Threads: every function may run on any thread. Unique names are
// serialised by global lock 0, size cache writes by global lock 3.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Values of the server settings the helpers use. The comment of each member
// names the settings record field it comes from.
struct TMailHelperSettings {
  // Path style of the server: 0 back-slash paths, 1 forward-slash paths,
  // any other value restricts no characters. The slash-paths field (byte
  // 22122), taken before the settings load clears it.
  std::uint8_t PathStyle = 0;
  // Delimiter of the server's paths (char 22121); a NUL or blank counts as "\".
  char PathDelimiter = '\\';
  // Mailbox folders sorted into sub-folders named by the first letters of
  // the alias (flag 22140), that many letters (byte 22141).
  bool MailboxPathSorting = false;
  std::uint8_t MailboxPathPrefix = 0;
  // Folder sizes cached in "size.dat" files (flag 28056), valid for that
  // many seconds after the file was written (int32 28052; 0 means 1,800).
  bool FolderSizeCache = false;
  std::int32_t FolderSizeCacheSeconds = 1800;
  // DNS query time-out in seconds for the DNS server test
  // (foundation/net/DNSServerTest.h; byte 1476; 0 means 5).
  std::uint8_t DNSTimeout = 5;
  // The name whose MX records the DNS server test asks for: any stable
  // public name that publishes MX records. A setting because machines that
  // reach no outside network test against a server of their own.
  std::string DNSTestHost = "ietf.org";
  // The server title: the first line of "servertitle.dat", shown for
  // addresses the server-title table does not name.
  std::string ServerTitle = "Corvane 8.5.0-8";
};

void SetMailHelperSettings(TMailHelperSettings settings);
// A copy of the current values.
TMailHelperSettings MailHelperSettings();

// The domain list's answers; an unset function means "none".
struct TDomainListQuery {
  // Domain 0 of the domain list; empty when there is none.
  std::function<std::string()> PrimaryDomain;
  // True when the lower-case domain is one of the server's domains.
  std::function<bool(const std::string& domain)> IsLocalDomain;
};
void SetDomainListQuery(TDomainListQuery query);

// A new file name in folder: folder + node name + local time as
// "yyyymmddhhnnss" + a counter modulo 10,000 as four digits + extension, at
// most 255 bytes. The file is created empty (mode 0600) before the name is
// returned, so no other caller, thread or process gets the same name; a
// name that exists already is skipped for the next counter value. Unless
// doNotCreateFolder is set a missing folder is created first. When the
// folder cannot be written the name is returned without a file; an empty
// text when no free name was found.
std::string UniqueFileName(const std::string& folder, const std::string& extension, bool doNotCreateFolder = false);
// The next name of that scheme without creating anything (the caller claims
// it, as StoreMessageFile does with a no-replace rename).
std::string NextUniqueFileName(const std::string& folder, const std::string& extension);

// Splits an address (a bare one or one in angle brackets, with or without a
// display name) at its first "@": alias keeps its case, domain is lower
// case. Without "@" the alias is the whole bare address and the domain the
// primary domain.
void SplitAddress(const std::string& address, std::string& alias, std::string& domain);

// The mailbox folder of an account: base (or, when empty, the domain and
// the delimiter), with sorting on the first MailboxPathPrefix characters of
// aliasText and the delimiter, the first alias (text before the first ";")
// with FixTrailingDot, and the delimiter. The domain, the sorting prefix and
// the alias are confined by RemoveIllegalPathChars; base is the caller's
// folder and only loses the characters the path style forbids.
void MakeMailboxFolderName(const std::string& domain, const std::string& aliasText, const std::string& base,
                           std::string& folder);

// A name fit to be one path component: without the characters the path
// style forbids (style 0: " * / < > ? |; style 1: the same but "/"; other
// styles none) and, whatever the style, without "/", "\", the configured
// delimiter and NUL; a result of "." or ".." has its dots made "_".
std::string RemoveIllegalPathChars(const std::string& text);

// The text with a final "." made "_".
std::string FixTrailingDot(std::string text);

// Adds the size and the number of the files in folder to size and count:
// every regular file with allFiles (but the hidden temporaries of
// MessageStore.h and the whole-file replace), else only those whose
// extension is exactly ".imap" or ".tmp"; with recursive, sub-folders add their ".imap"
// and ".tmp" files the same way. Symbolic links are neither counted nor
// followed (the folder itself may be one). Sub-folders deeper than 128
// levels are not counted. With the size cache on, a folder whose
// "size.dat" is still valid gives its stored totals instead (replacing the
// values passed in at the top), and every folder scanned has its own totals
// written to its "size.dat". A missing folder leaves the values as given.
void GetFolderSize(const std::string& folder, std::int64_t& size, std::int64_t& count, bool allFiles,
                   bool recursive);

// True when the domains of the first count items of a ";"-list of addresses
// (the first item when count is 0 or less) are all local, or with any when
// at least one is. An item without a domain stands for the primary domain;
// an empty item is skipped. False for an empty list or when no item is
// checked.
bool CheckLocalDomains(const std::string& addressList, int count, bool any);

// "yyyy/mm/dd" (the year with as many digits as it has) of the date part;
// an empty text for 0 with emptyForZero and for a value outside the years 1
// to 9999.
std::string DateToText(double date, bool emptyForZero = false);
// "year/month/day" and "hours:minutes:seconds" back to a value; 0 when a
// field is missing, not a decimal number, or out of range.
double TextToDate(const std::string& text);
double TextToTime(const std::string& text);
// The time of day as "hh:nn"; "00:00" for a value that is not finite.
std::string TimeToShortText(double time);
// "h:m" (a "." counts as ":") as a time of day: a text without ":" gives 0,
// a part that is not a number counts as 0; empty when the hours are outside
// 0..23 or the minutes outside 0..59.
std::optional<double> ShortTextToTime(const std::string& text);

// The server name shown for a local IP address: the name of the first entry
// of the server-title table with exactly that address, cut to 127 bytes,
// else the server title.
void GetServerNameForIP(const std::string& ip, std::string& hostName);

// True when the text is longer than 5 characters, begins and ends with a
// digit or "*", and holds only digits and "*", "-", ".", "/".
bool IsIPPattern(const std::string& text);

