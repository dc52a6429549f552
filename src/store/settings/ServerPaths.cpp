/*
 * Holds the server's folders, and the values read with them, in one process-wide TPathState behind
 * one mutex. Every getter returns a copy under that lock, and every setter replaces a field under
 * it. LoadServerPaths fills the state in a fixed order: install folder, built-in config and html
 * folders, the record's temp, mail and logs paths placed after the install folder, "path.dat"
 * overrides, the product info XML, the server title file, then the time-zone text. The config
 * folder must be final before the title file is read, because that file lives in it.
 * ResetServerPaths returns everything to its built-in values.
 */
#include "store/settings/ServerPaths.h"

#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/PipeUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/LogUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServiceControl.h"

namespace {

// The title in force until "servertitle.dat" supplies another first line, and again after
// ResetServerPaths.
constexpr std::string_view kDefaultServerTitle = "Corvane 8.5.0-8";
// The server keeps these texts in short strings.
constexpr std::size_t kShortTextLength = 255;

// An empty string means not set. Folder fields set from "path.dat" end in a separator.
struct TPathState {
  std::string install;
  std::string config;
  std::string html;
  std::string spam;
  std::string calendar;
  std::string serverID;
  std::string forward;
  std::string retry;
  std::string bindOverride;
  std::string outgoingBind;
  std::string hostOverride;
  std::string runFolder;
  std::shared_ptr<const TXMLObject> productInfo;
  std::string productPrefix;
  std::string title{kDefaultServerTitle};
  std::string timeZoneOffset;
};

// One lock covers every field of TPathState, productInfo included, and is held only for a copy or
// an assignment.
std::mutex gMutex;

// A function-local static, built on first use.
TPathState& State() {
  static TPathState state;
  return state;
}

// The field is chosen by pointer to member so that all accessors share this locking code; the copy
// is made before the lock is released.
std::string Get(std::string TPathState::*member) {
  std::lock_guard<std::mutex> lock(gMutex);
  return State().*member;
}

void Put(std::string TPathState::*member, std::string value) {
  std::lock_guard<std::mutex> lock(gMutex);
  State().*member = std::move(value);
}

std::string ShortText(std::string_view text) {
  // Utf8CutLength picks a length of at most 255 bytes, and the text is cut there.
  return std::string(text.substr(0, Utf8CutLength(text, kShortTextLength)));
}

// The mail helpers name the server by this title for unlisted addresses.
void PublishServerTitle(const std::string& title) {
  // Read-modify-write: the other helper settings are kept and only the title changes.
  TMailHelperSettings helpers = MailHelperSettings();
  helpers.ServerTitle = title;
  SetMailHelperSettings(std::move(helpers));
}

// A negative size counts as absent.
bool FileExists(const std::string& fileName) { return FileSizeOf(fileName) >= 0; }

// number is the 1-based line of "path.dat"; value arrives trimmed and without comments.
void ApplyPathLine(int number, const std::string& value) {
  switch (number) {
    case 1:
      Put(&TPathState::config, IncludeSlash(value));
      break;
    case 2:
      Put(&TPathState::html, IncludeSlash(value));
      break;
    case 4:
      Put(&TPathState::serverID, value);
      break;
    case 5:
      ConnectPathShares(value);
      break;
    case 6:
      Put(&TPathState::spam, IncludeSlash(value));
      break;
    case 7:
      Put(&TPathState::calendar, IncludeSlash(value));
      break;
    case 8:
      Put(&TPathState::forward, IncludeSlash(value));
      break;
    case 9:
      Put(&TPathState::retry, IncludeSlash(value));
      break;
    case 10:
      Put(&TPathState::bindOverride, ShortText(GetToken(value, 0, '|')));
      Put(&TPathState::outgoingBind, ShortText(GetToken(value, 1, '|')));
      break;
    case 11:
      Put(&TPathState::hostOverride, ShortText(value));
      break;
    default:
      break;  // line 3 and lines past 11 are not read
  }
}

void ReadServerTitleFile(const std::string& fileName) {
  std::string text;
  // An unreadable file keeps the title and table in force.
  if (!FileExists(fileName) || !LoadFileOrLogFailure(fileName, text)) return;
  std::vector<std::string> lines = SplitLines(text);
  // Only a non-empty first line replaces the title, and it is used untrimmed; it is both stored
  // and published to the mail helpers.
  if (!lines.empty() && !lines[0].empty()) {
    Put(&TPathState::title, lines[0]);
    PublishServerTitle(lines[0]);
  }
  TServerTitleTable table;
  // Lines after the first are "key = value". Lines without "=" are dropped, and both sides are
  // trimmed and cut. The new table replaces the old one whenever the file was read, even when it
  // has no entries.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = StripComments(lines[i]);
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    table.push_back(TServerTitleEntry{ShortText(Trim(line.substr(0, eq))), ShortText(Trim(line.substr(eq + 1)))});
  }
  SetServerTitles(std::move(table));
}

}  // namespace

