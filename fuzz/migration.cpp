// Migration: any bytes as the job file "migrate.dat" (a torn record at the
// end included), looked up and rewritten through the job routines, and as
// the text of a bulk list, parsed line by line as queue lines and as
// "user:password" login pairs.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "download/Migration.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"

CORVANE_FUZZ_TARGET(migration) {
  const std::string install = fuzz::FreshInstallation();
  SetDefaultServerFolders();
  const std::string_view text = fuzz::AsText(data, size);

  // The job file.
  const std::vector<MigrationJob> jobs = ParseMigrationJobs(text);
  CORVANE_FUZZ_CHECK(jobs.size() == size / kMigrationJobSize);
  for (const MigrationJob& job : jobs) {
    CORVANE_FUZZ_CHECK(job.JobUser().size() <= 63 && job.JobPassword().size() <= 47 &&
                       job.JobBoundIP().size() <= 14 && job.JobTarget().size() <= 126);
    CORVANE_FUZZ_CHECK(job.SameJob(job));
    const auto stored = job.ScrambledBytes();
    CORVANE_FUZZ_CHECK(MigrationJob::FromStored(stored).Bytes() == job.Bytes());
  }
  const std::string path = fuzz::WriteInstallFile("config/migrate.dat", text);
  if (!jobs.empty()) {
    MigrationJob first;
    first.SetJobUser(jobs[0].JobUser());
    first.SetJobPassword(jobs[0].JobPassword());
    CORVANE_FUZZ_CHECK(AccessMigrationJobs(kJobLookup, first));
    first.SetJobStatus(kJobFinished);
    CORVANE_FUZZ_CHECK(AccessMigrationJobs(kJobUpdate, first));
    CORVANE_FUZZ_CHECK(static_cast<std::size_t>(FileSizeOf(path)) == size);
  }
  MigrationJob appended;
  appended.SetJobUser("fuzz");
  CORVANE_FUZZ_CHECK(AccessMigrationJobs(kJobAppend, appended));
  // The append covers a torn tail.
  const std::string after = LoadFileToString(path);
  CORVANE_FUZZ_CHECK(after.size() == (jobs.size() + 1) * kMigrationJobSize);
  CORVANE_FUZZ_CHECK(ParseMigrationJobs(after).size() == jobs.size() + 1);

  // The bulk list.
  for (const std::string& line : SplitLines(text)) {
    MigrationJob job;
    if (!ParseMigrationJobLine(Trim(line), true, job)) continue;
    CORVANE_FUZZ_CHECK(!job.JobUser().empty() && job.JobTarget().find('@') != std::string::npos);
    CORVANE_FUZZ_CHECK(job.JobStatus() == kJobQueued && job.JobIMAP() == 1);
  }
  for (const TMigrationLogin& login : ParseMigrationLogins(std::string(text)))
    CORVANE_FUZZ_CHECK(login.Password.find(':') == std::string::npos &&
                       login.User.find('\n') == std::string::npos);
  (void)install;
  return 0;
}
