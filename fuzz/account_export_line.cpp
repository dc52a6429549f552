// The lines of an account export file: any line splits into five fields
// without harm, and the fields written back out read as the same fields.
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
  AccountExportType(fields[2]);
  TAccountRecord record;
  RestoreAccountBackup(fields[4], record);
  return 0;
}