namespace {

// A server folder as the native path the service layer wants: no trailing "/".
std::string ServerPathsNativeFolder(const std::string& folder) {
  std::string native = NativePath(folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

}  // namespace

void LoadServerPaths() {
  TServerSettings& settings = ServerSettings();
  // Server paths use "\" as their delimiter.
  settings.SetPathDelimiter('\\');

  // An install folder that is already set is kept; otherwise a non-empty InstallDir switch wins
  // over the program folder.
  if (InstallFolder().empty()) {
    std::string value;
    if (GetCmdSwitch("InstallDir", value) && !value.empty())
      SetInstallFolder(IncludeSlash(value));
    else
      SetInstallFolder(ProgramFolder());
  }
  SetDefaultServerFolders();

  const std::string install = InstallFolder();
  // Each of the three record paths gets the install folder in front of its current value.
  settings.SetTempPath(install + settings.TempPath());
  settings.SetMailPath(install + settings.MailPath());
  settings.SetLogsPath(install + settings.LogsPath());

  ReadPathFile(install);
  LoadProductInfoFile(install + "xml\\info.xml");
  ReadServerTitleFile(ConfigFolder() + "servertitle.dat");
  UpdateTimeZoneOffset();

  // The service sockets and programs are found from the same installation.
  SetServiceRunFolder(ServerPathsNativeFolder(ServerRunFolder()));
  SetServiceInstallFolder(ServerPathsNativeFolder(install));
}

void SetDefaultServerFolders() {
  const std::string install = InstallFolder();
  Put(&TPathState::config, install + "config\\");
  Put(&TPathState::html, install + "html\\");
}

void ReadPathFile(const std::string& installFolder) {
  const std::string pathDat = installFolder + "path.dat";
  const std::string pathCfg = installFolder + "path.cfg";
  if (FileExists(pathCfg)) FileMove(pathCfg, pathDat);  // fails, harmlessly, when both exist
  std::string text;
  // An unreadable file overrides nothing; what was in force stays.
  if (!FileExists(pathDat) || !LoadFileOrLogFailure(pathDat, text)) return;
  std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string value = Trim(StripComments(lines[i]));
    if (!value.empty()) ApplyPathLine(static_cast<int>(i) + 1, value);
  }
}

void ConnectPathShares(const std::string& logonLine) {
  std::vector<std::string> items;
  // Items are separated by "|", and each passes its first three ";"-tokens to ConnectNetShare in
  // order.
  SplitToList(logonLine, '|', items, true);
  for (const std::string& item : items)
    ConnectNetShare(GetToken(item, 0, ';'), GetToken(item, 1, ';'), GetToken(item, 2, ';'));
}

int LoadProductInfoFile(const std::string& fileName) {
  std::shared_ptr<TXMLObject> document;
  std::string prefix;
  bool hasElement = false;
  // The document is built outside the lock and swapped in under it, and a reader holding the
  // previous shared pointer keeps it alive. A missing file sets productInfo to null, while the
  // prefix changes only when the file has a first element.
  if (FileExists(fileName)) {
    document = std::make_shared<TXMLObject>();
    document->LoadFromFile(NativePath(fileName));
    if (!document->Children().empty()) {
      hasElement = true;
      prefix = document->Children().front()->GetChildText("PREFIX");
    }
  }
  std::lock_guard<std::mutex> lock(gMutex);
  State().productInfo = std::move(document);
  if (hasElement) State().productPrefix = std::move(prefix);
  // Always 0.
  return 0;
}

void UpdateTimeZoneOffset() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  long offset = 0;
  // tm_gmtoff is seconds east of UTC; when localtime_r fails, the text is "+0000".
  if (localtime_r(&now, &local) != nullptr) offset = local.tm_gmtoff;
  std::string text(1, offset < 0 ? '-' : '+');
  if (offset < 0) offset = -offset;
  // Seconds become hours and minutes written as hhmm and padded to four digits. Example: -16200
  // gives sign "-", 270 minutes, 4 * 100 + 30 = 430, so the text is "-0430".
  long minutes = offset / 60;
  std::string digits = std::to_string(minutes / 60 * 100 + minutes % 60);
  text += std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  Put(&TPathState::timeZoneOffset, text);
}

