#pragma once
// The anti-spam settings of "spam.dat" and the spam folder.
//
// The file: one "Key=Value" line per setting, CR LF ended (LF accepted when
// reading), no sections or comments. Writing always gives all 102 keys in
// the order of CORVANE_SPAM_SETTINGS and nothing else. Reading takes, for
// each line with an "=" and a non-empty value, the key before the first "="
// and everything after it (both trimmed), compares the key without letter
// case against every key, and converts the value by the key's form; unknown
// keys, empty values and lines without "=" change nothing, and a later line
// wins over an earlier one. Settings the file does not name keep their value.
//
// Forms (file text -> value held in TSpamSettings):
//   Bool        "1" -> true; any other text, other numbers included, false
//   Int / UInt  a whole decimal (or "$"/"0x" hexadecimal) number; text that
//               is not one, or that does not fit, reads as 0
//   Byte        the same, keeping the low 8 bits
//   Percent     whole percent -> fraction (90 -> 0.90); written rounded
//   Hundredths  whole points -> hundredths (10 -> 1000); written / 100
//   Score       decimal with "." or "," and an optional "-" -> double;
//               written with two decimals and "."
//   Time        "h:nn" -> time of day as a fraction of a day; a value that is
//               not a valid time of day (hour 0-23, minute 0-59) is ignored
//   Text, List  as written
//   WrappedList lower-cased, every blank removed and wrapped as ";list;" so a
//               membership test is a search for ";item;"; written without the
//               ";" at either end
//   CompactList every blank removed
// A line break inside a held text is written as a blank, so one setting can
// never spill into a line of its own.
//
// The file holds a database connection text (SpamChallengeConnection) with
// its password: it is written with mode 0600 and replaced atomically, and
// nothing here logs a value.
//
// Process-wide state: the current settings are an immutable snapshot that
// readers hold while they use it (SpamSettings); reading the file and
// SetSpamSettings replace it as a whole. The spam folder and its sources are
// guarded by a lock. Every function may run on any thread; none throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class TSpamForm { Bool, Int, Byte, UInt, Percent, Hundredths, Score, Time, Text, List, WrappedList, CompactList };

