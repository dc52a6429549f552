// The lines of an account export file: any line splits into five fields
// without harm, the fields written back out read as the same fields, and
// the first one names a domain without an "@".
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "accounts/frame/AccountTransfer.h"

CORVANE_FUZZ_TARGET(account_export_line) {
  const std::string_view text = fuzz::AsText(data, size);
  const TAccountExportFields fields = SplitAccountImportLine(text);
  for (const std::string& field : fields) CORVANE_FUZZ_CHECK(field.size() <= text.size());
  // Fields without line breaks and without a plain value that opens with a
  // quote (which may pair with a later one) read back as they were written.
  bool plain = true;
  for (const std::string& field : fields)
    plain = plain && field.find_first_of("\r\n") == std::string::npos &&
            (field.empty() || field[0] != '"' || field.find(',') != std::string::npos);
  if (plain) CORVANE_FUZZ_CHECK(SplitAccountImportLine(JoinAccountExportLine(fields)) == fields);
  // The domain is what follows the last "@" of the first field.
  const std::string domain = AccountImportDomain(fields[0]);
  CORVANE_FUZZ_CHECK(domain.size() <= fields[0].size() && domain.find('@') == std::string::npos);
  AccountExportType(fields[2]);
  TAccountRecord record;
  RestoreAccountBackup(fields[4], record);
  return 0;
}
