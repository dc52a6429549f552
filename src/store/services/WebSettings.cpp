/*
 * Holds the process-wide web service model and moves it between three forms: the XML file, whose
 * HOST elements ReadHost fills and WriteHost emits; the legacy sectioned text, which
 * ImportLegacyWebHost converts, calling itself for each virtual host; and the in-memory sites,
 * which the list helpers edit by site index. Loading clears the model, gives each new site the
 * default MIME types and then applies the file's values, so the file's items override or replace
 * them. A file-state record keeps the mark and outcome of the last load. LoadWebSettings uses it
 * to skip an unchanged file, and saving uses it to refuse to overwrite a file whose load failed.
 */
#include "store/services/WebSettings.h"

#include <cstddef>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeWeb.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsFields.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServiceConfigFile.h"

namespace {

// The mark and outcome of the last load that read a file; LoadWebSettings writes it,
// WebSettingsSaveAllowed and WebSettingsLoadResult read it, and ResetWebSettingsFile restores it
// to a default-constructed record.
struct TWebFileState {
  TConfigFileMark mark;
  // Starts as Ok, so before any load nothing is refused by WebSettingsSaveAllowed.
  TFetchResult lastLoad = TFetchResult::Ok;
};

// A function-local static, built on first use, so every caller in the process shares one record.
TWebFileState& FileState() {
  static TWebFileState state;
  return state;
}

// Applied to each new site through SetWebMimeType before the site's own list is read, so an entry
// with the same extension updates a type rather than adding a duplicate.
constexpr const char* kDefaultMimeTypes[][2] = {
    {".html", "text/html"},
    {".shtml", "text/html"},
    {".htm", "text/html"},
    {".txt", "text/plain"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".js", "application/x-javascript"},
    {".css", "text/css"},
    {".wml", "text/vnd.wap.wml"},
    {".wmls", "text/vnd.wap.wmlscript"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".xml", "text/xml"},
};

// Shortens the text to the length Utf8CutLength gives for kWebText bytes; shorter texts come back
// unchanged.
std::string Cut(std::string text) {
  text.resize(Utf8CutLength(text, kWebText));
  return text;
}

std::string DefaultFileName() { return ConfigFolder() + "webserver.dat"; }

// Checks against the current number of sites, so a -1 from FindWebHost or an index past the end
// fails; every index-taking helper below returns early on it.
bool ValidIndex(int index) { return index >= 0 && index < static_cast<int>(WebSettings().Hosts.size()); }

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

// -- Reading "webserver.dat" --------------------------------------------------

std::string Text(const TXMLObject& e, std::string_view name) { return Cut(e.GetChildText(name)); }
bool Flag(const TXMLObject& e, std::string_view name) { return TextToBool(e.GetChildText(name)); }
// StrToNum's result is narrowed to 32 bits; bad text reads as 0.
std::int32_t Number(const TXMLObject& e, std::string_view name) {
  return static_cast<std::int32_t>(StrToNum(e.GetChildText(name)));
}
std::uint8_t ByteNumber(const TXMLObject& e, std::string_view name) {
  // Only the low byte is kept, so for example "257" reads as 1.
  return static_cast<std::uint8_t>(StrToNum(e.GetChildText(name)) & 0xFF);
}

// Calls `read` for every item of the list element `name` of the site.
template <class Read>
void ForItems(const TXMLObject& host, std::string_view name, Read read) {
  // A missing list element calls `read` for nothing; every child counts as an item, whatever its
  // name.
  if (const TXMLObject* list = host.FindChild(name))
    for (const auto& item : list->Children()) read(*item);
}

std::string SpecialPathFromFile(std::string path) {
  // The byte is read whole: a value other than 0 and 1 leaves the path.
  switch (ServerSettings().GetByte(SettingField(TSettingId::SlashPaths).offset)) {
    case 0: ReplaceAll(path, '/', '\\'); break;
    case 1: ReplaceAll(path, '\\', '/'); break;
    default: break;
  }
  // Only one leading separator is dropped, after the conversion above, so "/cgi/x" and "\cgi\x"
  // both become "cgi" followed by the converted rest.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
  return path;
}

void ReadHost(const TXMLObject& e, int index) {
  // Precondition: `index` names an existing site, which ParseWebSettings has just appended.
  TWebHost& h = WebSettings().Hosts[static_cast<std::size_t>(index)];
  h.UseGlobal = Flag(e, "USEGLOBAL");
  h.Name = Text(e, "NAME");
  h.Desc = Text(e, "DESC");
  h.IP = Text(e, "IP");
  h.Path = Text(e, "PATH");
  h.NoKeepOpenHTTP = Flag(e, "NOKEEPOPENHTTP");
  h.Logging = Flag(e, "LOGGING");
  h.LoggingDebug = Flag(e, "LOGGINGDEBUG");
  h.LoggingPath = Text(e, "LOGGINGPATH");
  h.DeleteLogs = Number(e, "DELETELOGS");
  h.NoScripts = Flag(e, "NOSCRIPTS");
  h.NoRead = Flag(e, "NOREAD");
  h.Write = Flag(e, "WRITE");
  h.NoWebDAV = Flag(e, "NOWEBDAV");
  h.NoPost = Flag(e, "NOPOST");
  h.Executables = Flag(e, "EXECUTABLES");
  h.DirList = Flag(e, "DIRLIST");
  h.DefaultHost = Text(e, "DEFAULTHOST");
  h.MaxConnections = Number(e, "MAXCONNECTIONS");
  h.Auth.Mode = ByteNumber(e, "AUTHMODE");
  h.Auth.Admin = Flag(e, "AUTHADMIN");
  h.Auth.DomainAdmin = Flag(e, "AUTHDOMAINADMIN");
  h.Auth.Users = Flag(e, "AUTHUSERS");
  h.ExpirationMode = ByteNumber(e, "EXPIRATIONMODE");
  h.ExpirationMins = Number(e, "EXPIRATIONMINS");

  // Goes through AddScriptMap, so each mapping is lower-cased, split into its handler prefix and
  // kind, and also appended to the global ScriptMaps list.
  ForItems(e, "EXTENSIONS", [&](const TXMLObject& i) {
    AddScriptMap(index, i.GetChildText("EXT"), i.GetChildText("MODULE"), i.GetChildText("TITLE"));
  });
  // AddScriptMap appends to this site's lists only, so `h` stays valid.
  ForItems(e, "SPECIAL", [&](const TXMLObject& i) {
    // The path is converted by SpecialPathFromFile before it is cut, so the stored form never
    // starts with a separator.
    h.Special.push_back({Cut(SpecialPathFromFile(i.GetChildText("TITLE"))), Text(i, "MODULE"), Text(i, "SCRIPT")});
  });
  ForItems(e, "DEFAULTS", [&](const TXMLObject& i) { h.Defaults.push_back(Text(i, "DOC")); });
  ForItems(e, "REDIRECT", [&](const TXMLObject& i) { h.Redirect.push_back({Text(i, "WHAT"), Text(i, "TO")}); });
  ForItems(e, "ERRORS", [&](const TXMLObject& i) {
    h.Errors.push_back({Text(i, "ERROR"), ByteNumber(i, "TYPE"), Text(i, "VAL")});
  });
  ForItems(e, "ACCESS", [&](const TXMLObject& i) { h.Access.push_back({Text(i, "IP"), ByteNumber(i, "MODE")}); });
  ForItems(e, "USERS", [&](const TXMLObject& i) { h.Auth.UserList.push_back({Text(i, "NAME"), Text(i, "PASS")}); });
  // A non-empty MIME list replaces the defaults that ParseWebSettings added before this call; an
  // absent or empty one leaves the defaults in place.
  if (const TXMLObject* mime = e.FindChild("MIME"); mime && !mime->Children().empty()) {
    h.Mime.clear();
    for (const auto& i : mime->Children()) h.Mime.push_back({Text(*i, "EXT"), Text(*i, "MIME")});
  }
  ForItems(e, "DIRECTORIES", [&](const TXMLObject& i) {
    // The alias goes through NormalizeVirtualPath before the cut; the target path is stored as
    // read.
    h.Directories.push_back({Cut(NormalizeVirtualPath(i.GetChildText("ALIAS"))), Text(i, "PATH")});
  });
  ForItems(e, "HEADERS", [&](const TXMLObject& i) {
    // The pair is joined back into the single "name: value" text that the model stores, and
    // WriteHost splits it again at the first colon.
    h.Headers.push_back(Cut(i.GetChildText("HEADER") + ": " + i.GetChildText("VAL")));
  });
}

// -- Writing ------------------------------------------------------------------

void AddFlag(TXMLObject& e, std::string_view name, bool value) { e.AddChild(name, BoolToText(value)); }
void AddText(TXMLObject& e, std::string_view name, const std::string& text) { e.AddChild(name, text, true); }

template <class Item, class Write>
void AddList(TXMLObject& host, std::string_view name, const std::vector<Item>& items, Write write) {
  // An empty list writes no element at all. ParseWebSettings adds the defaults to each new site,
  // so a site whose MIME list is empty comes back with the default types on the next read.
  if (items.empty()) return;
  TXMLObject* list = host.AddChild(name);
  for (const Item& item : items) write(*list->AddChild("ITEM"), item);
}

// Scalars are written in a fixed order, but the reader looks each one up by name, so the order
// does not affect reading.
void WriteHost(TXMLObject& e, const TWebHost& h) {
  AddFlag(e, "USEGLOBAL", h.UseGlobal);
  AddText(e, "NAME", h.Name);
  AddText(e, "DESC", h.Desc);
  AddText(e, "IP", h.IP);
  AddText(e, "PATH", h.Path);
  AddFlag(e, "NOKEEPOPENHTTP", h.NoKeepOpenHTTP);
  AddFlag(e, "LOGGING", h.Logging);
  AddFlag(e, "LOGGINGDEBUG", h.LoggingDebug);
  AddText(e, "LOGGINGPATH", h.LoggingPath);
  e.AddChild("DELETELOGS", IntToTextOrEmpty(h.DeleteLogs));
  AddFlag(e, "NOSCRIPTS", h.NoScripts);
  AddFlag(e, "NOREAD", h.NoRead);
  AddFlag(e, "WRITE", h.Write);
  AddFlag(e, "NOWEBDAV", h.NoWebDAV);
  AddFlag(e, "NOPOST", h.NoPost);
  AddFlag(e, "EXECUTABLES", h.Executables);
  AddFlag(e, "DIRLIST", h.DirList);
  AddText(e, "DEFAULTHOST", h.DefaultHost);
  e.AddChild("MAXCONNECTIONS", IntToTextOrEmpty(h.MaxConnections));
  e.AddChild("AUTHMODE", std::to_string(h.Auth.Mode));
  AddFlag(e, "AUTHADMIN", h.Auth.Admin);
  AddFlag(e, "AUTHDOMAINADMIN", h.Auth.DomainAdmin);
  AddFlag(e, "AUTHUSERS", h.Auth.Users);
  e.AddChild("EXPIRATIONMODE", std::to_string(h.ExpirationMode));
  e.AddChild("EXPIRATIONMINS", IntToTextOrEmpty(h.ExpirationMins));

  AddList(e, "EXTENSIONS", h.Extensions, [](TXMLObject& i, const TWebScriptMap& m) {
    AddText(i, "EXT", m.Extension);
    // FormatScriptHandler puts the kind back into the module text as a prefix, which
    // ScriptHandlerKind removes again when the file is read.
    AddText(i, "MODULE", FormatScriptHandler(m.Module, m.Kind));
    AddText(i, "TITLE", m.Title);
  });
  AddList(e, "SPECIAL", h.Special, [](TXMLObject& i, const TWebSpecial& s) {
    // The inverse of SpecialPathFromFile: one leading "/" is added and backslashes become forward
    // slashes, so "cgi\run" is written as "/cgi/run".
    std::string path = "/" + s.Path;
    ReplaceAll(path, '\\', '/');
    AddText(i, "TITLE", path);
    AddText(i, "MODULE", s.Module);
    AddText(i, "SCRIPT", s.Script);
  });
  AddList(e, "DEFAULTS", h.Defaults, [](TXMLObject& i, const std::string& d) { AddText(i, "DOC", d); });
  AddList(e, "MIME", h.Mime, [](TXMLObject& i, const TWebMimeType& m) {
    AddText(i, "EXT", m.Extension);
    AddText(i, "MIME", m.MimeType);
  });
  AddList(e, "DIRECTORIES", h.Directories, [](TXMLObject& i, const TWebAlias& a) {
    AddText(i, "ALIAS", a.Alias);
    AddText(i, "PATH", a.Path);
  });
  AddList(e, "HEADERS", h.Headers, [](TXMLObject& i, const std::string& header) {
    // Splits at the first colon only, so "X-Frame: DENY" gives HEADER "X-Frame" and VAL "DENY". A
    // header without a colon keeps all its text in HEADER and writes an empty VAL.
    const std::size_t colon = header.find(':');
    AddText(i, "HEADER", Trim(std::string_view(header).substr(0, colon)));
    AddText(i, "VAL", colon == std::string::npos ? std::string() : Trim(std::string_view(header).substr(colon + 1)));
  });
  AddList(e, "REDIRECT", h.Redirect, [](TXMLObject& i, const TWebRedirect& r) {
    AddText(i, "WHAT", r.What);
    AddText(i, "TO", r.To);
  });
  AddList(e, "ERRORS", h.Errors, [](TXMLObject& i, const TWebError& r) {
    AddText(i, "ERROR", r.Error);
    i.AddChild("TYPE", std::to_string(r.Kind));
    AddText(i, "VAL", r.Value);
  });
  AddList(e, "ACCESS", h.Access, [](TXMLObject& i, const TWebAccess& a) {
    AddText(i, "IP", a.Address);
    i.AddChild("MODE", std::to_string(a.Mode));
  });
  AddList(e, "USERS", h.Auth.UserList, [](TXMLObject& i, const TWebUser& u) {
    AddText(i, "NAME", u.Name);
    AddText(i, "PASS", u.Password);
  });
}

// -- The legacy file ------------------------------------------------------------

bool IsTrue(const std::string& value) { return value == "1"; }
// Lenient like Number: text that is not a number gives 0.
std::int32_t Num(const std::string& value) { return static_cast<std::int32_t>(StrToNum(value)); }

void AddTrailingBackslash(std::string& path) {
  if (path.empty() || path.back() != '\\') path += '\\';
}

// A site option of the legacy file; `top` allows the global ones.
void LegacyOption(TWebHost& h, const std::string& key, const std::string& value, bool top) {
  // Only the exact text "1" counts as true here, unlike Flag for the XML file. A key that no
  // branch names is ignored.
  if (key == "nokeepopenhttp") h.NoKeepOpenHTTP = IsTrue(value);
  else if (key == "noscripts") h.NoScripts = IsTrue(value);
  else if (key == "noread") h.NoRead = IsTrue(value);
  else if (key == "nopost") h.NoPost = IsTrue(value);
  else if (key == "write") h.Write = IsTrue(value);
  else if (key == "executables") h.Executables = IsTrue(value);
  else if (key == "dirlist") h.DirList = IsTrue(value);
  else if (key == "logging") h.Logging = IsTrue(value);
  else if (key == "useglobal") h.UseGlobal = IsTrue(value);
  else if (key == "authadmin") h.Auth.Admin = IsTrue(value);
  else if (key == "authdomainadmin") h.Auth.DomainAdmin = IsTrue(value);
  else if (key == "authuser") h.Auth.Users = IsTrue(value);
  else if (key == "defaulthost") h.DefaultHost = Cut(value);
  else if (key == "loggingpath") h.LoggingPath = Cut(value);
  else if (key == "ip") h.IP = Cut(value);
  else if (key == "description") h.Desc = Cut(value);
  else if (key == "maxconnections") h.MaxConnections = Num(value);
  else if (key == "expiremode") h.ExpirationMode = static_cast<std::uint8_t>(Num(value));
  else if (key == "expiremins") h.ExpirationMins = Num(value);
  else if (key == "authmode") h.Auth.Mode = static_cast<std::uint8_t>(Num(value));
  else if (!top) return;
  else if (key == "http10") WebSettings().HTTP10 = IsTrue(value);
  else if (key == "restart_isapi") WebSettings().ReloadISAPI = Num(value);
  else if (key == "defaultpath" && !WebSettings().Hosts.empty()) WebSettings().Hosts[0].Path = Cut(value);
}

}  // namespace

