#pragma once
// The model of the server's web service: the global web options and the web
// sites (virtual hosts), each with its folders, permissions, logging,
// authentication and item lists. It is kept in the XML file "webserver.dat"
// of the config folder, which the web service reads too, and it converts the
// older sectioned file "webserver.cfg" into it once.
//
// "webserver.dat": root "WEB"; "OPTIONS" with RELOADISAPI and HTTP10; one
// "HOST" per site with its scalar children (USEGLOBAL, NAME, DESC, IP, PATH,
// NOKEEPOPENHTTP, LOGGING, LOGGINGDEBUG, LOGGINGPATH, DELETELOGS, NOSCRIPTS,
// NOREAD, WRITE, NOWEBDAV, NOPOST, EXECUTABLES, DIRLIST, DEFAULTHOST,
// MAXCONNECTIONS, AUTHMODE, AUTHADMIN, AUTHDOMAINADMIN, AUTHUSERS,
// EXPIRATIONMODE, EXPIRATIONMINS) and then one element per non-empty list
// (EXTENSIONS, SPECIAL, DEFAULTS, MIME, DIRECTORIES, HEADERS, REDIRECT,
// ERRORS, ACCESS, USERS) of "ITEM"s. A CR LF after every element, no XML
// declaration, texts escaped. Flags "0"/"1" (read true for "1" or "true" in
// any case); RELOADISAPI, DELETELOGS, MAXCONNECTIONS and EXPIRATIONMINS are
// decimal and an empty element for 0; AUTHMODE, EXPIRATIONMODE, TYPE and
// MODE are always decimal. Reading finds elements by exact name (the first
// wins), takes every child of a list element as an item, reads numbers
// leniently (bad text gives 0) and cuts texts to 255 bytes on a UTF-8
// character boundary.
//
// Secrets: the sites' users ("USERS": "NAME", "PASS") carry passwords as the
// file stores them; the file is written mode 0600 and nothing here logs.
//
// Loads report Ok, Missing or Failed (ServiceConfigFile.h). After a failed
// load the model holds the default site only and SaveWebSettings refuses to
// write over that file.
//
// The model is process-wide and belongs to the user-interface thread (no
// lock); the web service reads the same file on its own.
#include <cstdint>
#include <string>
#include <vector>

#include "store/remote/RemoteFiles.h"

inline constexpr std::size_t kWebText = 255;
// The ISAPI reload value a file without "OPTIONS" gives.
inline constexpr std::int32_t kDefaultReloadISAPI = 20000;

// Handler kinds of an application mapping.
inline constexpr std::uint8_t kWebHandlerISAPI = 0;
inline constexpr std::uint8_t kWebHandlerCGI = 1;
inline constexpr std::uint8_t kWebHandlerFastCGI = 2;
inline constexpr std::uint8_t kWebHandlerSSI = 3;

struct TWebScriptMap {
  std::string Extension;  // lower case
  std::string Module;     // lower case, without its handler prefix
  std::string Title;      // lower case
  std::uint8_t Kind = kWebHandlerISAPI;
  bool operator==(const TWebScriptMap&) const = default;
};

struct TWebAlias {
  std::string Alias;
  std::string Path;
  bool operator==(const TWebAlias&) const = default;
};
struct TWebMimeType {
  std::string Extension;
  std::string MimeType;
  bool operator==(const TWebMimeType&) const = default;
};
struct TWebRedirect {
  std::string What;
  std::string To;
  bool operator==(const TWebRedirect&) const = default;
};
struct TWebSpecial {
  std::string Path;  // without a leading separator
  std::string Module;
  std::string Script;
  bool operator==(const TWebSpecial&) const = default;
};
struct TWebError {
  std::string Error;
  std::uint8_t Kind = 0;  // 0 default, 1 file, 2 URL
  std::string Value;
  bool operator==(const TWebError&) const = default;
};
struct TWebAccess {
  std::string Address;
  std::uint8_t Mode = 0;  // 0 deny, 1 grant
  bool operator==(const TWebAccess&) const = default;
};
struct TWebUser {
  std::string Name;
  std::string Password;  // secret
  bool operator==(const TWebUser&) const = default;
};

struct TWebAuth {
  std::uint8_t Mode = 0;  // 0 anonymous, 1 access based on user login
  bool Admin = false;
  bool DomainAdmin = false;
  bool Users = false;
  std::vector<TWebUser> UserList;
  bool operator==(const TWebAuth&) const = default;
};

