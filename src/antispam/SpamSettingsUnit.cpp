/*
 * Reads and writes the spam.dat key=value text, and holds the process-wide settings snapshot and
 * the spam folder. ForEachSetting expands the settings table into one visit per key, so parsing,
 * writing and the struct's members all share one key list. ReadValue and WriteValue choose each
 * form's conversion at compile time. One SpamState behind a mutex holds the current immutable
 * snapshot and the folder sources. A file read copies the snapshot, applies the lines and
 * publishes a new one; the settings-read hook runs only after the lock is released.
 */
#include "antispam/SpamSettingsUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "antispam/SpamEngineServices.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

namespace {

// Time settings are held as fractions of a day, so 6:30 is 390 / 1440, about 0.2708.
constexpr double kMinutesPerDay = 24 * 60;

// Gives each form its own type, so the generic visitor lambdas receive the form as a compile-time
// value that ReadValue and WriteValue test with if constexpr.
template <TSpamForm F>
using FormTag = std::integral_constant<TSpamForm, F>;

// Calls visit(key, form tag, member) for every setting, in file order.
template <typename Settings, typename Visit>
void ForEachSetting(Settings& settings, Visit&& visit) {
#define CORVANE_SPAM_VISIT(key, form, value) visit(std::string_view(#key), FormTag<TSpamForm::form>{}, settings.key);
  CORVANE_SPAM_SETTINGS(CORVANE_SPAM_VISIT)
#undef CORVANE_SPAM_VISIT
}


// A whole number: optional sign, then decimal digits, or hexadecimal digits
// after "$", "0x" or "0X". Anything else (also trailing text) is no number.
std::optional<std::int64_t> WholeNumber(const std::string& text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool hex = false;
  if (at < text.size() && text[at] == '$') {
    hex = true;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    hex = true;
    at += 2;
  }
  // The digit run is counted from here, after any sign and prefix, so the length limit below
  // counts digits only; "0x1F" has 2, and a sign or prefix with nothing after it has 0.
  const std::size_t digits = at;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  // More digits than any 64-bit value has would wrap in StrToNum.
  if (at == digits || at - digits > (hex ? 15u : 18u)) return std::nullopt;
  return StrToNum(text, true);
}

std::int32_t IntOrZero(const std::string& text) {
  const std::optional<std::int64_t> n = WholeNumber(text);
  // A value outside the 32-bit range reads as 0 rather than being clamped, so "3000000000" gives
  // 0.
  if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(*n);
}

std::uint32_t UIntOrZero(const std::string& text) {
  const std::optional<std::int64_t> n = WholeNumber(text);
  if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(*n);
}

// Removes only spaces and tabs; other whitespace stays in the value.
std::string WithoutBlanks(const std::string& text) {
  std::string result;
  for (const char c : text)
    if (c != ' ' && c != '\t') result += c;
  return result;
}

// Strips every leading and trailing ";", so ";fw;re;" becomes "fw;re" and a text of only
// semicolons becomes empty.
std::string StripSemicolons(std::string text) {
  std::size_t first = text.find_first_not_of(';');
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(';');
  return text.substr(first, last - first + 1);
}

// Turns CR and LF into blanks, so a held value can never begin a new "Key=Value" line in the
// written file.
std::string SpamSettingsOneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

template <TSpamForm F, typename T>
void ReadValue(FormTag<F>, T& member, const std::string& value) {
  if constexpr (F == TSpamForm::Bool) {
    // An empty optional never equals 1, so text that is no number reads as false, as does any
    // number other than 1.
    member = WholeNumber(value) == 1;
  } else if constexpr (F == TSpamForm::Int) {
    member = IntOrZero(value);
  } else if constexpr (F == TSpamForm::Byte) {
    // Keeps the low 8 bits, so 300 becomes 44.
    member = static_cast<std::uint8_t>(IntOrZero(value) & 0xFF);
  } else if constexpr (F == TSpamForm::UInt) {
    member = UIntOrZero(value);
  } else if constexpr (F == TSpamForm::Percent) {
    // Whole percent to fraction: "90" gives 0.90.
    member = IntOrZero(value) / 100.0;
  } else if constexpr (F == TSpamForm::Hundredths) {
    // Whole points to hundredths: "10" gives 1000.
    member = static_cast<std::int32_t>(static_cast<std::int64_t>(IntOrZero(value)) * 100);
  } else if constexpr (F == TSpamForm::Score) {
    member = StrToFloatNum(value);
  } else if constexpr (F == TSpamForm::Time) {
    // Without a colon the whole text is the hour and the minute is 0; a part that is no number
    // reads as 0 through IntOrZero. "7:05" gives (7 * 60 + 5) / 1440.
    const std::size_t colon = value.find(':');
    const std::int32_t hour = IntOrZero(TrimWhite(value.substr(0, colon)));
    const std::int32_t minute = colon == std::string::npos ? 0 : IntOrZero(TrimWhite(value.substr(colon + 1)));
    // Not a time of day: the previous value stays.
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) member = (hour * 60 + minute) / kMinutesPerDay;
  } else if constexpr (F == TSpamForm::WrappedList) {
    // "Fw; RE" is held as ";fw;re;", so a membership test can search for ";item;" without matching
    // part of a longer item.
    member = ";" + LowerCase(WithoutBlanks(value)) + ";";
  } else if constexpr (F == TSpamForm::CompactList) {
    member = WithoutBlanks(value);
  } else {
    member = value;
  }
}