// A function-local static, built on first use; it is the single model that every function in this
// file reads and edits.
TWebSettings& WebSettings() {
  static TWebSettings settings;
  return settings;
}

// -- Sites and their lists ------------------------------------------------------

void ClearWebHost(TWebHost& host, bool keep) {
  // Without `keep` the whole site, scalars included, is reset to a default-constructed TWebHost.
  if (!keep) {
    host = TWebHost{};
    return;
  }
  host.Extensions.clear();
  host.Defaults.clear();
  host.Directories.clear();
  host.Mime.clear();
  host.Headers.clear();
  host.Redirect.clear();
  host.Special.clear();
  host.Errors.clear();
  host.Access.clear();
  host.Auth.UserList.clear();
}

void ClearWebHosts(bool keep) {
  TWebSettings& s = WebSettings();
  for (TWebHost& host : s.Hosts) ClearWebHost(host, false);
  // The global ScriptMaps list is emptied together with the sites, which keeps it consistent with
  // the per-site Extensions lists.
  s.ScriptMaps.clear();
  s.Hosts.clear();
  // `keep` only spares the global options; the sites are removed either way.
  if (!keep) {
    s.ReloadISAPI = 0;
    s.HTTP10 = false;
  }
}

void AddDefaultMimeTypes(int index) {
  for (const auto& entry : kDefaultMimeTypes) SetWebMimeType(index, entry[0], entry[1]);
}

