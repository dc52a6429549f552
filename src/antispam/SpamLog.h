#pragma once
// The anti-spam log line, the reason text of the spam flags, the class names
// and the word database's header information.
//
// SpamReasonText: one comma-separated item per set reason bit, in the order
// 1 "SpamAssassin=" score, 2 "Bayes=" percent, 4 "Body=" hex of SpamInfo's
// low byte, 8 "Charset=" hex of its second byte, 16 "StaticFilter",
// 32 "ContentFilter", 64 "AntiSpam", 128 "BW", 256 "AntiVirus", 1024
// "Hash", 512 "Bypass=" hex of the skip reasons. The score is SpamScore /
// 100 and the percent BayesScore / 100, each with two decimals; the hex is
// upper case with an even number of digits. At most 255 bytes; empty with
// no bit set.
//
// WriteSpamLog writes nothing while the anti-spam log flags of the settings
// record (1 debug, 2 summary) are 0, or when only summary logging is on and
// the message is not spam (or there is no record). With a record the line
// is "<message id> '<first sender>' '<first recipient>' score <score>
// reason [<reason text>] action <class name>"; it names the envelope and the
// verdict only, never any text of the message itself. Control characters of
// the envelope texts are written as "?", so a line stays one line. Log kind
// 9, the source the remote IP (or "SYSTEM" without a record).
//
// Nothing throws; any thread.
#include <cstdint>
#include <string>

struct TSMTPConnection;

inline constexpr std::uint16_t kReasonSpamAssassin = 1;
inline constexpr std::uint16_t kReasonBayes = 2;
inline constexpr std::uint16_t kReasonBody = 4;
inline constexpr std::uint16_t kReasonCharset = 8;
inline constexpr std::uint16_t kReasonContentFilter = 32;
inline constexpr std::uint16_t kReasonBW = 128;
inline constexpr std::uint16_t kReasonBypass = 512;
inline constexpr std::uint16_t kReasonHash = 1024;

// "NONE", "SPAM", "QUARANTINE", "DELETE", "CR"; empty for other classes.
std::string SpamActionName(std::uint16_t spamClass);
std::string SpamReasonText(std::uint16_t flags, const TSMTPConnection& record, std::uint16_t skipReasons);
// The line of the record as WriteSpamLog writes it.
std::string SpamLogLine(const TSMTPConnection& record);
void WriteSpamLog(const TSMTPConnection* record, const std::string& text);

// The version and date texts of SpamFolder() + "spam.db" (its header line
// only). The date, stored as year/month/day, comes in the short date form
// (m/d/yyyy), or as stored when it is no date (also when empty). True.
bool GetBayesDatabaseInfo(std::string& version, std::string& date);

