/*
 * Acts on a message after its spam classification. ApplySpamActions takes one snapshot of the spam
 * settings and runs RunSpamActions only for spam, or when challenge-response is on, and only if
 * nothing has consumed the message. It writes the spam log line in every case, even after an
 * exception. RunSpamActions works in a fixed order: the bypass list can end everything, then comes
 * the challenge step. Spam that gets past it then meets the GroupWare exemption, marking by
 * SpamClass, the subject tag and quarantine forwarding.
 */
#include "antispam/SpamActions.h"

#include <unistd.h>

#include "antispam/ChallengeResponse.h"
#include "antispam/SpamAccessMode.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/BypassLists.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"

// Only statuses still None are overwritten, so a recipient already decided keeps its status. The
// single-recipient case consumes the message without touching any status.
bool MarkRecipientsHandled(TSMTPConnection& record, bool& consumed) {
  if (record.RecipientCount == 1) {
    consumed = true;
    return true;
  }
  for (int i = 0; i < record.RecipientCount; ++i)
    if (GetRecipientStatus(record, i) == TRecipientStatus::None)
      SetRecipientAttribute(record, i, TRecipientStatus::DoNotDeliver);
  return false;
}

namespace {

void ForwardQuarantined(const TSMTPConnection& record, const std::string& addresses) {
  // The copy gets a file of its own, so delivering it leaves the original message file untouched.
  // A copy that cannot be filled or delivered is unlinked.
  const std::string copyName = UniqueFileName(ServerSettings().TempPath(), ".tmp");
  if (copyName.empty()) return;
  bool ioError = false;
  const std::string text = LoadFileToString(record.MessageFile, false, &ioError);
  if (ioError || !SaveStringToFile(text, copyName)) {
    ::unlink(NativePath(copyName).c_str());
    return;
  }
  TSMTPConnection copy;
  copy.Sender = record.Sender.str();
  copy.MessageFile = copyName;
  copy.MessageSize = static_cast<std::uint32_t>(text.size());
  if (!DeliverMessageTo(copy, addresses, true)) ::unlink(NativePath(copyName).c_str());
  ResetSMTPConnection(copy, true);
}

void RunSpamActions(TSMTPConnection& record, bool& consumed, bool& held, bool& result, const TSpamSettings& s) {
  held = false;
  if (!CheckBypassList(record, SpamFolder() + "spambypass.dat", "")) return;
  // An accepted sender's message is marked not spam before any other step.
  if (record.SpamChecked) record.IsSpam = false;
  bool pass = true;
  if (s.SpamChallenge && !(s.SpamBypassNonUsers && record.RecipientCount == 1 && record.RecipientNotUser) &&
      (!record.SentByLocalUser || s.SpamChallengeLocalDomains > 0)) {
    if (record.SpamChecked) return;
    bool lookupOnly = false;
    if (s.SpamChallengeMarked && record.IsSpam) pass = false;
    if (s.SpamChallengeUnMarked && !record.IsSpam) pass = false;
    if (s.SpamChallengePerc) {
      // Whole percent by integer division: a BayesScore of 8750 gives 87. With limits 20 and 90 it
      // is challenged, because 20 < 87 < 90.
      const std::int64_t percent = record.BayesScore / 100;
      if (s.SpamChallengeGenuine < percent && percent < s.SpamChallengeSpam) pass = false;
    }
    if (s.SpamChallengeSAPerc) {
      const std::int32_t points = record.SpamScore / 100;  // truncated toward zero
      if (s.SpamChallengeSAGenuine < points && points < s.SpamChallengeSASpam) pass = false;
    }
    // Spam is only looked up, so that spam from an authorised sender gets
    // through.
    if (pass && record.IsSpam) {
      pass = false;
      lookupOnly = true;
    }
    // With a restricted challenge mode the message passes unless the mode covers the current
    // recipient. With SpamChallengeSeparateUsers set, it passes unless the mode covers any
    // recipient.
    if (!pass && (ServerSettings().ChallengeAccessMode() & 1) != 0)
      pass = !ChallengeAppliesTo(record, nullptr, s.SpamChallengeSeparateUsers, false);
    if (!pass) {
      bool deleteMessage = false;
      pass = ChallengeResponse(record, consumed, deleteMessage, lookupOnly);
      // The store accepted the message but asked for its deletion, so it goes on but must not be
      // delivered.
      if (pass && deleteMessage) result = false;
    }
    if (!pass) {
      consumed = true;
      held = true;
    }
  }
  if (record.SpamChecked || !pass || !record.IsSpam) return;
  if (s.SpamBypassGroupware && !ServerSettings().GroupWareDisabled() &&
      IsAddressBookEmail("", ExtractAddress(record.Sender.str(), true), false)) {
    record.IsSpam = false;
    return;
  }
  const std::uint8_t spamClass = record.SpamClass & 0xFF;
  bool keep = true;
  // Class 2 marks recipients handled and still gets the tag and the quarantine copy. Class 3 skips
  // the tag only when its single recipient consumed the message.
  if (spamClass == 2) MarkRecipientsHandled(record, consumed);
  if (spamClass == 3 && MarkRecipientsHandled(record, consumed)) keep = false;
  const bool restricted = (ServerSettings().AntiSpamAccessMode() & 1) != 0;
  // With a restricted anti-spam mode the tag is added only when at least one recipient is covered.
  if (keep && s.AddSubject && (!restricted || AntiSpamAppliesTo(record, nullptr, true, false))) {
    const std::string tag = Trim(ExpandSystemVariables(record, s.AddSubjectString, true));
    const std::string subject = GetHeaderValue(record.MessageFile, "Subject: ");
    SetMessageHeader(record, "Subject: ", tag + " " + subject, true, false);
  }
  // The copy is made after tagging and from MessageFile, so it carries the tagged subject.
  if (spamClass == 2 && !s.QuarantineAddress.empty()) ForwardQuarantined(record, s.QuarantineAddress);
}

}  // namespace

bool ApplySpamActions(TSMTPConnection& record, bool& consumed, bool& held) {
  held = false;
  bool result = true;
  try {
    const auto settings = SpamSettings();
    if ((record.IsSpam || settings->SpamChallenge) && !consumed)
      RunSpamActions(record, consumed, held, result, *settings);
  } catch (...) {
    LogCaughtException("Applying the spam actions");
    // A failing action leaves the message as it was.
  }
  // Outside the try, so the log line is written even when an action threw.
  WriteSpamLog(&record, "");
  return result;
}
