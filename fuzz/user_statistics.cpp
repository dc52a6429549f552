// The daily statistics file of a mailbox folder: the input is the file (and
// a year archive beside it). The report reads it and always ends with its
// totals line; an update leaves whole records.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/UserStatistics.h"

CORVANE_FUZZ_TARGET(user_statistics) {
  const std::string install = fuzz::FreshInstallation();
  LoadServerPaths();
  LoadServerSettings(false, true);
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view bytes = fuzz::AsText(data, size);
  fuzz::WriteInstallFile("mail/userstat.dat", bytes);
  fuzz::WriteInstallFile("mail/~stat/2025.dat", bytes);
  const std::string report = install + "report.csv";
  CORVANE_FUZZ_CHECK(ExportUserStatistics("2024/12/30", "2026/01/02", "", (selector & 1) != 0, report));
  const std::string text = LoadFileToString(report);
  CORVANE_FUZZ_CHECK(text.rfind("\r\n*,*,") != std::string::npos);
  TUserStatRecord counters;
  counters.SetReceived(1);
  UpdateUserStatisticsIn(install + "mail/", counters, TextToDate("2026/01/01"));
  const std::int64_t after = FileSizeOf(install + "mail/userstat.dat");
  CORVANE_FUZZ_CHECK(after >= 32 && after % 32 == 0);
  return 0;
}