struct TWebHost {
  bool UseGlobal = false;
  std::string Name;  // empty for the default site
  std::string Desc;
  std::string IP;    // ";"-list
  std::string Path;  // home directory
  bool NoKeepOpenHTTP = false;
  bool Logging = false;
  bool LoggingDebug = false;  // carried unchanged
  std::string LoggingPath;
  std::int32_t DeleteLogs = 0;
  bool NoScripts = false;
  bool NoRead = false;
  bool Write = false;
  bool NoWebDAV = false;
  bool NoPost = false;  // carried unchanged
  bool Executables = false;
  bool DirList = false;
  std::string DefaultHost;
  std::int32_t MaxConnections = 0;
  std::uint8_t ExpirationMode = 0;  // 0 none, 1 immediate, 2 after ExpirationMins
  std::int32_t ExpirationMins = 0;
  TWebAuth Auth;
  std::vector<TWebScriptMap> Extensions;
  std::vector<std::string> Defaults;
  std::vector<TWebAlias> Directories;
  std::vector<TWebMimeType> Mime;
  std::vector<std::string> Headers;  // "name: value"
  std::vector<TWebRedirect> Redirect;
  std::vector<TWebSpecial> Special;
  std::vector<TWebError> Errors;
  std::vector<TWebAccess> Access;
  bool operator==(const TWebHost&) const = default;
};

struct TWebSettings {
  std::int32_t ReloadISAPI = 0;
  bool HTTP10 = false;
  std::vector<TWebScriptMap> ScriptMaps;  // every site's mappings, in the order added
  std::vector<TWebHost> Hosts;            // entry 0 is the default site
};

// The one model of the process.
TWebSettings& WebSettings();

// Fills the model from the file. Skipped while the file's mark equals the
// one of the last load; otherwise the model is replaced, and a file without
// sites gives the default site alone with the default MIME types.
// An empty path is the config folder's "webserver.dat"; then a legacy
// "webserver.cfg" there is converted first: the converted sites are saved
// as "webserver.dat" and only then is the legacy file renamed to
// "webserver.cfg.old". The conversion happens once: while "webserver.dat"
// exists and "webserver.cfg.old" is in the way of the rename (a rename that
// failed before), the legacy file is left alone, so it never overwrites the
// sites edited since.
void LoadWebSettings(const std::string& path = {});
// The model from an XML text (a server file fetched over the remote session)
// as a load fills it, without file mark or outcome: defaults first, the
// default site alone when the text has no site.
void LoadWebSettingsText(const std::string& text);
// How the last load that read went.
TFetchResult WebSettingsLoadResult();
// Whether SaveWebSettings would write `path` (empty: the config folder's
// "webserver.dat").
bool WebSettingsSaveAllowed(const std::string& path = {});
// Writes WebSettingsToXML to the file (missing folders created, mode 0600,
// atomic replace). False when refused (see above) or the write failed.
bool SaveWebSettings(const std::string& path = {});
std::string WebSettingsToXML();
// Adds the sites of an XML text to the (cleared) model; true when the text
// has a "WEB" element.
bool ParseWebSettings(const std::string& text);

// Forgets the remembered file mark and load outcome (a new installation).
void ResetWebSettingsFile();

// Empties every list of the site and, unless `keep`, zeroes it whole.
void ClearWebHost(TWebHost& host, bool keep);
// Clears every site, empties the script maps and the site list and, unless
// `keep`, zeroes the global options.
void ClearWebHosts(bool keep);
void AddDefaultMimeTypes(int index);
void SetWebMimeType(int index, const std::string& extension, const std::string& type);
int FindWebMimeType(int index, const std::string& extension);
void AddScriptMap(int index, const std::string& extension, const std::string& module, const std::string& title);
// The handler kind of a module; a "(kind)" prefix decides and is removed.
std::uint8_t ScriptHandlerKind(std::string& module);
bool ExtractHandlerPrefix(std::string& module, std::string& prefix);
// The module with the prefix of its kind; an ISAPI module whose name holds
// ".dll" goes without one, unless it holds a ")" the reader would take for
// the end of a prefix.
std::string FormatScriptHandler(const std::string& module, std::uint8_t kind);
// The site of a host name (a ":port" is dropped); see the .cpp for the rules.
int FindWebHost(const std::string& name, bool raw, bool missing, const std::string& addresses = {});

// The legacy file: the model becomes the converted sites.
// False, and the model unchanged, when the file cannot be read.
bool ConvertLegacyWebConfig(const std::string& path);
void ImportLegacyWebHost(const std::string& name, const std::string& home, const std::string& text, bool top);
