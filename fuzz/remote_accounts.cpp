// The server's "remote.cfg": any bytes, a torn record at the end included,
// read as remote download account records by number, with every field and
// the schedule inside taken apart.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/settings/ServerPaths.h"
#include "store/accounts/TRemoteAccountRecord.h"

CORVANE_FUZZ_TARGET(remote_accounts) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile("config/remote.cfg", fuzz::AsText(data, size));
  SetDefaultServerFolders();
  TRemoteAccountImage image{};
  const std::int32_t count = ReadRemoteAccount(image, 0);
  CORVANE_FUZZ_CHECK(count >= 0 && static_cast<std::size_t>(count) == size / kRemoteRemoteAccountRecordSize);
  for (std::int32_t i = 0; i < count && i < 64; ++i) {
    CORVANE_FUZZ_CHECK(ReadRemoteAccount(image, i) == count);
    const TRemoteAccountRecord record(image);
    CORVANE_FUZZ_CHECK(record.RemoteName().size() <= 63 && record.RemoteServer().size() <= 255 &&
                       record.RemoteDataFile().size() <= 255 && record.IfEmailMatch().size() <= 60);
    (void)record.RemotePassword();
    (void)record.RemoteFolder();
    const TScheduleRecord schedule = record.Schedule();
    for (int slot = 0; slot < schedule.ItemCount(); ++slot) (void)schedule.Item(slot);
  }
  TRemoteAccountImage untouched{};
  untouched[0] = 7;
  CORVANE_FUZZ_CHECK(ReadRemoteAccount(untouched, count) == count && untouched[0] == 7);
  return 0;
}
