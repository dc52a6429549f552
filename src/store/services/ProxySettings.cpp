/*
 * Keeps the process-wide proxy settings and turns them into and out of the key=value text of the
 * proxy file. LoadProxySettings picks the file, records its path and outcome in a second static,
 * and hands the text to ParseProxySettings. ParseProxySettings sets fields line by line, then
 * builds the user list and normalises the bypass list. ProxySettingsText rebuilds the text from
 * the fields, taking users from UserList rather than the Users text. SaveProxySettings writes that
 * text unless the recorded outcome marks the target as a failed load, and ResetProxySettings
 * clears both statics.
 */
#include "store/services/ProxySettings.h"

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"

namespace {

// Written only by LoadProxySettings and ResetProxySettings; ParseProxySettings leaves it alone.
// ProxySettingsSaveAllowed compares it with a save target.
struct TProxyFileState {
  std::string path;  // of the last load
  TFetchResult lastLoad = TFetchResult::Ok;
};

TProxyFileState& ProxySettingsFileState() {
  static TProxyFileState state;
  return state;
}

std::string ProxySettingsDefaultFileName() { return ConfigFolder() + "proxy.dat"; }

// Shortens to the length Utf8CutLength gives for `capacity` bytes.
std::string ProxySettingsCut(std::string text, std::size_t capacity) {
  text.resize(Utf8CutLength(text, capacity));
  return text;
}

// Appends to UserList without clearing it, so every caller clears first. Example: "Bob : pw:x" has
// its first ":" at 4 and its second at 8, giving name "bob" and password "pw". Text after a second
// ":" is dropped, and an item with no ":" gets an empty password.
void SplitUsers(TProxySettings& s) {
  if (s.Users.empty()) return;
  std::vector<std::string> items;
  SplitToList(s.Users + ";", ';', items);
  for (std::string item : items) {
    // The whole item is cut to 255 bytes before it is split, and each part is then cut to 127.
    item = ProxySettingsCut(Trim(item), kProxyText);
    if (item.empty()) continue;
    const std::size_t first = item.find(':');
    std::string name = item.substr(0, first);
    std::string password;
    if (first != std::string::npos) {
      const std::size_t second = item.find(':', first + 1);
      password = item.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    s.UserList.push_back({ProxySettingsCut(LowerCase(Trim(name)), kProxyUserText), ProxySettingsCut(Trim(password), kProxyUserText)});
  }
}

// Example: ".GIF; .jpg" becomes ";.gif;.jpg;". Blanks are erased only after the ";" checks.
void NormaliseBypass(std::string& bypass) {
  if (bypass.empty()) return;
  bypass = LowerCase(bypass);
  if (bypass.front() != ';') bypass.insert(bypass.begin(), ';');
  if (bypass.back() != ';') bypass += ';';
  std::erase(bypass, ' ');
}

}  // namespace

// A function-local static, built on the first call and shared by every function here.
TProxySettings& ProxySettings() {
  static TProxySettings settings;
  return settings;
}

void ResetProxySettings() {
  ProxySettings() = TProxySettings{};
  ProxySettingsFileState() = TProxyFileState{};
}

TFetchResult ProxySettingsLoadResult() { return ProxySettingsFileState().lastLoad; }

// UserList is cleared before the read, so a missing or unreadable file leaves it empty while every
// other field keeps its value.
void LoadProxySettings(const std::string& path) {
  TProxySettings& s = ProxySettings();
  s.UserList.clear();
  std::string file = path;
  if (file.empty()) {
    file = ProxySettingsDefaultFileName();
    const std::string legacy = ConfigFolder() + "proxy.cfg";
    // A size of 0 or more means the old name exists; it is moved before the read so its contents
    // are the ones loaded.
    if (FileSizeOf(legacy) >= 0) FileMove(legacy, file);
  }
  std::string text;
  TProxyFileState& state = ProxySettingsFileState();
  // Path and outcome are stored before the early return, so a failed read still blocks later saves
  // to this path.
  state.path = file;
  state.lastLoad = LoadLocalFile(file, text);
  if (state.lastLoad != TFetchResult::Ok) return;
  ParseProxySettings(text);
}

// Lines are handled in order, so a key given twice keeps its last value.
void ParseProxySettings(const std::string& text) {
  TProxySettings& s = ProxySettings();
  s.UserList.clear();
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = StripComments(raw);
    const std::string upper = UpperCase(line);
    const std::size_t equals = line.find('=');
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    // The character after the key must be "=". "Logging_Path=x" therefore does not match
    // "Logging", because "_" follows, and "AntivirusSize=1" does not match "Antivirus".
    const auto is = [&](std::string_view key) {
      return upper.size() > key.size() && upper.compare(0, key.size(), UpperCase(key)) == 0 &&
             upper[key.size()] == '=';
    };
    const std::string trimmed = Trim(value);
    // The flag compares the untrimmed value, so "Logging= 1" reads as false.
    if (is("Logging")) s.Logging = value == "1";
    if (is("Logging_Path")) s.LoggingPath = ProxySettingsCut(trimmed, kProxyText);
    if (is("Parent_Proxy")) s.ParentProxy = ProxySettingsCut(trimmed, kProxyText);
    if (is("Filter_File")) s.FilterFile = ProxySettingsCut(trimmed, kProxyText);
    if (is("Tunnel_Filter_File")) s.TunnelFilterFile = ProxySettingsCut(trimmed, kProxyText);
    if (is("Active")) s.Off = value != "1";
    if (is("Users")) s.Users = trimmed;
    if (is("Authenticate")) s.Authenticate = value == "1";
    if (is("DayLogging")) s.DayLogging = value == "1";
    if (is("DeleteLogs")) s.DeleteLogs = static_cast<std::int32_t>(StrToNum(trimmed));
    if (is("Antivirus")) s.Antivirus = value == "1";
    if (is("AntivirusSize")) s.AntivirusSize = static_cast<std::int32_t>(StrToNum(trimmed));
    if (is("AntivirusPercentage")) s.AntivirusPercentage = static_cast<std::int32_t>(StrToNum(trimmed));
    if (is("AntivirusBypass")) s.AntivirusBypass = trimmed;
    if (is("CommonLog")) s.CommonLog = value == "1";
  }
  // Both run once after all lines, so the last "Users" line and the last bypass value are the ones
  // used.
  SplitUsers(s);
  NormaliseBypass(s.AntivirusBypass);
}