int FindWebMimeType(int index, const std::string& extension) {
  if (!ValidIndex(index)) return -1;
  // Only the wanted extension is lower-cased. The stored texts are compared exactly, so a match
  // depends on the list holding lower-case extensions, as SetWebMimeType stores them.
  const std::string wanted = LowerCase(extension);
  const auto& list = WebSettings().Hosts[static_cast<std::size_t>(index)].Mime;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].Extension == wanted) return static_cast<int>(i);
  return -1;
}

void SetWebMimeType(int index, const std::string& extension, const std::string& type) {
  if (!ValidIndex(index)) return;
  auto& list = WebSettings().Hosts[static_cast<std::size_t>(index)].Mime;
  // Both the type and, for a new entry, the extension are lower-cased and cut, so ".HTML" and
  // ".html" refer to the same entry.
  const std::string lowerType = Cut(LowerCase(type));
  const int found = FindWebMimeType(index, extension);
  if (found >= 0) list[static_cast<std::size_t>(found)].MimeType = lowerType;
  else list.push_back({Cut(LowerCase(extension)), lowerType});
}

bool ExtractHandlerPrefix(std::string& module, std::string& prefix) {
  // The first ")" anywhere in the text ends the prefix, whether or not the text starts with "(":
  // "c:\a(1)\x.dll" gives the prefix "c:\a(1)".
  const std::size_t close = module.find(')');
  if (close == std::string::npos) return false;
  // The prefix keeps its parentheses and is lower-cased, which is why the callers compare against
  // texts such as "(cgi)".
  prefix = LowerCase(std::string_view(module).substr(0, close + 1));
  module.erase(0, close + 1);
  return true;
}

