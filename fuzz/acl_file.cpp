// A mailbox's "acl.dat" as the IMAP service and the access-list dialog
// write it: any bytes give rights that are letters of one pair (or nothing
// when no line gave any), groups that name each other end, and an edit of
// one identity keeps every other line's bytes.
#include <string>
#include <string_view>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/FolderRights.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

void AclFileAddGroup(const std::string& alias, const std::string& members) {
  fuzz::WriteInstallFile("config/groups/" + alias + ".txt", members);
  TAccountRecord r;
  r.SetU_Type(static_cast<std::uint8_t>(TAccountType::Group));
  r.SetAliases(alias);
  r.SetMembersSource("groups\\" + alias + ".txt");
  std::int32_t number = -1;
  (void)SaveAccount(fuzz::kFuzzDomain, r, number, "fuzz");
}

// Where the identity's line starts and where the line after it starts, as
// the edit finds it; npos when there is none.
std::size_t FindLine(const std::string& text, const std::string& id, std::size_t& next) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t stop = lf == std::string::npos ? text.size() : lf;
    next = lf == std::string::npos ? text.size() : lf + 1;
    if (stop - at > id.size() && SameText(std::string_view(text).substr(at, id.size()), id) &&
        (text[at + id.size()] == ',' || text[at + id.size()] == ';'))
      return at;
    at = next;
  }
  return std::string::npos;
}

}  // namespace

CORVANE_FUZZ_TARGET(acl_file) {
  fuzz::FreshInstallation();
  LoadServerPaths();
  (void)LoadServerSettings(false, false);
  SetAccountSaveHooks({});
  (void)AddDomainToList(fuzz::kFuzzDomain);
  fuzz::WriteInstallFile(std::string("config/") + fuzz::kFuzzDomain + "/.keep", "");
  AclFileAddGroup("team", "john@fuzz.test;0\r\n[crew@fuzz.test]\r\n");
  AclFileAddGroup("crew", "[team@fuzz.test]\r\nmary@fuzz.test\r\n");
  const std::string text(fuzz::AsText(data, size));
  const std::string acl = fuzz::WriteInstallFile("acl.dat", text);

  for (const char* user : {"john@fuzz.test", "mary@fuzz.test", "x@y.z"}) {
    for (const char* folder : {"inbox", "work/a\\b", "*", ""}) {
      std::string rights;
      const bool found = ReadFolderRights(acl, folder, user, rights);
      CORVANE_FUZZ_CHECK(found || rights.empty());
      CORVANE_FUZZ_CHECK(rights.find_first_of(";,\n") == std::string::npos);
    }
  }

  const std::string id = "john@fuzz.test";
  std::size_t next = 0;
  const std::size_t start = FindLine(text, id, next);
  if (SetFolderRights("inbox", id, acl, false, "+w")) {
    const std::string after = LoadFileToString(acl);
    if (start == std::string::npos) {
      const bool joined = !text.empty() && text.back() != '\n';
      CORVANE_FUZZ_CHECK(after == text + (joined ? "\r\n" : "") + id + ",inbox=w\r\n");
    } else {
      CORVANE_FUZZ_CHECK(after.starts_with(text.substr(0, start)));
      CORVANE_FUZZ_CHECK(after.ends_with(text.substr(next)));
      CORVANE_FUZZ_CHECK(after.size() >= start + text.size() - next);
      const std::string line = after.substr(start, after.size() - start - (text.size() - next));
      CORVANE_FUZZ_CHECK(line.starts_with(id + ",") && line.ends_with("\r\n"));
      CORVANE_FUZZ_CHECK(line.find('\n') == line.size() - 1);
    }
  }
  return 0;
}
