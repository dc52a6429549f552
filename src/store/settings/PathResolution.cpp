/*
 * Turns configured names into concrete paths under the config or mail folders. Separators are
 * converted to backslashes unless the server keeps slash paths. Absolute names pass through, while
 * a relative name with a ".." component gives an empty path. Mailbox paths can also append one
 * folder item, which falls back to "inbox" unless it is a plain relative name.
 */
#include "store/settings/PathResolution.h"

#include <algorithm>

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// In bytes; MailboxPath cuts the item on a UTF-8 boundary to this length.
constexpr std::size_t kFolderItemLength = 63;

// True when the folder item stays inside the mailbox folder it is appended
// to: relative, no drive, no NUL, and no component that climbs or stands
// for the folder itself.
bool StaysInsideMailbox(const std::string& item) {
  if (IsAbsolutePath(item) || item.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  // The `<=` also visits the empty part after a trailing separator. For example "a/../b" yields
  // "a", "..", "b" and is rejected.
  while (start <= item.size()) {
    std::size_t end = item.find_first_of("\\/", start);
    if (end == std::string::npos) end = item.size();
    const std::string part = item.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// True when a relative name holds a ".." component: resolved against its
// root it would climb out of it.
bool ClimbsOut(const std::string& name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Compares the whole part, so "..." or "..x" do not count as climbing; unlike
    // StaysInsideMailbox, "." is accepted.
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void NormalizePathSeparators(std::string& path) {
  if (ServerSettings().SlashPaths()) return;
  std::replace(path.begin(), path.end(), '/', '\\');
}

void ResolveConfigPath(const std::string& name, const std::string& base, std::string& path) {
  path.clear();
  // An empty name gives an empty path.
  if (name.empty()) return;
  std::string normalized = name;
  NormalizePathSeparators(normalized);
  if (IsAbsolutePath(normalized)) {
    path = normalized;
    return;
  }
  // A climbing relative name such as "..\x.cfg" gives an empty path, which callers must handle.
  if (ClimbsOut(normalized)) return;
  // `base`, or the config folder when it is empty, is joined directly to the name with no
  // separator added.
  path = (base.empty() ? ConfigFolder() : base) + normalized;
}

void ResolveFileInFolder(const std::string& folder, const std::string& name, std::string& path) {
  if (IsAbsolutePath(name)) {
    path = name;
    return;
  }
  // An absolute name is returned without separator conversion; a relative one is joined to
  // `folder` and then resolved and checked like any config name.
  ResolveConfigPath(folder + name, std::string(), path);
}

void MailboxPath(const std::string& mailboxFolder, bool addFolder, const std::string& folderName,
                 std::string& path) {
  path.clear();
  std::string folder = mailboxFolder;
  NormalizePathSeparators(folder);
  if (!IsAbsolutePath(folder)) {
    // A climbing relative folder leaves the path empty.
    if (ClimbsOut(folder)) return;
    folder = ServerSettings().MailPath() + folder;
  }
  path = IncludeSlash(folder);
  if (!addFolder) return;
  // Only the text before the first ";" is used, so "sent;x" gives "sent"; an empty, absolute or
  // climbing item becomes "inbox".
  std::string item = GetToken(folderName, 0, ';');
  item.resize(Utf8CutLength(item, kFolderItemLength));
  if (item.empty() || !StaysInsideMailbox(item)) item = "inbox";
  path += item + "\\";
}

void GetLocalServerHost(std::string& host) {
  // The first bound address, or "localhost" when no address is bound.
  host = GetToken(ServerSettings().BindAddresses(), 0, ';');
  if (host.empty()) host = "localhost";
}
