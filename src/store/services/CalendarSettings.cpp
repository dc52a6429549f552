/*
 * Holds the process-wide calendar settings and the state of their file, and converts between those
 * values and "key=value" text. LoadCalendarSettings reads a local file through LoadLocalFile, and
 * ParseCalendarSettings reads a given text. Both reset the database options, run
 * CalendarSettingsReadLines and finish with SetDerivedValues. CalendarSettingsFileState remembers
 * the last resolved folder, the last loaded path and that load's outcome. SaveCalendarSettings
 * uses the path and outcome to refuse writing over a file whose last load failed.
 */
#include "store/services/CalendarSettings.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <random>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Kept in one function-local static so that ResetCalendarSettings can clear it together with the
// values.
struct TCalendarFileState {
  std::string folder;  // of the last ResolveCalendarFolder
  std::string path;    // of the last load
  TFetchResult lastLoad = TFetchResult::Ok;
};

TCalendarFileState& CalendarSettingsFileState() {
  static TCalendarFileState state;
  return state;
}

std::string CalendarSettingsDefaultFileName() { return ResolveCalendarFolder() + "calendar.dat"; }

// Cuts to 255 bytes with Utf8CutLength so no character is split. It then trims, because a cut can
// leave a trailing blank that the next read would drop; 254 letters, a blank and more text come
// back as the 254 letters.
std::string CalendarSettingsCut(const std::string& text) {
  // Trimmed again after the cut, so that what is written reads back the same.
  return Trim(std::string_view(text).substr(0, Utf8CutLength(text, kCalendarText)));
}

// A text on one line of the file.
std::string OneLine(std::string text) {
  // A line break inside a value would split it into a second line on reading, since every written
  // line ends in CR LF.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void SetDerivedValues(TCalendarSettings& s) {
  // Starts from CalendarInDatabase and is replaced by the fifth ";"-field before the first "|"
  // when that reads as non-zero. For example, "a;b;c;d;3|x" gives type 3.
  int type = ServerSettings().CalendarInDatabase() ? 1 : 0;
  const std::string connection = s.ConnectionString.substr(0, s.ConnectionString.find('|'));
  const std::int64_t fifth = StrToNum(Trim(GetToken(connection, 4, ';')));
  if (fifth != 0) type = static_cast<int>(fifth);
  s.DatabaseType = static_cast<std::uint8_t>(type);
  // Runs after the file was read, so for the types it covers it replaces the MagicQuotes and
  // ODBCCursors values the file gave.
  InitDBOptionsForType(type, s.DBOptions);
  // An absolute folder only gains a trailing slash. A relative one is prefixed with the last
  // resolved folder, or with a freshly resolved one when none was resolved yet.
  if (IsAbsolutePath(s.CalendarAttachments)) {
    s.AttachmentsFolder = IncludeSlash(s.CalendarAttachments);
  } else {
    const std::string folder = CalendarSettingsFolder();
    s.AttachmentsFolder = (folder.empty() ? ResolveCalendarFolder() : folder) + s.CalendarAttachments;
  }
}

// Fields whose key is absent, has an empty value or is unknown are not touched here, so they keep
// whatever value they held before.
void CalendarSettingsReadLines(TCalendarSettings& s, const std::string& text) {
  for (const std::string& line : SplitLines(text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(std::string_view(line).substr(0, equals));
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    if (value.empty()) continue;
    const std::int64_t number = StrToNum(value);
    // Only the number 1 sets a flag; "true" reads as 0 and clears it. The same number feeds Cache,
    // which is capped at kCalendarMaxCache.
    const bool flag = number == 1;
    if (SameText(key, "MagicQuotes")) s.DBOptions.MagicQuotes = flag;
    else if (SameText(key, "ODBCCursors")) s.DBOptions.ODBCCursors = flag;
    else if (SameText(key, "AutoCreate")) s.AutoCreate = flag;
    else if (SameText(key, "CalendarAnonymous")) s.CalendarAnonymous = flag;
    else if (SameText(key, "Cache")) s.Cache = std::min<std::int32_t>(static_cast<std::int32_t>(number), kCalendarMaxCache);
    else if (SameText(key, "ConnectionString")) s.ConnectionString = CalendarSettingsCut(value);
    else if (SameText(key, "CalendarSender")) s.CalendarSender = CalendarSettingsCut(value);
    else if (SameText(key, "CalendarFrom")) s.CalendarFrom = CalendarSettingsCut(value);
    else if (SameText(key, "CalendarAttachments")) s.CalendarAttachments = CalendarSettingsCut(value);
    else if (SameText(key, "CalendarSourceDSN")) s.CalendarSourceDSN = CalendarSettingsCut(value);
    else if (SameText(key, "CalendarDestDSN")) s.CalendarDestDSN = CalendarSettingsCut(value);
  }
}

}  // namespace

