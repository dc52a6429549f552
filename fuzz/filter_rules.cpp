// Black and white rule files: any bytes as "filter.dat", every line through
// the line and prefix readers, then the whole file on a message at the
// global and the domain level. The readers keep their promises on any line
// (a kind of three, classes 0 to 4, operators of the language, a negated
// operator exactly when "!" was read), and a file answers 0 or 1.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/FilterRules.h"
#include "foundation/StringUnit.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

CORVANE_FUZZ_TARGET(filter_rules) {
  const std::string install = fuzz::FreshInstallation();
  ServerSettings().SetTempPath(install + "temp/");
  const std::string text(fuzz::AsText(data, size));
  const std::string file = fuzz::WriteInstallFile("config/filter.dat", text);

  std::uint8_t current = 0;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = PrepareRuleLine(raw);
    CORVANE_FUZZ_CHECK(line.size() <= kRuleLineLength);
    if (line.empty()) continue;
    std::uint8_t ruleClass = 0;
    std::string options;
    const std::uint8_t kind = ParseRuleAction(line, ruleClass, current, options);
    CORVANE_FUZZ_CHECK(kind <= rlPrefixed && ruleClass <= rcAccept && current <= rcAccept);
    if (kind != rlPrefixed) continue;
    std::uint8_t field = 0, op = 0, flags = 0;
    bool negated = false;
    ParseRuleCondition(line, field, op, negated, flags);
    CORVANE_FUZZ_CHECK(op <= coNotInGroup && flags <= 7);
    CORVANE_FUZZ_CHECK(IsNegativeOperator(op) == negated);
  }

  TSMTPConnection m;
  m.Sender = "someone@example.org";
  SetRecipientList(m, "a@fuzz.test;b@other.test");
  const std::string message =
      "From: someone@example.org\r\nTo: a@fuzz.test\r\nSubject: cheap offer\r\n\r\nWin the lottery now\r\n.\r\n";
  m.MessageFile = fuzz::WriteInstallFile("temp/message.eml", message);
  m.MessageSize = static_cast<std::uint32_t>(message.size());
  m.HasRemoteIP = true;
  m.RemoteIP = "10.1.2.3";
  std::uint8_t deleteFlag = 0;
  CORVANE_FUZZ_CHECK(ApplyRuleFile(m, file, deleteFlag, "", kRuleLevelGlobal) <= 1);
  CORVANE_FUZZ_CHECK(deleteFlag <= 1);
  CORVANE_FUZZ_CHECK(ApplyRuleFile(m, file, deleteFlag, "", DomainRuleLevel(1)) <= 1);
  CORVANE_FUZZ_CHECK(m.Attributes.size() <= 2);
  return 0;
}