std::uint8_t ScriptHandlerKind(std::string& module) {
  // An empty module counts as ISAPI.
  if (module.empty()) return kWebHandlerISAPI;
  // The ".dll" test picks the kind first, so an unknown prefix is still removed but leaves this
  // guess in place. For example "(fastcgi)php-cgi.exe" gives FastCGI with the module
  // "php-cgi.exe".
  std::uint8_t kind = LowerCase(module).find(".dll") != std::string::npos ? kWebHandlerISAPI : kWebHandlerCGI;
  std::string prefix;
  if (ExtractHandlerPrefix(module, prefix)) {
    if (prefix == "(fastcgi)") kind = kWebHandlerFastCGI;
    else if (prefix == "(cgi)") kind = kWebHandlerCGI;
    else if (prefix == "(isapi)") kind = kWebHandlerISAPI;
    else if (prefix == "(ssi)") kind = kWebHandlerSSI;
  }
  return kind;
}

std::string FormatScriptHandler(const std::string& module, std::uint8_t kind) {
  switch (kind) {
    case kWebHandlerISAPI:
      // A module holding ")" keeps its prefix: without one, the reader would
      // take the module's own text up to the ")" for a prefix and lose it.
      return LowerCase(module).find(".dll") != std::string::npos && module.find(')') == std::string::npos
                 ? module
                 : "(isapi)" + module;
    case kWebHandlerCGI: return "(cgi)" + module;
    case kWebHandlerFastCGI: return "(fastcgi)" + module;
    case kWebHandlerSSI: return "(ssi)" + module;
    // An unknown kind returns the module bare, and the reader then guesses the kind again from
    // ".dll".
    default: return module;
  }
}

