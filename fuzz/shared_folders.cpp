// "sharedimap.dat" as the public-folders page and the group save write it:
// any bytes give folders that stay below the mail root, listings that end,
// and a group's line replaced while every other line keeps its bytes.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/SharedFolders.h"

CORVANE_FUZZ_TARGET(shared_folders) {
  fuzz::FreshInstallation();
  LoadServerPaths();
  (void)LoadServerSettings(false, false);
  const std::string text(fuzz::AsText(data, size));
  const std::string file = fuzz::WriteInstallFile("config/sharedimap.dat", text);
  const std::string root = ServerSettings().MailPath();
  CORVANE_FUZZ_CHECK(!root.empty() && SharedFoldersFile() == ConfigFolder() + "sharedimap.dat");

  std::vector<std::string> names = {"Team", "team\\a\\b", "Team/../../x", ""};
  for (const std::string& line : SplitLines(text)) {
    if (names.size() >= 12) break;
    std::string owner, publicName, restriction, folder;
    SplitSharedFolderLine(StripComments(Trim(line)), owner, publicName, restriction, folder);
    names.push_back(publicName + "\\sub");
  }
  for (const std::string& name : names) {
    std::string path;
    GetSharedFolderPath(name, path);
    CORVANE_FUZZ_CHECK(path.empty() || path.starts_with(root));
    CORVANE_FUZZ_CHECK(path.find("\\..\\") == std::string::npos);
    std::string rights;
    (void)GetSharedFolderRights(name, "john@fuzz.test", rights);
  }
  (void)ListSharedFolders();

  // The lines of other owners, with their line ends, in order.
  const std::string group = "team@fuzz.test";
  std::string others;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
    const std::string raw = text.substr(at, next - at);
    std::string owner, publicName, restriction, folder;
    SplitSharedFolderLine(StripComments(Trim(raw)), owner, publicName, restriction, folder);
    if (!SameText(owner, group)) others += raw;
    at = next;
  }
  const std::vector<TMemberLine> members = {{"john@fuzz.test;2", "john@fuzz.test", "2", ""}};
  if (SetGroupSharedFolder(group, "Pub", members, false)) {
    const std::string kept = others + (!others.empty() && others.back() != '\n' ? "\r\n" : "");
    CORVANE_FUZZ_CHECK(LoadFileToString(file) == kept + group + ";Pub\r\n");
    // Removed again: the other lines as they were; a file of blanks goes.
    if (SetGroupSharedFolder(group, "Pub", members, true))
      CORVANE_FUZZ_CHECK(LoadFileToString(file) == (Trim(kept).empty() ? std::string() : kept));
  }
  return 0;
}
