// A group's members file: any bytes, as the members of two groups that may
// name each other, themselves, domains and wildcards. Every line read and
// written back in the written form reads back the same; parameters decode
// and encode without a line break; membership questions end and give the
// same answer twice; rewriting member lines keeps every line it did not
// touch.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/UserGroups.h"

namespace {

void AddGroup(const std::string& alias, const std::string& file) {
  TAccountRecord r;
  r.SetU_Type(static_cast<std::uint8_t>(TAccountType::Group));
  r.SetAliases(alias);
  r.SetMembersSource(file);
  std::int32_t number = -1;
  (void)SaveAccount(fuzz::kFuzzDomain, r, number, "fuzz");
}

}  // namespace

CORVANE_FUZZ_TARGET(member_file) {
  fuzz::FreshInstallation();
  const std::string_view text = fuzz::AsText(data, size);
  (void)LoadServerSettings(false, false);
  SetAccountSaveHooks({});
  (void)AddDomainToList(fuzz::kFuzzDomain);
  fuzz::WriteInstallFile(std::string("config/") + fuzz::kFuzzDomain + "/.keep", "");
  const std::string teamFile = fuzz::WriteInstallFile("config/groups/team.txt", text);
  fuzz::WriteInstallFile("config/groups/crew.txt", text);
  AddGroup("team", "groups\\team.txt");
  AddGroup("crew", "groups\\crew.txt");

  const std::vector<TMemberLine> lines = ParseMemberLines(std::string(text));
  for (const TMemberLine& line : lines) {
    CORVANE_FUZZ_CHECK(!line.Line.empty());
    const TMemberLine again = ParseMemberLine(FormatMemberLine(line.Member, line.Rights, line.Params));
    CORVANE_FUZZ_CHECK(again.Member == line.Member && again.Rights == line.Rights && again.Params == line.Params);
    const std::string encoded = EncodeMemberParams(DecodeMemberParams(line.Params));
    CORVANE_FUZZ_CHECK(encoded.find('\n') == std::string::npos);
    (void)MailingListRightsRow(line.Rights);
    (void)GroupwareRightsRow(line.Rights);
  }

  for (const char* address : {"a@fuzz.test", "*@fuzz.test", "Name <b@other.test>", "team@fuzz.test"}) {
    std::string rights;
    const bool first = IsAddressInGroup(address, "[team@fuzz.test]", true, &rights);
    CORVANE_FUZZ_CHECK(IsAddressInGroup(address, "[team@fuzz.test]", true) == first);
  }
  std::vector<std::string> list;
  CORVANE_FUZZ_CHECK(IsGroupMember("[crew@fuzz.test]", &list, "", nullptr, true, false));
  (void)ListMemberGroups("a@fuzz.test");
  (void)IsAddressListed("a@fuzz.test", std::string(text.substr(0, 200)));

  // Renaming every member to another domain keeps the number of lines.
  if (UpdateGroupMember("*", "[team@fuzz.test]", false, "*@else.test")) {
    std::ifstream in(teamFile, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CORVANE_FUZZ_CHECK(ParseMemberLines(after).size() == lines.size());
  }
  (void)UpdateGroupMember("a@fuzz.test;3", "[crew@fuzz.test]", false);
  (void)RemoveGroupMember("a@fuzz.test", "[crew@fuzz.test]");
  return 0;
}
