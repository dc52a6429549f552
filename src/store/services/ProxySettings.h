#pragma once
// The server's HTTP proxy settings and their file "proxy.dat" of the config
// folder: lines of a key, "=" and a value, which the proxy service reads too.
//
// Reading (LoadProxySettings): each line has its comments removed
// (StripComments); a key matches when the upper-cased line begins with the
// upper-cased key and "=", so keys are found without regard to case and only
// at the start of the line; the value is the text after the first "=".
// Every key is tested on every line. Flags compare the untrimmed value with
// "1"; texts and numbers are trimmed first (numbers read leniently, bad text
// gives 0). A key the file lacks keeps the value held before (the default on
// the first load). Afterwards the "Users" text is split into the user list
// (items at ";", name before the first ":" lower-cased, password up to a
// second ":", both trimmed and cut to 127 bytes) and the bypass list is
// lower-cased, stripped of blanks and enclosed in ";" (never twice).
//
// Writing (SaveProxySettings): one line per key with CR LF, in the proxy
// page's order: Active, Logging, Logging_Path, Parent_Proxy, Filter_File,
// Tunnel_Filter_File, Authenticate, Users, DayLogging, DeleteLogs,
// CommonLog, Antivirus, AntivirusSize, AntivirusPercentage, AntivirusBypass.
// Flags "0" or "1"; a non-empty Logging_Path ends in "\"; Users is the user
// list as "name:password" items joined with ";"; AntivirusBypass without its
// enclosing ";", so that the value does not grow from load to load. A "#"
// in a value is written doubled, which the reader takes for one "#" instead
// of the start of a comment.
//
// Secrets: the proxy users' passwords, kept as the file stores them; the file
// is written mode 0600 and nothing here logs.
//
// Loads report Ok, Missing or Failed (ServiceConfigFile.h); after a failed
// load SaveProxySettings refuses to write over that file. The values are
// process-wide and belong to the user-interface thread (no lock).
#include <cstdint>
#include <string>
#include <vector>

#include "store/remote/RemoteFiles.h"

inline constexpr std::size_t kProxyText = 255;
inline constexpr std::size_t kProxyUserText = 127;

struct TProxyUser {
  std::string Name;      // lower case
  std::string Password;  // secret
  bool operator==(const TProxyUser&) const = default;
};

struct TProxySettings {
  bool Off = true;  // the proxy is on only for "Active=1"
  bool Logging = false;
  std::string LoggingPath;
  std::string ParentProxy;
  std::string FilterFile;
  std::string TunnelFilterFile;
  bool Authenticate = false;
  std::string Users;  // the "Users" text as read
  bool DayLogging = false;
  std::int32_t DeleteLogs = 0;
  bool Antivirus = false;
  std::int32_t AntivirusSize = 8192;
  std::int32_t AntivirusPercentage = 50;
  std::string AntivirusBypass = ".gif;.jpg;.png";
  bool CommonLog = false;
  std::vector<TProxyUser> UserList;
};

// The values of the process.
TProxySettings& ProxySettings();
// Back to the built-in values, and forgets the load outcome.
void ResetProxySettings();

// Reads the file into the values (see above). An empty path is the config
// folder's "proxy.dat"; a "proxy.cfg" there is first renamed to it (which
// fails without a word while "proxy.dat" exists). A missing or unreadable
// file changes nothing but the user list, which is left empty.
void LoadProxySettings(const std::string& path = {});
TFetchResult ProxySettingsLoadResult();
// The reading above over a text (a server file fetched over the remote
// session); changes no load outcome.
void ParseProxySettings(const std::string& text);
// Sets the "Users" text and splits it into the user list as a load does.
void SetProxyUsers(const std::string& users);

// The text SaveProxySettings writes.
std::string ProxySettingsText();
bool ProxySettingsSaveAllowed(const std::string& path = {});
// Writes the file (empty path: the config folder's "proxy.dat"); false when
// refused or the write failed.
bool SaveProxySettings(const std::string& path = {});