template <TSpamForm F, typename T>
std::string WriteValue(FormTag<F>, const T& member) {
  if constexpr (F == TSpamForm::Bool) {
    return member ? "1" : "0";
  } else if constexpr (F == TSpamForm::Percent) {
    // Rounded, not truncated: 29 / 100 * 100 is 28.999... in binary.
    return std::to_string(std::llround(member * 100));
  } else if constexpr (F == TSpamForm::Hundredths) {
    return std::to_string(member / 100);
  } else if constexpr (F == TSpamForm::Score) {
    return FloatToText(2, member);
  } else if constexpr (F == TSpamForm::Time) {
    // The value is rounded to whole minutes and wrapped into one day, with negative remainders
    // moved up by a day. So 0.2708 gives 390, written "6:30", and 1.0 gives "0:00".
    long long minutes = std::llround(member * kMinutesPerDay) % static_cast<long long>(kMinutesPerDay);
    if (minutes < 0) minutes += static_cast<long long>(kMinutesPerDay);
    const long long minute = minutes % 60;
    return std::to_string(minutes / 60) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(member);
  } else if constexpr (F == TSpamForm::WrappedList) {
    // Written without its outer ";", so reading it back wraps it again instead of doubling them.
    return SpamSettingsOneLine(StripSemicolons(member));
  } else {
    return SpamSettingsOneLine(member);
  }
}

// installFolder and overrideFolder are the sources; spamFolder caches the last result of
// ResolveLocked.
struct SpamState {
  std::mutex mutex;  // serialises file reads with their publication, and the folder
  std::shared_ptr<const TSpamSettings> settings = std::make_shared<const TSpamSettings>();
  std::string installFolder;
  std::string overrideFolder;
  std::string spamFolder;
};

SpamState& SpamSettingsState() {
  // Allocated once and never destroyed, so it stays usable by any thread still running while
  // static objects are torn down.
  static SpamState* const state = new SpamState();
  return *state;
}

// The caller must hold s.mutex; this refreshes the cached spamFolder and returns it. It is empty
// when neither source is set.
std::string ResolveLocked(SpamState& s) {
  if (!s.overrideFolder.empty())
    s.spamFolder = IncludeSlash(s.overrideFolder);
  else if (!s.installFolder.empty())
    s.spamFolder = IncludeSlash(s.installFolder) + "spam\\";
  else
    s.spamFolder.clear();
  return s.spamFolder;
}

// Writes the file with mode 0600 (it holds a database connection text):
// the file is made private first, so that the atomic replace keeps that mode.
}  // namespace