// key, form, default value as held in memory, in file order.
#define CORVANE_SPAM_SETTINGS(X)                                                \
  X(SpamBayesian, Bool, true)                                                   \
  X(SpamBayesianNoTag, Bool, false)                                             \
  X(SpamBayesianIgnoreMissing, Bool, true)                                      \
  X(SpamPercentage, Percent, 0.90)                                              \
  X(AddSubject, Bool, true)                                                     \
  X(AddSubjectString, Text, "[Spam]")                                           \
  X(OutgoingRules, Byte, 0)                                                     \
  X(AutoIndexing, Bool, false)                                                  \
  X(IndexGenuinePercentage, Int, 30)                                            \
  X(IndexSpamPercentage, Int, 99)                                               \
  X(ArchiveIndexedMessages, Bool, true)                                         \
  X(IgnoreMessagesLarger, Int, 96)                                              \
  X(MessageBalance, Int, 100)                                                   \
  X(MaxIndexMessagesPerDay, Int, 1000)                                          \
  X(IndexUsers, WrappedList, "")                                                \
  X(BypassLocalIPs, Bool, true)                                                 \
  X(WordStopList, WrappedList, ";fw;re;")                                       \
  X(UseSpamFolder, Bool, false)                                                 \
  X(DeleteSpamMailOlder, UInt, 3)                                               \
  X(SpamUseIMAP, Bool, true)                                                    \
  X(SpamBypassNonUsers, Bool, true)                                             \
  X(SpamBypassGroupware, Bool, true)                                            \
  X(SpamCustomUsers, Bool, true)                                                \
  X(SpamIMAPFolder, Text, "Spam")                                               \
  X(SpamCustomLow, Int, 9)                                                      \
  X(SpamCustomMedium, Int, 6)                                                   \
  X(SpamCustomHigh, Int, 3)                                                     \
  X(SpamMaxThreads, Int, 8)                                                     \
  X(SkipIndexingForCharsets, CompactList, "gb2312;big5")                        \
  X(CharsetSpam, Bool, true)                                                    \
  X(MissingCharset, Bool, true)                                                 \
  X(SpamUpdate, Bool, false)                                                    \
  X(SpamUpdateDays, Byte, 0)                                                    \
  X(SpamUpdateTime, Time, 0.0)                                                  \
  X(SpamUseCustomDB, Bool, true)                                                \
  X(SpamUpdateURL, Text, "http://update.example.com/update/spam.xml")           \
  X(SpamUpdateProxy, Text, "")                                                  \
  X(SpamFilterRecords, Text, "7,0,1")                                           \
  X(SpamHTMLPartsOnly, Bool, true)                                              \
  X(SpamHTMLExternalURL, Bool, true)                                            \
  X(SpamHTMLNoText, Bool, true)                                                 \
  X(SpamHTMLScript, Bool, true)                                                 \
  X(SpamHTMLEqual, Bool, true)                                                  \
  X(SpamBlankMail, Bool, true)                                                  \
  X(SpamHTMLOtherFilters, List, "")                                             \
  X(SpamChallenge, Bool, false)                                                 \
  X(SpamChallengeLocalDomains, Int, 0)                                          \
  X(SpamChallengeAddOutgoing, Bool, true)                                       \
  X(SpamChallengeMarked, Bool, false)                                           \
  X(SpamChallengeUnMarked, Bool, false)                                         \
  X(SpamChallengeManual, Bool, false)                                           \
  X(SpamChallengeExpires, Int, 7)                                               \
  X(SpamChallengeURL, Text, "")                                                 \
  X(SpamChallengeConnection, Text, "TarnwickSpamChallenge")                     \
  X(SpamChallengeEmailFrom, Text, "<>")                                         \
  X(SpamChallengeMailFrom, Text, "\"Challenge Response\" <challenge@example.com>") \
  X(SpamChallengePerc, Bool, false)                                             \
  X(SpamChallengeSpam, Int, 90)                                                 \
  X(SpamChallengeGenuine, Int, 30)                                              \
  X(SpamChallengeSeparateUsers, Bool, false)                                    \
  X(SpamChallengeSAPerc, Bool, false)                                           \
  X(SpamChallengeSASpam, Int, 3)                                                \
  X(SpamChallengeSAGenuine, Int, 2)                                             \
  X(SpamChallengeGroupWare, Bool, true)                                         \
  X(SpamChallengeSendOnce, Bool, true)                                          \
  X(SpamChallengeFont, Text, "Arial")                                           \
  X(SpamChallengeFontSize, Int, 22)                                             \
  X(SpamAssassinEnabled, Bool, true)                                            \
  X(SpamAssassinMarked, Bool, true)                                             \
  X(SpamAssassinRulesPath, Text, "")                                            \
  X(SpamAssassinReporting, Bool, false)                                         \
  X(SpamAssassinNoCustom, Bool, false)                                          \
  X(SpamAssassinMaxScore, Hundredths, 1000)                                     \
  X(SpamMaxText, Int, 4)                                                        \
  X(SAScore, Bool, true)                                                        \
  X(SAQuarantine, Bool, false)                                                  \
  X(SAQuarantineScore, Score, 7.0)                                              \
  X(SADelete, Bool, false)                                                      \
  X(SADeleteScore, Score, 10.0)                                                 \
  X(SAScoreValue, Score, 3.0)                                                   \
  X(QuarantineAddress, List, "")                                                \
  X(SpamGLActive, Bool, false)                                                  \
  X(SpamGLAllow, Int, 120)                                                      \
  X(SpamGLPending, Int, 4)                                                      \
  X(SpamGLAuthorized, Int, 30)                                                  \
  X(SpamGLResponse, Text, "")                                                   \
  X(SpamGLMode, Byte, 0)                                                        \
  X(SpamGLDisconnect, Bool, true)                                               \
  X(CharsetSpamScore, Score, 3.0)                                               \
  X(MissingCharsetScore, Score, 3.0)                                            \
  X(SpamHTMLPartsOnlyScore, Score, 2.0)                                         \
  X(SpamHTMLExternalURLScore, Score, 2.0)                                       \
  X(SpamHTMLNoTextScore, Score, 2.0)                                            \
  X(SpamHTMLScriptScore, Score, 2.0)                                            \
  X(SpamHTMLEqualScore, Score, 2.0)                                             \
  X(SpamHTMLOtherFiltersScore, Score, 2.0)                                      \
  X(SpamBlankMailScore, Score, 1.0)                                             \
  X(SpamHashActive, Bool, false)                                                \
  X(SpamHashScore, Score, 3.0)                                                  \
  X(SpamHashThreshold, Int, 10)                                                 \
  X(SpamHashThresholdExpire, Int, 10)                                           \
  X(SpamHashExpire, Int, 360)

