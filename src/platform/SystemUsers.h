#pragma once
// The normal user accounts of this machine, through the system's name
// service (NSS: getpwent_r, so local files, LDAP or whatever nsswitch.conf
// names): those whose UID lies between UID_MIN and UID_MAX of
// /etc/login.defs (1000 and 60000 when a value is missing or not a number),
// with the logon name and the full name (the first ","-field of GECOS).
// Password hashes are never read: the passwd database has none and the
// shadow database is not opened.
//
// Users of another machine cannot be listed here: a server name other than
// empty, "localhost" or this host's name (either its full name or its
// first label, in any letter case) lists nothing, as an unreachable server.
//
// The enumeration is not thread-safe against other users of the passwd
// enumeration in the same process (setpwent/endpwent share one cursor);
// the console calls it on the user-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TSystemUser {
  std::string Name;
  std::string FullName;
};

struct TLoginUidRange {
  std::uint32_t Min = 1000;
  std::uint32_t Max = 60000;
};

// UID_MIN and UID_MAX of a login.defs text: lines of a key and a value
// separated by blanks, "#" comments; decimal, octal ("0" prefix) or
// hexadecimal ("0x") numbers. A value missing or not a number up to
// 4294967295 keeps its default.
TLoginUidRange ParseLoginUidRange(std::string_view loginDefs);
// The range of /etc/login.defs (the defaults when it cannot be read).
TLoginUidRange LoginUidRange();
// True when `server` names this machine (see above).
bool IsThisMachine(const std::string& server);
// The users of `server` in the order the name service gives them, or -1
// (and none) for another machine.
int EnumerateSystemUsers(const std::string& server, std::vector<TSystemUser>& users);
// The home folder of the user the process runs as: $HOME when it is an
// absolute path, else the passwd entry's; empty when neither is.
std::string HomeFolder();
