// Challenge-response's files in a held-message folder: any bytes as a held
// message's ".dat" file and as "challenge.dat", read back as the release and
// the monitor read them. A record is read only whole; a held-message file
// gives a recipient count that matches its list.
#include <algorithm>
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/ChallengeResponse.h"
#include "antispam/SpamSettingsUnit.h"
#include "message/SMTPConnection.h"

CORVANE_FUZZ_TARGET(challenge_files) {
  const std::string install = fuzz::FreshInstallation();
  SetSpamFolderSources(install, "");
  ResolveSpamFolder();
  const std::string_view bytes = fuzz::AsText(data, size);
  fuzz::WriteInstallFile("spam/challenge/k/m.dat", bytes);
  fuzz::WriteInstallFile("spam/challenge/k/m.tmp", "x\r\n.\r\n");
  fuzz::WriteInstallFile("spam/challenge/k/challenge.dat", bytes);

  TSMTPConnection record;
  if (LoadHeldMessage(record, ChallengeFolder("k"), "m.dat")) {
    CORVANE_FUZZ_CHECK(record.RecipientCount > 0);
    CORVANE_FUZZ_CHECK(static_cast<std::size_t>(std::count(record.Recipients.begin(), record.Recipients.end(), ';')) ==
                       record.RecipientCount);
  }
  TChallengeRecord challenge;
  const bool read = ReadChallengeRecord("k", challenge);
  CORVANE_FUZZ_CHECK(read == (size >= TChallengeRecord::kSize));
  if (read) {
    CORVANE_FUZZ_CHECK(challenge.Code().size() <= 255);
    (void)NormalizeChallengeCode(challenge.Code());
  }
  // The key itself as outside text: a folder is inside the challenge folder
  // or none.
  const std::string folder = ChallengeFolder(std::string(bytes.substr(0, 300)));
  CORVANE_FUZZ_CHECK(folder.empty() || folder.rfind(SpamFolder() + "challenge\\", 0) == 0);
  CORVANE_FUZZ_CHECK(folder.find("..") == std::string::npos);
  SetSpamFolderSources("", "");
  return 0;
}