void AddScriptMap(int index, const std::string& extension, const std::string& module, const std::string& title) {
  if (!ValidIndex(index)) return;
  // ScriptHandlerKind strips the prefix from its argument, so it works on a copy and the caller's
  // text is left unchanged.
  std::string bare = module;
  const std::uint8_t kind = ScriptHandlerKind(bare);
  const TWebScriptMap map{Cut(LowerCase(extension)), Cut(LowerCase(bare)), Cut(LowerCase(title)), kind};
  WebSettings().Hosts[static_cast<std::size_t>(index)].Extensions.push_back(map);
  // The same mapping is kept both in the site's list and in the process-wide list of all mappings.
  WebSettings().ScriptMaps.push_back(map);
}

// The site of a host name: a ":" and the port after it are dropped; an
// empty name is the default site (0). The first site whose name equals the
// name exactly wins; failing that, with an address list, the first site
// whose "IP" list shares an item with it. A site found either way that uses
// the default settings gives 0 unless `raw`. Nothing found: -1 with
// `missing`, else 0.
int FindWebHost(const std::string& name, bool raw, bool missing, const std::string& addresses) {
  // Everything from the first ":" on is dropped, so "site:8080" looks up "site", and ":8080" alone
  // counts as empty.
  const std::string host = name.substr(0, name.find(':'));
  if (host.empty()) return 0;
  const auto& hosts = WebSettings().Hosts;
  // The default site at index 0 is never remapped; a site that uses the global settings stands for
  // site 0 unless `raw`.
  auto mapped = [&](std::size_t i) { return !raw && i != 0 && hosts[i].UseGlobal ? 0 : static_cast<int>(i); };
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if (hosts[i].Name == host) return mapped(i);
  if (!addresses.empty()) {
    for (std::size_t i = 0; i < hosts.size(); ++i)
      if (ListsIntersect(hosts[i].IP, addresses, ';')) return mapped(i);
  }
  return missing ? -1 : 0;
}