std::string InstallFolder() { return Get(&TPathState::install); }
std::string ConfigFolder() { return Get(&TPathState::config); }
std::string HtmlFolder() { return Get(&TPathState::html); }
std::string SpamFolderOverride() { return Get(&TPathState::spam); }
std::string CalendarFolder() { return Get(&TPathState::calendar); }
std::string ServerID() { return Get(&TPathState::serverID); }
std::string ForwardFolderOverride() { return Get(&TPathState::forward); }
std::string RetryFolderOverride() { return Get(&TPathState::retry); }
std::string BindAddressOverride() { return Get(&TPathState::bindOverride); }
std::string HostNameOverride() { return Get(&TPathState::hostOverride); }
std::string OutgoingBindAddress() { return Get(&TPathState::outgoingBind); }
std::string ProductPrefix() { return Get(&TPathState::productPrefix); }
std::string ServerTitle() { return Get(&TPathState::title); }
std::string TimeZoneOffsetText() { return Get(&TPathState::timeZoneOffset); }

std::shared_ptr<const TXMLObject> ProductInfo() {
  std::lock_guard<std::mutex> lock(gMutex);
  return State().productInfo;
}

bool ReadProductInfoKey(const std::string& key, std::string& text) {
  const std::shared_ptr<const TXMLObject> info = ProductInfo();
  // Only the document's first child is searched; text is left untouched when the result is false.
  if (!info || info->Children().empty()) return false;
  const TXMLObject* element = info->Children().front()->FindChild(key);
  if (!element) return false;
  text = element->GetText(true);
  return true;
}

std::string ServerRunFolder() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Both fields are read under one lock, so the fallback uses the install folder current at that
  // moment.
  if (!State().runFolder.empty()) return State().runFolder;
  return State().install + "run\\";
}

void SetInstallFolder(const std::string& folder) { Put(&TPathState::install, folder); }
void SetConfigFolder(const std::string& folder) { Put(&TPathState::config, folder); }
void SetCalendarFolder(const std::string& folder) { Put(&TPathState::calendar, folder); }
void SetServerID(const std::string& id) { Put(&TPathState::serverID, id); }
void SetOutgoingBindAddress(const std::string& address) { Put(&TPathState::outgoingBind, ShortText(address)); }
void SetServerRunFolder(const std::string& folder) { Put(&TPathState::runFolder, IncludeSlash(folder)); }

void ResetServerPaths() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // This also empties the install folder, so the next LoadServerPaths works it out again.
    State() = TPathState{};
  }
  // Outside the lock, the title table is emptied and the mail helpers get the built-in title back.
  SetServerTitles({});
  PublishServerTitle(std::string(kDefaultServerTitle));
}
