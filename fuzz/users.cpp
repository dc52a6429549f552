// A domain's "users.cfg": any bytes, a torn record at the end included,
// read as account records by number, in order, and by address, with the
// alias lists compared and stored passwords deciphered; an enumeration's
// record read field by field as it reads whole.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"

CORVANE_FUZZ_TARGET(users) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile(std::string("config/") + fuzz::kFuzzDomain + "/users.cfg", fuzz::AsText(data, size));
  (void)LoadServerSettings(false, false);
  (void)AddDomainToList(fuzz::kFuzzDomain);

  TAccountRecord record;
  const std::int32_t count = ReadAccountRecord(fuzz::kFuzzDomain, record, 0);
  (void)ReadAccountRecord(fuzz::kFuzzDomain, record, count);
  TAccountCursor cursor;
  if (OpenAccountList(fuzz::kFuzzDomain, cursor, "", 0, 1)) {
    for (int i = 0; i < 64 && !NextAccount(cursor); ++i) {
      // The texts a scan reads as views, before the record is read whole,
      // are what the whole decode gives.
      const std::string fullName(cursor.Record.Text(TAccountFieldId::FullName));
      const std::string aliases(cursor.Record.Text(TAccountFieldId::Aliases));
      const TAccountRecord& whole = cursor.Record;
      CORVANE_FUZZ_CHECK(whole.FullName() == fullName && whole.Aliases() == aliases);
      std::string password = cursor.Record.Password();
      (void)CipherAccountPassword(password, false);
      const std::string alias = cursor.Record.PrimaryAlias();
      TAccountRecord found;
      (void)FindAccount(alias + "@" + fuzz::kFuzzDomain, found, true);
    }
    CloseAccountList(cursor);
  }
  (void)FindAccountIndex(fuzz::kFuzzDomain, "postmaster;info");
  (void)IsAliasFree(fuzz::kFuzzDomain, "postmaster;info");
  (void)CountUserAccounts(fuzz::kFuzzDomain);
  return 0;
}
