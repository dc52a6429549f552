/*
 * Stores message copies into folders and mirrors each stored copy into the archive tree.
 * CopyToFolder stores the copy and, with the archive on, passes the stored file's name and its
 * folder to ArchiveCopy. ArchiveCopy maps that folder to a place below ArchivePath and writes the
 * file there. When ArchiveDomains is on, IsArchivedDomain decides which domains are mirrored.
 */
#include "delivery/MailArchive.h"

#include <algorithm>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MessageStore.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The part after the last "\" or "/", so "x\y\b.tmp" gives "b.tmp"; a name with neither separator
// is returned whole.
std::string ArchiveFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsArchivedDomain(const std::string& domain) {
  const std::vector<std::string> domains = ArchiveDomainList();
  return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

void ArchiveCopy(const std::string& messageFile, const std::string& folder) {
  const TServerSettings& settings = ServerSettings();
  const std::string archive = settings.ArchivePath();
  const std::string mailRoot = settings.MailPath();
  if (archive.empty() || messageFile.empty()) return;
  std::string target;
  if (!mailRoot.empty() && folder.compare(0, mailRoot.size(), mailRoot) == 0) {
    const std::string rest = folder.substr(mailRoot.size());
    if (settings.ArchiveDomains()) {
      const std::size_t end = rest.find_first_of("\\/");
      if (!IsArchivedDomain(rest.substr(0, end))) return;
    }
    target = archive + rest;
  } else {
    std::string special = archive + "special\\";
    if (special.size() > 248) special.resize(248);
    target = special + (folder.size() > mailRoot.size() ? folder.substr(mailRoot.size()) : std::string());
  }
  target = IncludeSlash(ExpandDateMacros(target));
  const std::string copy = target + ArchiveFileName(messageFile);
  bool ioError = false;
  const std::string bytes = LoadFileToString(messageFile, false, &ioError);
  if (ioError) return;
  // A failed write is tried once more after creating the target folder and its parents.
  if (!SaveStringToFile(bytes, copy)) {
    ForceDirs(target);
    SaveStringToFile(bytes, copy);
  }
}

bool CopyToFolder(const std::string& messageFile, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string stored = StoreMessageCopy(folder, ".tmp", messageFile);
  if (stored.empty()) return false;
  if (ServerSettings().ArchiveActive()) ArchiveCopy(stored, folder);
  return true;
}