// -- The file -------------------------------------------------------------------

bool ParseWebSettings(const std::string& text) {
  TXMLObject document;
  // Whether the text parses is not checked here; only a missing "WEB" element makes the result
  // false.
  document.LoadFromString(text);
  const TXMLObject* web = document.FindChild("WEB");
  if (!web) return false;
  TWebSettings& s = WebSettings();
  // Without "OPTIONS" the global values stay as they were, which LoadWebSettingsText has already
  // set.
  if (const TXMLObject* options = web->FindChild("OPTIONS")) {
    s.ReloadISAPI = Number(*options, "RELOADISAPI");
    s.HTTP10 = Flag(*options, "HTTP10");
  }
  // Only children named "HOST" become sites, in document order, each appended after the sites
  // already in the model.
  for (const auto& child : web->Children()) {
    if (child->Name() != "HOST") continue;
    s.Hosts.emplace_back();
    const int index = static_cast<int>(s.Hosts.size()) - 1;
    // The defaults go in before ReadHost, so the site's own MIME list can replace them.
    AddDefaultMimeTypes(index);
    ReadHost(*child, index);
  }
  return true;
}

std::string WebSettingsToXML() {
  const TWebSettings& s = WebSettings();
  TXMLObject root;
  TXMLObject* web = root.AddChild("WEB");
  TXMLObject* options = web->AddChild("OPTIONS");
  options->AddChild("RELOADISAPI", IntToTextOrEmpty(s.ReloadISAPI));
  options->AddChild("HTTP10", BoolToText(s.HTTP10));
  for (const TWebHost& host : s.Hosts) WriteHost(*web->AddChild("HOST"), host);
  // Per the header, the arguments give CR LF line breaks and leave out the XML declaration.
  return root.SaveToString(true, false);
}