TCalendarSettings& CalendarSettings() {
  static TCalendarSettings settings;
  return settings;
}

// Clearing the file state too means an earlier failed load no longer blocks the next save.
void ResetCalendarSettings() {
  CalendarSettings() = TCalendarSettings{};
  CalendarSettingsFileState() = TCalendarFileState{};
}

// Also stores the folder as the process's calendar folder. An empty CalendarFolder with install
// folder "C:\srv\" gives "C:\srv\calendar\".
std::string ResolveCalendarFolder() {
  const std::string calendar = CalendarFolder();
  CalendarSettingsFileState().folder = calendar.empty() ? InstallFolder() + "calendar\\" : IncludeSlash(calendar);
  return CalendarSettingsFileState().folder;
}

std::string CalendarSettingsFolder() { return CalendarSettingsFileState().folder; }

// Only the database options are reset before reading; other fields carry over. The path and
// outcome are recorded before parsing, and the derived values are set even when the load is
// Missing or Failed.
TFetchResult LoadCalendarSettings(const std::string& path) {
  TCalendarSettings& s = CalendarSettings();
  InitDBOptions(s.DBOptions);
  const std::string file = path.empty() ? CalendarSettingsDefaultFileName() : path;
  std::string text;
  TCalendarFileState& state = CalendarSettingsFileState();
  state.path = file;
  state.lastLoad = LoadLocalFile(file, text);
  if (state.lastLoad == TFetchResult::Ok) CalendarSettingsReadLines(s, text);
  SetDerivedValues(s);
  return state.lastLoad;
}

TFetchResult CalendarSettingsLoadResult() { return CalendarSettingsFileState().lastLoad; }

// Leaves the file state alone, so a remotely fetched text neither sets nor clears the save guard.
void ParseCalendarSettings(const std::string& text) {
  TCalendarSettings& s = CalendarSettings();
  InitDBOptions(s.DBOptions);
  CalendarSettingsReadLines(s, text);
  SetDerivedValues(s);
}

std::string CalendarSettingsText() {
  const TCalendarSettings& s = CalendarSettings();
  std::string text;
  const auto line = [&](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += OneLine(value);
    text += "\r\n";
  };
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  line("MagicQuotes", flag(s.DBOptions.MagicQuotes));
  line("ODBCCursors", flag(s.DBOptions.ODBCCursors));
  line("AutoCreate", flag(s.AutoCreate));
  line("ConnectionString", s.ConnectionString);
  line("CalendarSender", s.CalendarSender);
  line("CalendarFrom", s.CalendarFrom);
  line("CalendarAnonymous", flag(s.CalendarAnonymous));
  line("CalendarAttachments", s.CalendarAttachments);
  line("Cache", std::to_string(s.Cache));
  line("CalendarSourceDSN", s.CalendarSourceDSN);
  line("CalendarDestDSN", s.CalendarDestDSN);
  return text;
}

// The guard compares exact path strings. After a failed load of the default file, saving under
// another name still writes.
bool SaveCalendarSettings(const std::string& path) {
  const std::string file = path.empty() ? CalendarSettingsDefaultFileName() : path;
  const TCalendarFileState& state = CalendarSettingsFileState();
  if (state.lastLoad == TFetchResult::Failed && state.path == file) return false;
  return SavePrivateStringToFile(CalendarSettingsText(), file);
}

// Fills 16 bytes from getrandom, retrying on EINTR and continuing after a short read. If any bytes
// remain unfilled it refills all 16 with RAND_bytes, and if that fails, with std::random_device.
std::string RandomHexToken() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A kernel without getrandom: OpenSSL's generator, which seeds itself
  // from the system.
  if (got < sizeof bytes && RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so 16 bytes give 32
  // characters.
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}
