// corvane_demo_accounts DIR: gives the demo installation at DIR two domains
// with their records, a few accounts of every kind and a remote download
// account, so that a new user of the console finds a populated accounts
// tree. An installation that lists domains already is
// left as it is.
#include <cstdio>
#include <filesystem>
#include <string>

#include "store/accounts/AccountSave.h"
#include "store/data/AccountsFrameState.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"
#include "store/accounts/TRemoteAccountRecord.h"

namespace {

bool Add(const std::string& domain, TAccountType type, const std::string& aliases, const std::string& fullName) {
  TAccountRecord record;
  record.SetU_Type(static_cast<std::uint8_t>(type));
  record.SetAliases(aliases);
  record.SetFullName(fullName);
  if (type == TAccountType::User) {
    const std::string alias = aliases.substr(0, aliases.find(';'));
    record.SetMailbox(alias);
    // A demo password; the administrator changes it on the account page.
    record.SetPassword("demo-" + alias);
    record.SetMailboxFolder(domain + "\\" + alias + "\\");
  }
  std::int32_t number = -1;
  return SaveAccount(domain, record, number, "demo");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: corvane_demo_accounts DIR\n", stderr);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.empty() || folder.back() != '/') folder += '/';
  SetInstallFolder(folder);
  LoadServerPaths();
  LoadServerSettings(false, false);
  if (GetDomainCount() > 0) return 0;

  const char* domains[] = {"example.com", "example.org"};
  for (const char* name : domains) {
    if (!AddDomainToList(name)) return 1;
    NotifyDomainCreated(name, "demo");
    std::filesystem::create_directories(folder + "config/" + name);
  }
  bool ok = true;
  // Each domain with the record the console's New Domain stores; the
  // primary one names its administrator.
  for (int i = 0; i < GetDomainCount(); ++i) {
    TDomainRecord domain;
    domain.SetAdministratorAlias(kDefaultReservedNames);
    if (i == 0) domain.SetAdministratorEmail("admin@example.com");
    ok = ok && SaveDomainRecord(domain, i, true, "demo");
  }
  ok = ok && Add("example.com", TAccountType::User, "admin;postmaster", "Administrator");
  ok = ok && Add("example.com", TAccountType::User, "alice;ali", "Alice Liddell");
  ok = ok && Add("example.com", TAccountType::User, "bob", "Bob Smith");
  ok = ok && Add("example.com", TAccountType::Group, "staff", "Staff;Everyone in the office");
  ok = ok && Add("example.com", TAccountType::MailingList, "news", "News;Monthly newsletter");
  ok = ok && Add("example.com", TAccountType::ListServer, "lists", "List server");
  ok = ok && Add("example.com", TAccountType::Executable, "tickets", "Ticket intake");
  ok = ok && Add("example.com", TAccountType::StaticRoute, "archive", "Archive route");
  ok = ok && Add("example.com", TAccountType::Notification, "pager", "Pager");
  ok = ok && Add("example.com", TAccountType::Catalog, "files", "Files");
  ok = ok && Add("example.org", TAccountType::User, "carol", "Carol Jones");
  ok = ok && Add("example.org", TAccountType::User, "dave", "Dave Brown");
  ok = ok && Add("example.org", TAccountType::MailingList, "team", "Team list");
  // A mailbox elsewhere that the server collects for alice.
  TRemoteAccountRecord remote;
  remote.SetRemoteName("Alice's old mailbox");
  remote.SetRemoteDomain("example.com");
  remote.SetRemoteServer("pop.example.net");
  remote.SetRemoteUser("alice");
  remote.SetRemotePassword("demo-remote");
  remote.SetRemoteForwardTo("alice@example.com");
  // Collected every 20 minutes, all day.
  TScheduleItem every = NewScheduleItem();
  every.allDay = true;
  TScheduleRecord schedule = remote.Schedule();
  schedule.SetItemCount(1);
  schedule.SetItem(0, every);
  remote.SetSchedule(schedule);
  ok = ok && WriteRemoteAccount(remote.Bytes(), -1);
  if (!ok || !SaveServerSettings()) {
    std::fputs("corvane_demo_accounts: the demo accounts could not be written\n", stderr);
    return 1;
  }
  return 0;
}