bool WebSettingsSaveAllowed(const std::string& path) {
  const std::string target = path.empty() ? DefaultFileName() : path;
  const TWebFileState& state = FileState();
  // Refuses only when the last load failed and the remembered path equals the target as an exact
  // string; any other path may be written.
  return !(state.lastLoad == TFetchResult::Failed && state.mark.Path == target);
}

bool SaveWebSettings(const std::string& path) {
  const std::string target = path.empty() ? DefaultFileName() : path;
  // Receives the resolved target, so the empty-path default is applied once, here.
  if (!WebSettingsSaveAllowed(target)) return false;
  return SavePrivateStringToFile(WebSettingsToXML(), target);
}

TFetchResult WebSettingsLoadResult() { return FileState().lastLoad; }

void ResetWebSettingsFile() { FileState() = TWebFileState{}; }

bool ConvertLegacyWebConfig(const std::string& path) {
  std::string text;
  // Only a Failed result stops the conversion; any other outcome converts the text that came back.
  if (LoadLocalFile(path, text) == TFetchResult::Failed) return false;
  ClearWebHosts(false);
  // An empty name makes the legacy text the default site, and `top` lets it set the global options
  // and hold virtual hosts.
  ImportLegacyWebHost("", "", text, true);
  return true;
}

namespace {

// Converts the config folder's "webserver.cfg" once (see the header); true
// when the model was replaced by the converted sites.
bool ConvertLegacyFile() {
  const std::string folder = ConfigFolder();
  const std::string legacy = folder + "webserver.cfg";
  const std::string renamed = folder + "webserver.cfg.old";
  const std::string current = DefaultFileName();
  // With no legacy file there is nothing to convert.
  if (!FileStampOf(legacy).Exists) return false;
  // Both files present means a conversion already produced "webserver.dat", and only its rename is
  // missing, so the legacy file is not converted again.
  if (FileStampOf(current).Exists && FileStampOf(renamed).Exists) return false;
  if (!ConvertLegacyWebConfig(legacy)) return false;
  // The legacy file goes out of the way only once its sites are safe in the
  // new file; a failed rename is then left to the check above.
  if (SaveWebSettings(current)) FileMove(legacy, renamed);
  // True even when the save failed, because the model holds the converted sites in either case.
  return true;
}

}  // namespace

void LoadWebSettings(const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    file = DefaultFileName();
    // The model now holds the converted sites, whatever the file says: read it.
    if (ConvertLegacyFile()) FileState().mark.Taken = false;
  }
  TWebFileState& state = FileState();
  const TConfigFileMark mark = TConfigFileMark::Of(file);
  // Skips the reload only when a file was taken and its current mark equals the remembered one;
  // the converted sites above clear Taken so the file is read again.
  if (state.mark.Taken && mark == state.mark) return;

  std::string text;
  // The outcome is stored before the text is parsed, and the new mark after it, so an unchanged
  // file is skipped on the next call.
  state.lastLoad = ReadXMLConfigFile(file, "WEB", text);
  LoadWebSettingsText(text);
  state.mark = mark;
}

void LoadWebSettingsText(const std::string& text) {
  ClearWebHosts(false);
  TWebSettings& s = WebSettings();
  // Set before parsing, so a text whose "WEB" element lacks "OPTIONS" keeps this value.
  s.ReloadISAPI = kDefaultReloadISAPI;
  ParseWebSettings(text);
  // An empty or unreadable text still leaves one default site holding the default MIME types, so
  // Hosts[0] always exists afterwards.
  if (s.Hosts.empty()) {
    s.Hosts.emplace_back();
    AddDefaultMimeTypes(0);
  }
}

