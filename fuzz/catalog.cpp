// Catalog requests: the input's lines up to its first empty line are the
// request lines of a message to a catalog account, the rest (when there is
// any) its catalog file, in which "%ROOT%" stands for the offered folder.
// The folder holds a file and a sub-folder, and two links that lead out of
// it. Whatever the requests and the catalogs say, a file of a catalog's
// folder is attached only when its real path lies inside that folder (a
// folder written without its place lies in the config folder, never in the
// working folder); only Items lines, written by the administrator, may name
// other files. A reply attaches each file once however its path is written,
// and its body, every byte counted as written, stays within its size limit.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/CatalogItem.h"
#include "delivery/CatalogServer.h"
#include "delivery/GeneratedMessages.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// How many request lines of one input are run.
constexpr std::size_t kFuzzCatalogLines = 64;

// The real path of the longest part of the path that exists, followed by
// the rest as written (a package may name what does not exist).
std::string FuzzCatalogReal(const std::string& path) {
  std::string head = path;
  std::string tail;
  while (!head.empty()) {
    char buffer[PATH_MAX];
    if (::realpath(head.c_str(), buffer) != nullptr) {
      // A way up in the part that does not exist counts as outside.
      if ((tail + "/").find("/../") != std::string::npos) return {};
      return std::string(buffer) + tail;
    }
    const std::size_t cut = head.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return {};
    tail = head.substr(cut) + tail;
    head.erase(cut);
  }
  return {};
}

// The catalog's folder as the server takes it: an absolute one as it is,
// another one in the config folder; empty for a relative one that climbs.
std::string FuzzCatalogFolder(const std::string& path) {
  const std::string folder = Trim(path);
  if (folder.empty() || IsAbsolutePath(folder)) return NativePath(folder);
  std::string component;
  for (const char c : folder + "/") {
    if (c != '/' && c != '\\') {
      component += c;
      continue;
    }
    if (component == "..") return {};
    component.clear();
  }
  const std::string config = ConfigFolder();
  return IsAbsolutePath(config) ? NativePath(config + folder) : std::string();
}

bool FuzzCatalogUnder(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

std::string FuzzCatalogDefault(const std::string& root) {
  TCatalogItem plain;
  plain.Name = "c";
  plain.Path = root;
  plain.PathEnabled = true;
  plain.Recursive = true;
  plain.Items = "item|" + root + "/a.txt\r\n";
  TCatalogItem packed = plain;
  packed.Name = "p";
  packed.Package = true;
  packed.PackageName = "out";
  TCatalogItem locked = plain;
  locked.Name = "l";
  locked.Pass = "pw";
  locked.Recursive = false;
  return CatalogFileText({plain, packed, locked});
}

}  // namespace

