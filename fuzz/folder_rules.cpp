// Folder rules of an IMAP mailbox: any bytes as "rules.dat" in a user's
// mailbox, evaluated on a message. Whatever the file says, the folder
// chosen stays below the mail root, and the caller's record is unchanged.
#include <filesystem>
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/FolderRules.h"
#include "foundation/FileUnit.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

CORVANE_FUZZ_TARGET(folder_rules) {
  const std::string install = fuzz::FreshInstallation();
  ServerSettings().SetTempPath(install + "temp/");
  ServerSettings().SetMailPath(install + "mail/");
  std::error_code error;
  std::filesystem::create_directories(install + "mail/fuzz.test/john/Lists", error);
  std::filesystem::create_directories(install + "mail/fuzz.test/mary/Projects", error);
  fuzz::WriteInstallFile("config/sharedimap.dat", "mary@fuzz.test\\Projects;Team\r\n");
  fuzz::WriteInstallFile("mail/fuzz.test/john/rules.dat", fuzz::AsText(data, size));

  TSMTPConnection m;
  m.Sender = "someone@example.org";
  const std::string message =
      "From: someone@example.org\r\nTo: john@fuzz.test\r\nSubject: weekly list\r\n\r\nTo unsubscribe reply\r\n.\r\n";
  m.MessageFile = fuzz::WriteInstallFile("temp/message.eml", message);
  m.MessageSize = static_cast<std::uint32_t>(message.size());
  TAccountRecord account;
  account.SetMailboxFolder("fuzz.test\\john\\");
  std::string folder;
  const bool found = ApplyFolderRules(account, m, "someone@example.org", folder);
  CORVANE_FUZZ_CHECK(m.Sender.str() == "someone@example.org");
  if (!folder.empty()) {
    const std::string native = NativePath(folder);
    CORVANE_FUZZ_CHECK(native.rfind(install + "mail/", 0) == 0);
    CORVANE_FUZZ_CHECK(native.find("/../") == std::string::npos);
  }
  CORVANE_FUZZ_CHECK(found || NativePath(folder) == install + "mail/fuzz.test/john/");
  return 0;
}
