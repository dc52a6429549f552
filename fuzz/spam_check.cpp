// The spam check of one received message, end to end: the content scan, the
// charset and content tests, the word classifier and the rule engine over
// any message bytes, on an installation with a trained word database and a
// small rule set. The class and score stay within their ranges, and a
// message that was checked hands its scan on.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/BayesWordList.h"
#include "antispam/SpamRulesLoad.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/check/SpamCheck.h"
#include "contentfilter/ContentScan.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

// The installation every input is checked on; built once, as learning is
// off and nothing the check writes is read back.
bool Installed() {
  static const bool installed = [] {
    const std::string install = fuzz::FreshInstallation();
    LoadServerPaths();
    LoadServerSettings(false, false);
    std::error_code error;
    std::filesystem::create_directories(install + "temp", error);
    ServerSettings().SetTempPath(install + "temp/");
    TDomainListQuery query;
    query.PrimaryDomain = [] { return std::string("example.com"); };
    query.IsLocalDomain = [](const std::string& domain) { return domain == "example.com"; };
    SetDomainListQuery(std::move(query));
    SetSpamFolderSources(install, "");
    const std::string spam = ResolveSpamFolder();
    std::filesystem::create_directories(spam + "rules", error);
    SaveStringToFile("4\t40\t40\t2024/3/5\tv7\r\nviagra\t1\t0\t40\r\npills\t1\t0\t40\r\n"
                     "meeting\t1\t40\t0\r\nagenda\t1\t40\t0\r\n",
                     spam + "spam.db");
    SaveStringToFile("required_score 5\r\nbody T_PRIZE /you have won/i\r\nscore T_PRIZE 6.0\r\n"
                     "header T_SUBJ Subject =~ /^\\s*\\$/\r\nscore T_SUBJ 1.5\r\n"
                     "uri T_URI /\\.example\\b/\r\nscore T_URI 0.5\r\n",
                     spam + "rules/local.cf");
    TSpamSettings settings;
    settings.SpamAssassinMaxScore = 2000;
    settings.AutoIndexing = false;
    SetSpamSettings(settings);
    ClearRulesLoaded();
    ResetSpamEngine();
    SetNoAutoLearning(true);
    SetScanWordListFactory(MakeBayesWordList);
    SetSpamEngineReady(true);
    SetMessageEngineServices({});
    return true;
  }();
  return installed;
}

}  // namespace

CORVANE_FUZZ_TARGET(spam_check) {
  CORVANE_FUZZ_CHECK(Installed());
  const std::string_view text = fuzz::AsText(data, size);
  TSMTPConnection record;
  record.MessageFile = fuzz::WriteScratchFile("check/message.tmp", text);
  record.MessageSize = static_cast<std::uint32_t>(size);
  record.Sender = "someone@remote.example";
  record.Recipients = "<john@example.com>;";
  record.RecipientCount = 1;
  record.HasRemoteIP = true;
  record.RemoteIP = "192.0.2.7";
  record.MessageId = "ABC12345";
  std::unique_ptr<TContentFilterRecord> scan;
  CheckMessageSpam(record, scan);
  CORVANE_FUZZ_CHECK((record.SpamClass & 0xFF) <= 3);
  CORVANE_FUZZ_CHECK(record.SpamScore >= -100000 && record.SpamScore <= 200000);
  if (record.SpamSkipReasons == 0) CORVANE_FUZZ_CHECK(scan != nullptr && (record.SpamFlags & 512) == 0);
  else CORVANE_FUZZ_CHECK(scan == nullptr && record.SpamFlags == 512);
  return 0;
}
