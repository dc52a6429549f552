/*
 * Finds a group's options file, converts its path to the name the server's options command
 * expects, lists the group's member lines and applies the options to each user among them.
 * GroupOptionsPath gives the file that the group page edits. ServerOptionsName is used only for
 * the remote case, where the server has to read that file itself. ApplyGroupOptions walks
 * GroupMemberLines and reads, converts and writes back one account at a time through TDataAccess.
 * It clears OperationFailed before each member and stops at the first failure the data layer
 * flags, so its count covers only the accounts written up to that point.
 */
#include "accounts/pages/GroupOptions.h"

#include "foundation/StringUnit.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/UserGroups.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "ui/UI.h"

// For example, a member file "a.com\sales.txt" becomes "a.com\sales.txt.conf.dat" before it is
// resolved against the config folder.
std::string GroupOptionsPath(const std::string& memberFile) {
  if (memberFile.empty()) return {};
  std::string path;
  ResolveConfigPath(memberFile + ".conf.dat", "", path);
  return path;
}

// The prefix test ignores case (SameText). With config folder "cfg\" the path
// "CFG\a.com\x.conf.dat" gives "a.com\x.conf.dat". A path no longer than the folder, or an empty
// config folder, returns the input unchanged.
std::string ServerOptionsName(const std::string& optionsPath) {
  const std::string config = ConfigFolder();
  if (!config.empty() && optionsPath.size() > config.size() &&
      SameText(std::string_view(optionsPath).substr(0, config.size()), config))
    return optionsPath.substr(config.size());
  return optionsPath;
}

std::vector<std::string> GroupMemberLines(TDataAccess& data, const std::string& groupAddress) {
  std::vector<std::string> lines;
  if (data.Remote()) {
    std::string text;
    if (GetRemoteFile(VirtualFilePath(vfGroupMembers, groupAddress), kFetchAsText, "", text) != TFetchResult::Ok)
      return lines;
    // Splits at '\n' only. A last line with no trailing line feed still ends at the end of the
    // text.
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = Trim(std::string_view(text).substr(start, end - start));
      if (!line.empty()) lines.push_back(std::move(line));
      start = end + 1;
    }
    return lines;
  }
  std::vector<std::string> listed;
  // Locally the lines come from IsGroupMember's output list; its return value is not used here.
  IsGroupMember(groupAddress, &listed, "", nullptr, true, false);
  for (std::string& line : listed) {
    std::string trimmed = Trim(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
  }
  return lines;
}

int ApplyGroupOptions(TDataAccess& data, const std::string& groupAddress, const std::string& optionsFile) {
  ui::TBusyCursor busy;
  int written = 0;
  for (const std::string& line : GroupMemberLines(data, groupAddress)) {
    const std::string member = Trim(line.substr(0, line.find(';')));
    if (member.empty()) continue;
    // Cleared before each member, so a flag left by an earlier member or call is not read as this
    // one's failure.
    data.OperationFailed = false;
    TAccountRecord record;
    const bool found = data.ServerGetAccountByAddress(member, record);
    if (data.OperationFailed) break;
    // A member that is missing or is not a user is skipped, and it does not count.
    if (!found || !record.IsUser()) continue;
    // The conversion is given the record's bytes, and that same record is then written back under
    // the member's address.
    data.ServerConvertAccountOptions(1, "", optionsFile, record.Bytes());
    if (data.OperationFailed) break;
    data.ServerPutAccountByAddress(member, record);
    if (data.OperationFailed) break;
    ++written;
  }
  return written;
}
