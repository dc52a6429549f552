/*
 * Turns a scored connection record into the anti-spam log line and writes it, and reads the
 * version and date from the word database's header. SpamLogLine builds the line from
 * SpamReasonText and SpamActionName. WriteSpamLog checks the settings' log flags first. When there
 * is no record, it writes the given text under the source "SYSTEM".
 */
#include "antispam/SpamLog.h"

#include <ctime>

#include "antispam/BayesDatabase.h"
#include "antispam/SpamAccessMode.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/DateTimeFormat.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

namespace {

std::string Hex(std::int32_t value) { return UpperCase(IntToHexStr(value)); }

std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}

}  // namespace

std::string SpamActionName(std::uint16_t spamClass) {
  static const char* const kNames[] = {"NONE", "SPAM", "QUARANTINE", "DELETE", "CR"};
  // Class 4 gives "CR". Class 5 and above give an empty name.
  return spamClass < 5 ? kNames[spamClass] : "";
}

std::string SpamReasonText(std::uint16_t flags, const TSMTPConnection& record, std::uint16_t skipReasons) {
  std::string text;
  const auto item = [&text](const std::string& value) {
    if (!text.empty()) text += ',';
    text += value;
  };
  // Scores are stored times 100, so a SpamScore of 512 is written as "SpamAssassin=5.12".
  if (flags & kReasonSpamAssassin) item("SpamAssassin=" + FloatToText(2, record.SpamScore / 100.0));
  if (flags & kReasonBayes) item("Bayes=" + FloatToText(2, record.BayesScore / 100.0));
  if (flags & kReasonBody) item("Body=" + Hex(record.SpamInfo & 0xFF));
  if (flags & kReasonCharset) item("Charset=" + Hex((record.SpamInfo >> 8) & 0xFF));
  if (flags & 16) item("StaticFilter");
  if (flags & kReasonContentFilter) item("ContentFilter");
  if (flags & 64) item("AntiSpam");
  if (flags & kReasonBW) item("BW");
  if (flags & 256) item("AntiVirus");
  if (flags & kReasonHash) item("Hash");
  if (flags & kReasonBypass) item("Bypass=" + Hex(skipReasons));
  // The cut to 255 bytes can end in the middle of an item.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string SpamLogLine(const TSMTPConnection& record) {
  // Only the first sender and the first recipient are named, and only the low byte of the class
  // picks the action name.
  return OneLine(record.MessageId.str()) + " '" + OneLine(FirstListItem(record.Sender.str())) + "' '" +
         OneLine(FirstListItem(record.Recipients)) + "' score " + FloatToText(2, record.SpamScore / 100.0) +
         " reason [" + SpamReasonText(record.SpamFlags, record, record.SpamSkipReasons) + "] action " +
         SpamActionName(record.SpamClass & 0xFF);
}

void WriteSpamLog(const TSMTPConnection* record, const std::string& text) {
  try {
    const std::uint8_t flags = ServerSettings().AntiSpamLogFlags();
    if (flags == 0) return;
    // Without the detail bit, only records marked IsSpam are logged. The text argument is used
    // only when record is null.
    if ((flags & kLogDetail) == 0 && (!record || !record->IsSpam)) return;
    if (record) WriteLog(0, LogAntiSpam, GetRemoteIP(*record), flags, SpamLogLine(*record));
    else WriteLog(0, LogAntiSpam, "SYSTEM", flags, OneLine(text));
  } catch (...) {
    // A log line that cannot be written never stops the message.
    LogCaughtException("Writing the anti-spam log");
  }
}

bool GetBayesDatabaseInfo(std::string& version, std::string& date) {
  TDBWordList database;
  database.LoadFromFile(SpamFolder() + "spam.db", true);
  version = database.VersionText();
  date = database.DateText();
  // A date that TextToDate cannot read gives 0, and the stored text is kept. Any other date is
  // reformatted through gmtime_r, so the local time zone cannot shift the day.
  const double value = TextToDate(date);
  if (value != 0) {
    const std::time_t seconds = static_cast<std::time_t>((value - 25569.0) * 86400.0);
    std::tm t{};
    if (gmtime_r(&seconds, &t)) date = FormatDateTimePattern("ddddd", t);
  }
  return true;
}