CORVANE_FUZZ_TARGET(catalog) {
  const std::string install = fuzz::FreshInstallation();
  fuzz::WriteInstallFile("files/a.txt", "a");
  fuzz::WriteInstallFile("files/sub/b.txt", "b");
  fuzz::WriteInstallFile("outside/secret.txt", "secret");
  const std::string root = install + "files";
  std::error_code ec;
  std::filesystem::create_symlink(install + "outside", root + "/link", ec);
  std::filesystem::create_symlink(install + "outside/secret.txt", root + "/escape.txt", ec);

  const std::string input(fuzz::AsText(data, size));
  std::size_t split = input.find("\n\n");
  const std::string requests = input.substr(0, split);
  std::string xml = split == std::string::npos ? FuzzCatalogDefault(root) : input.substr(split + 2);
  for (std::size_t at = 0; (at = xml.find("%ROOT%", at)) != std::string::npos; at += root.size())
    xml.replace(at, 6, root);
  const std::string catalogFile = fuzz::WriteInstallFile("config/catalog.xml", xml);

  // A limit the input's size chooses, low enough to be reached.
  ServerSettings().SetMaxMailSizeActive(true);
  ServerSettings().SetMaxMailSize(static_cast<std::int32_t>(300 + (size * 131) % 6000));

  TAccountRecord account;
  account.SetU_Type(static_cast<std::uint8_t>(TAccountType::Catalog));
  account.SetCatalogFile(catalogFile);
  account.SetCatalogGet(true);
  account.SetCatalogDir(true);
  account.SetCatalogSendTo(true);
  TCatalogRequest request;
  LoadCatalogRequest(request, account, "files@fuzz.test");
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kFuzzCatalogLines && pos <= requests.size(); ++n) {
    std::size_t end = requests.find('\n', pos);
    if (end == std::string::npos) end = requests.size();
    ParseCatalogCommand(request, requests.substr(pos, end - pos));
    pos = end + 1;
  }

  const std::vector<TCatalogItem> catalogs = ReadCatalogFile(xml);
  for (const TCatalogAttachment& attachment : request.Attachments) {
    bool named = false;
    bool inside = false;
    const std::string real = FuzzCatalogReal(NativePath(attachment.Path));
    for (const TCatalogItem& catalog : catalogs) {
      for (std::size_t at = 0; at < catalog.Items.size();) {
        std::size_t end = catalog.Items.find('\n', at);
        if (end == std::string::npos) end = catalog.Items.size();
        const std::string line = catalog.Items.substr(at, end - at);
        at = end + 1;
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos && Trim(line.substr(bar + 1)) == attachment.Path) named = true;
      }
      if (!catalog.PathEnabled || Trim(catalog.Path).empty()) continue;
      const std::string folder = FuzzCatalogFolder(catalog.Path);
      if (!folder.empty() && FuzzCatalogUnder(real, FuzzCatalogReal(folder))) inside = true;
    }
    CORVANE_FUZZ_CHECK(named || inside);
  }
  // The body as the reply writes it: the text part, each attachment's part,
  // the closing boundary.
  const std::string& boundary = request.Boundary;
  std::uint64_t body = (2 + boundary.size() + 2) + std::string("Content-Type: text/plain\r\n").size() +
                       std::string("Content-Transfer-Encoding: 7bit\r\n\r\n").size() +
                       SMTPDataLines(request.ReplyText).size() + (2 + 2 + boundary.size() + 4);
  if (!request.Attachments.empty()) body += 2;
  for (std::size_t i = 0; i < request.Attachments.size(); ++i) {
    const TCatalogAttachment& attachment = request.Attachments[i];
    const std::int64_t size = FileSizeOf(attachment.Package ? attachment.Built : attachment.Path);
    const std::string& path = attachment.Path;
    const std::size_t cut = path.find_last_of("\\/");
    const std::string name =
        attachment.Package ? attachment.PackageName : cut == std::string::npos ? path : path.substr(cut + 1);
    body += (2 + boundary.size() + 2) +
            std::string("Content-Type: application/octet-stream; name=\"\"\r\n").size() + name.size() +
            std::string("Content-Transfer-Encoding: base64\r\n\r\n").size() +
            CatalogEncodedSize(size < 0 ? 0 : static_cast<std::uint64_t>(size)) + 2;
    const std::string real = FuzzCatalogReal(NativePath(attachment.Path));
    for (std::size_t j = 0; j < i; ++j)
      CORVANE_FUZZ_CHECK(real.empty() || FuzzCatalogReal(NativePath(request.Attachments[j].Path)) != real ||
                         request.Attachments[j].Package != attachment.Package ||
                         request.Attachments[j].PackageName != attachment.PackageName);
  }
  CORVANE_FUZZ_CHECK(body == request.ReplyBytes);
  // Only a limit below the empty reply's own lines is passed, by them alone.
  CORVANE_FUZZ_CHECK(body <= CatalogReplyLimit() ||
                     (request.ReplyText.empty() && request.Attachments.empty()));
  XMLFree(request.Catalogs);
  return 0;
}