void ImportLegacyWebHost(const std::string& name, const std::string& home, const std::string& text, bool top) {
  TWebSettings& s = WebSettings();
  // A name holding "/" does not describe a site. The part before the slash names the site, and the
  // rest is added to that site as a special path whose module is `home`.
  const std::size_t slash = name.find('/');
  const bool special = slash != std::string::npos;
  const std::string siteName = special ? name.substr(0, slash) : name;

  // With `raw` and `missing` set, a site already present is reused by exact name, and an unknown
  // name gives -1, which adds a new site. An empty name gives 0, which adds the first site when
  // the model is empty.
  int index = FindWebHost(siteName, true, true);
  if (!ValidIndex(index)) {
    s.Hosts.emplace_back();
    index = static_cast<int>(s.Hosts.size()) - 1;
  }
  // The site is fetched again through the index each time, because a nested call for a virtual
  // host can append to Hosts and invalidate any earlier reference.
  const auto site = [&]() -> TWebHost& { return s.Hosts[static_cast<std::size_t>(index)]; };
  site().Name = Cut(siteName);

  if (special) {
    std::string path = name.substr(slash + 1);
    ReplaceAll(path, '/', '\\');
    site().Special.push_back({Cut(path), Cut(home), {}});
    return;
  }
  site().Path = Cut(home);
  // A non-default site imported with no text of its own uses the global settings.
  site().UseGlobal = text.empty() && index != 0;
  // A site that is found again only has its existing types updated, because SetWebMimeType
  // replaces entries by extension.
  AddDefaultMimeTypes(index);

  std::string section;
  bool blockStart = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = StripComments(Trim(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    // A blank line ends the current section and starts a new block, so lines after it fall back to
    // the option keys until a new header appears.
    if (line.empty()) {
      blockStart = true;
      section.clear();
      continue;
    }
    if (blockStart) {
      blockStart = false;
      // A "[...]" line is taken as a section header only when it opens a block; later in the block
      // it is parsed as a key.
      if (line[0] == '[') {
        section = LowerCase(line);
        continue;
      }
    }
    if (line[0] == ';') continue;
    // Keys are lower-cased, and values keep their case. A line without "=" has an empty value.
    const std::string key = LowerCase(GetToken(line, 0, '='));
    const std::string value = GetToken(line, 1, '=');
    TWebHost& h = site();
    if (section == "[alias]") {
      if (value.empty()) continue;
      std::string alias = key;
      std::string target = value;
      ReplaceAll(alias, '/', '\\');
      ReplaceAll(target, '/', '\\');
      if (!alias.empty() && alias[0] == '\\') alias.erase(0, 1);
      AddTrailingBackslash(alias);
      AddTrailingBackslash(target);
      // For example "/docs=c:/www/docs" gives the alias "docs\" and the target "c:\www\docs\".
      h.Directories.push_back({Cut(alias), Cut(target)});
    } else if (section == "[default]") {
      h.Defaults.push_back(Cut(key));
    } else if (section == "[ip-restriction]") {
      h.Access.push_back({Cut(key), static_cast<std::uint8_t>(Num(value))});
    } else if (section == "[mime]") {
      SetWebMimeType(index, key, value);
    } else if (section == "[redirect]") {
      h.Redirect.push_back({Cut(key), Cut(value)});
    } else if (section == "[headers]") {
      // Headers keep the whole line, case included, rather than the key and value.
      h.Headers.push_back(Cut(line));
    } else if (section == "[filter]") {
      // The value is split as "module|title".
      AddScriptMap(index, key, GetToken(value, 0, '|'), GetToken(value, 1, '|'));
    } else if (section == "[auth-users]") {
      h.Auth.UserList.push_back({Cut(key), Cut(value)});
    } else if (section == "[errors]") {
      // The value is split as "kind;value", with the kind read as a number and narrowed to a byte.
      h.Errors.push_back({Cut(key), static_cast<std::uint8_t>(Num(GetToken(value, 0, ';'))), Cut(GetToken(value, 1, ';'))});
    } else if (section == "[virtual-host]") {
      // The value is split as "home|base64 text"; the text is decoded and imported as its own
      // site. Because `top` is false there, a virtual host cannot nest further hosts or set global
      // options.
      if (top) ImportLegacyWebHost(key, GetToken(value, 0, '|'), Base64Decode(GetToken(value, 1, '|')), false);
    } else {
      // Lines outside the named sections, including those in an unknown section, are read as site
      // options.
      LegacyOption(h, key, value, top);
    }
  }
}