// Rebuilds the list with the same cutting and lower-casing a load applies.
void SetProxyUsers(const std::string& users) {
  TProxySettings& s = ProxySettings();
  s.Users = users;
  s.UserList.clear();
  SplitUsers(s);
}

std::string ProxySettingsText() {
  const TProxySettings& s = ProxySettings();
  // Users are written from UserList, so empty items and any text after a second ":" in the
  // original Users text are not written back.
  std::string users;
  for (const TProxyUser& user : s.UserList) {
    if (!users.empty()) users += ';';
    users += user.Name + ":" + user.Password;
  }
  std::string bypass = s.AntivirusBypass;
  // One enclosing ";" is removed on each side. A reload adds it back, so ";.gif;.jpg;" is written
  // as ".gif;.jpg" and reads as ";.gif;.jpg;" again.
  if (!bypass.empty() && bypass.front() == ';') bypass.erase(0, 1);
  if (!bypass.empty() && bypass.back() == ';') bypass.pop_back();
  std::string loggingPath = s.LoggingPath;
  // The "\" is added only to the written text; the stored LoggingPath keeps its form.
  if (!loggingPath.empty() && loggingPath.back() != '\\') loggingPath += '\\';
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };

  std::string text;
  // The reader cuts a line at "#"; a doubled "##" stands for one "#", so a
  // password or path holding one survives.
  const auto line = [&text](std::string_view key, const std::string& value) {
    text.append(key).append("=");
    for (char c : value) {
      if (c == '#') text += '#';
      text += c;
    }
    text.append("\r\n");
  };
  line("Active", flag(!s.Off));
  line("Logging", flag(s.Logging));
  line("Logging_Path", loggingPath);
  line("Parent_Proxy", s.ParentProxy);
  line("Filter_File", s.FilterFile);
  line("Tunnel_Filter_File", s.TunnelFilterFile);
  line("Authenticate", flag(s.Authenticate));
  line("Users", users);
  line("DayLogging", flag(s.DayLogging));
  line("DeleteLogs", std::to_string(s.DeleteLogs));
  line("CommonLog", flag(s.CommonLog));
  line("Antivirus", flag(s.Antivirus));
  line("AntivirusSize", std::to_string(s.AntivirusSize));
  line("AntivirusPercentage", std::to_string(s.AntivirusPercentage));
  line("AntivirusBypass", bypass);
  return text;
}

// Refuses only when the last load Failed and its path equals the target as text. A Missing or Ok
// load, or any other path, allows the write.
bool ProxySettingsSaveAllowed(const std::string& path) {
  const std::string target = path.empty() ? ProxySettingsDefaultFileName() : path;
  const TProxyFileState& state = ProxySettingsFileState();
  return !(state.lastLoad == TFetchResult::Failed && state.path == target);
}

bool SaveProxySettings(const std::string& path) {
  const std::string target = path.empty() ? ProxySettingsDefaultFileName() : path;
  // The already resolved target is passed, so the empty-path default is applied only once.
  if (!ProxySettingsSaveAllowed(target)) return false;
  return SavePrivateStringToFile(ProxySettingsText(), target);
}