void ReadSpamSettingsText(const std::string& text, TSpamSettings& settings) {
  // For each line, every one of the keys is compared case-insensitively, and only the matching
  // member is converted. For example, "spampercentage = 85" sets SpamPercentage to 0.85.
  for (const std::string& line : SplitLines(text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = TrimWhite(line.substr(0, equals));
    const std::string value = TrimWhite(line.substr(equals + 1));
    if (value.empty()) continue;
    ForEachSetting(settings, [&](std::string_view name, auto form, auto& member) {
      if (SameText(name, key)) ReadValue(form, member, value);
    });
  }
}

std::string SpamSettingsText(const TSpamSettings& settings) {
  std::string text;
  // Every key is written in table order whatever its value, so the written file always names all
  // settings.
  ForEachSetting(settings, [&](std::string_view name, auto form, const auto& member) {
    text.append(name);
    text += '=';
    text += WriteValue(form, member);
    text += "\r\n";
  });
  return text;
}

// The shared_ptr is copied under the lock, so the caller's snapshot stays alive and unchanged even
// after a later read replaces it.
std::shared_ptr<const TSpamSettings> SpamSettings() {
  SpamState& s = SpamSettingsState();
  std::lock_guard lock(s.mutex);
  return s.settings;
}

void SetSpamSettings(TSpamSettings settings) {
  // The snapshot is built before the lock is taken, so only the pointer swap happens under it.
  auto snapshot = std::make_shared<const TSpamSettings>(std::move(settings));
  SpamState& s = SpamSettingsState();
  std::lock_guard lock(s.mutex);
  s.settings = std::move(snapshot);
}

bool LoadSaveSpamSettings(const std::string& fileName, int mode) {
  if (mode != 0 && mode != 1) return false;
  SpamState& s = SpamSettingsState();
  std::unique_lock lock(s.mutex);
  std::string name = fileName;
  // An empty name recomputes the folder first; when no folder source is set the call fails without
  // touching any file.
  if (name.empty()) {
    const std::string folder = ResolveLocked(s);
    if (folder.empty()) return false;
    name = folder + "spam.dat";
  }
  if (mode == 1) {
    // The text is produced under the lock and written after it is released, so a slow disk write
    // does not block readers of the settings.
    const std::string text = SpamSettingsText(*s.settings);
    lock.unlock();
    return SavePrivateStringToFile(text, name);
  }
  bool ioError = false;
  const std::string text = LoadFileToString(name, false, &ioError);
  std::error_code noFile;
  // An existing empty file counts as read and changes nothing; a missing file or an I/O error
  // counts as not read.
  const bool read = !ioError && (!text.empty() || std::filesystem::is_regular_file(NativePath(name), noFile));
  if (read) {
    // Lines are applied to a copy of the current snapshot, so settings the file does not name keep
    // their values.
    TSpamSettings updated = *s.settings;
    ReadSpamSettingsText(text, updated);
    s.settings = std::make_shared<const TSpamSettings>(std::move(updated));
  }
  lock.unlock();
  // Runs with the non-recursive mutex released, so the hook may call back into these functions. It
  // runs after every mode-0 attempt, including a failed read.
  if (const auto settingsRead = SpamEngineServices().SettingsRead) settingsRead();
  return read;
}

// Only stores the sources; SpamFolder keeps its old value until ResolveSpamFolder or a
// default-name load recomputes it.
void SetSpamFolderSources(const std::string& installFolder, const std::string& overrideFolder) {
  SpamState& s = SpamSettingsState();
  std::lock_guard lock(s.mutex);
  s.installFolder = installFolder;
  s.overrideFolder = overrideFolder;
}

std::string ResolveSpamFolder() {
  SpamState& s = SpamSettingsState();
  std::lock_guard lock(s.mutex);
  return ResolveLocked(s);
}

// May be empty if nothing has resolved the folder yet.
std::string SpamFolder() {
  SpamState& s = SpamSettingsState();
  std::lock_guard lock(s.mutex);
  return s.spamFolder;
}