template <TSpamForm F> struct TSpamFormType { using Type = std::string; };
template <> struct TSpamFormType<TSpamForm::Bool> { using Type = bool; };
template <> struct TSpamFormType<TSpamForm::Int> { using Type = std::int32_t; };
template <> struct TSpamFormType<TSpamForm::Byte> { using Type = std::uint8_t; };
template <> struct TSpamFormType<TSpamForm::UInt> { using Type = std::uint32_t; };
template <> struct TSpamFormType<TSpamForm::Percent> { using Type = double; };
template <> struct TSpamFormType<TSpamForm::Hundredths> { using Type = std::int32_t; };
template <> struct TSpamFormType<TSpamForm::Score> { using Type = double; };
template <> struct TSpamFormType<TSpamForm::Time> { using Type = double; };

// One member per key, named as the key, holding the normalised form.
struct TSpamSettings {
#define CORVANE_SPAM_MEMBER(key, form, value) typename TSpamFormType<TSpamForm::form>::Type key = value;
  CORVANE_SPAM_SETTINGS(CORVANE_SPAM_MEMBER)
#undef CORVANE_SPAM_MEMBER

  friend bool operator==(const TSpamSettings&, const TSpamSettings&) = default;
};

inline constexpr int kSpamSettingCount = 0
#define CORVANE_SPAM_COUNT(key, form, value) +1
    CORVANE_SPAM_SETTINGS(CORVANE_SPAM_COUNT)
#undef CORVANE_SPAM_COUNT
    ;
static_assert(kSpamSettingCount == 102, "spam.dat has 102 keys");

// Applies the lines of a spam.dat text to settings (see the top of this file).
void ReadSpamSettingsText(const std::string& text, TSpamSettings& settings);
// The whole spam.dat text of the settings, all keys in order, CR LF ended.
std::string SpamSettingsText(const TSpamSettings& settings);

// The current process-wide settings (the table's defaults at start); never
// null.
std::shared_ptr<const TSpamSettings> SpamSettings();
void SetSpamSettings(TSpamSettings settings);

// Mode 0 reads the file into the process-wide settings, mode 1 writes them
// to it. An empty file name means SpamFolder() + "spam.dat" after the spam
// folder has been resolved again; a given name is used as it is. True when
// the file was read (a missing or unreadable file changes nothing and gives
// false) or written. Any other mode gives false.
bool LoadSaveSpamSettings(const std::string& fileName, int mode);

// Every read (also of a missing file) ends with
// TSpamEngineServices.SettingsRead (SpamEngineServices.h), so that the rule
// loader reloads its rules with the settings just read.

// The sources of the spam folder: the install folder and the spam-folder
// override of the server paths. Until they are set the spam folder is empty
// and the default file name cannot be used.
void SetSpamFolderSources(const std::string& installFolder, const std::string& overrideFolder);
// Recomputes the spam folder: the override when set, else the install folder
// + "spam\"; always ending in "\" (or "/" when the override ends so). Returns
// it.
std::string ResolveSpamFolder();
// The spam folder as last resolved (server form).
std::string SpamFolder();
