// The side files of a mailbox folder (last access, daily send counters,
// the activity stamp): any bytes, short or torn files included, read into
// their records, and what is written back reads back the same. The first
// byte chooses the file. ("flagsext.dat" is only ever emptied, never read.)
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/settings/ServerPaths.h"
#include "store/accounts/TAccountRecord.h"

CORVANE_FUZZ_TARGET(mailbox_side_files) {
  const std::string install = fuzz::FreshInstallation();
  LoadServerPaths();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view text = fuzz::AsText(data, size);
  TAccountRecord account;
  account.SetMailboxFolder("fuzz.test\\john\\");
  const char* names[] = {kUserAccessFileName, kDailySendFileName, kActiveFileName};
  const std::string file = AccountSideFile(account, names[selector % 3]);
  CORVANE_FUZZ_CHECK(!file.empty() && file.rfind(install, 0) == 0);
  CORVANE_FUZZ_CHECK(SaveStringToFile(std::string(text), file));
  switch (selector % 3) {
    case 0: {
      const std::string login(text.substr(0, 300));
      (void)ReadUserAccess(account);
      RecordUserAccess(account, kAccessLoginKind3, login);
      const TUserAccessRecord after = ReadUserAccess(account);
      CORVANE_FUZZ_CHECK(after.LastLogin() > 0 && after.LastLoginText().size() <= 63);
      CORVANE_FUZZ_CHECK(FileSizeOf(file) == static_cast<std::int64_t>(kUserAccessRecordSize) ||
                         FileSizeOf(file) == static_cast<std::int64_t>(size));
      break;
    }
    case 1: {
      TDailySendCounters counters;
      const bool read = ReadDailySendCounters(account, counters);
      CORVANE_FUZZ_CHECK(read == (size >= kDailySendCountersSize));
      CORVANE_FUZZ_CHECK(WriteDailySendCounters(account, counters));
      TDailySendCounters again;
      CORVANE_FUZZ_CHECK(ReadDailySendCounters(account, again) && again.Bytes() == counters.Bytes());
      break;
    }
    default:
      CORVANE_FUZZ_CHECK(TouchOrAgeFile(file, false) >= 0);
      TouchOrAgeFile(file, true, std::string(text));
      break;
  }
  return 0;
}
