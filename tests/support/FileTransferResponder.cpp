#include "support/FileTransferResponder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/mime/Base64.h"
#include "foundation/FileUnit.h"
#include "store/data/ConfigBackup.h"
#include "store/services/CalendarSettings.h"
#include "store/settings/ServerSettingsStore.h"
#include "foundation/Numbers.h"
#include "pages/monitor/LogQuery.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/TrafficData.h"
#include "store/accounts/SharedFolders.h"
#include "store/accounts/UserGroups.h"
#include "store/services/ServiceNotify.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kFetch = 4117;
constexpr int32_t kStore = 4118;
constexpr size_t kHeaderSize = 260;
constexpr size_t kPathOffset = 4;
constexpr size_t kPathCapacity = 253;
constexpr size_t kDeleteOffset = 258;
constexpr char kVirtualMark = '\x10';
constexpr size_t kMessageHead = 31744;

uint32_t Dword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

std::string Reply(uint32_t status, const std::string& content = {}) {
  std::string reply(4, '\0');
  for (int i = 0; i < 4; ++i) reply[static_cast<size_t>(i)] = static_cast<char>(status >> (8 * i));
  return reply + content;
}

// The sandbox folder as a path without its trailing separator, which would
// otherwise count as one more (empty) element.
fs::path RootOf(const std::string& install) { return fs::path(install).parent_path(); }

bool Inside(const fs::path& candidate, const std::string& install) {
  const fs::path relative = candidate.lexically_relative(RootOf(install));
  return !relative.empty() && *relative.begin() != "..";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The folders root codes resolve against; all native with a trailing "/".
struct TFolders {
  std::string install;  // the sandbox
  std::string config;
  std::string mail;
};

// Where an encoded path points, as the path names it (links not yet
// resolved); nothing when the form itself is refused.
std::optional<fs::path> Lexical(const std::string& encoded, const TFolders& folders) {
  if (encoded.size() < 2 || encoded.find('\0') != std::string::npos) return std::nullopt;
  std::string rest = encoded.substr(1);
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);  // a drive letter names no folder here
  if (rest.empty()) return std::nullopt;
  const bool absolute = rest.front() == '/';
  std::string base;
  switch (encoded[0]) {
    case '0':
      // A relative path is opened from the server's working folder, its
      // install folder.
      if (!absolute) base = folders.install;
      break;
    case '1': base = folders.config; break;
    case '2': base = folders.install; break;
    case '3': base = folders.mail; break;
    default: return std::nullopt;
  }
  if (encoded[0] != '0' && absolute) return std::nullopt;
  for (const std::string& part : Split(rest, '/'))
    if (part == "..") return std::nullopt;
  return fs::path(base + rest).lexically_normal();
}

// The file the path names with every link resolved, when it lies inside the
// sandbox.
std::optional<fs::path> Confined(const std::string& encoded, const TFolders& folders) {
  const std::optional<fs::path> lexical = Lexical(encoded, folders);
  if (!lexical || lexical->filename().empty()) return std::nullopt;
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(*lexical, error);
  if (error || !Inside(resolved, folders.install)) return std::nullopt;
  return resolved;
}

// 0 with the content, or the failure status.
uint32_t ReadConfined(const std::string& encoded, const TFolders& folders, size_t limit, std::string& content) {
  const std::optional<fs::path> file = Confined(encoded, folders);
  if (!file) return FileTransferResponder::kStatusRefused;
  std::error_code error;
  const fs::file_status status = fs::status(*file, error);
  if (status.type() == fs::file_type::not_found) return FileTransferResponder::kStatusMissing;
  if (error || status.type() != fs::file_type::regular) return FileTransferResponder::kStatusFailed;
  const uintmax_t size = fs::file_size(*file, error);
  std::ifstream in(*file, std::ios::binary);
  if (error || !in) return FileTransferResponder::kStatusFailed;
  content.resize(static_cast<size_t>(std::min<uintmax_t>(size, limit)));
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return FileTransferResponder::kStatusFailed;
  content.resize(static_cast<size_t>(in.gcount()));
  return 0;
}

std::string Store(const std::string& encoded, const TFolders& folders, bool remove, const std::string& data) {
  const std::string& install = folders.install;
  if (remove && data.empty()) {
    // The link itself goes, never what it points at: only its folder is resolved.
    const std::optional<fs::path> lexical = Lexical(encoded, folders);
    if (!lexical || lexical->filename().empty()) return Reply(FileTransferResponder::kStatusRefused);
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(lexical->parent_path(), error);
    if (error || !(Inside(folder, install) || folder == RootOf(install)))
      return Reply(FileTransferResponder::kStatusRefused);
    const fs::path target = folder / lexical->filename();
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return Reply(FileTransferResponder::kStatusFailed);
    return Reply(0);
  }
  const std::optional<fs::path> file = Confined(encoded, folders);
  if (!file) return Reply(FileTransferResponder::kStatusRefused);
  std::error_code error;
  fs::create_directories(file->parent_path(), error);
  if (error) return Reply(FileTransferResponder::kStatusFailed);
  // As the server writes what a console stores: a file it creates (a list's
  // members, settings) is the owner's alone; one that exists keeps its mode.
  const bool written = FileSizeOf(file->string()) >= 0 ? SaveStringToFile(data, file->string())
                                                      : SavePrivateStringToFile(data, file->string());
  if (!written) return Reply(FileTransferResponder::kStatusFailed);
  return Reply(0);
}

// The folder a package request names ("config\\certs\\": below the install
// folder), its links resolved, when it lies inside the sandbox.
std::optional<fs::path> PackageFolder(const std::string& text, const TFolders& folders) {
  if (text.empty()) return std::nullopt;  // the whole backup package is not served here
  const std::optional<fs::path> lexical = Lexical("0" + text, folders);
  if (!lexical) return std::nullopt;
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(*lexical, error);
  // An unpacked "..\\" name may reach the folder's parent, so that too must
  // lie inside the sandbox.
  if (error || !Inside(resolved.parent_path(), folders.install)) return std::nullopt;
  return resolved;
}

// A private file for a package on its way, removed when it goes.
class TPackageFile {
 public:
  TPackageFile() {
    std::string pattern = (fs::temp_directory_path() / "transfer-package-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      name_ = pattern;
    }
  }
  ~TPackageFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TPackageFile(const TPackageFile&) = delete;
  TPackageFile& operator=(const TPackageFile&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The whole configuration: a fetch hands out the package the last backup
// request made (none made: a failure); a store restores a package as the
// console restores one locally.
std::string ServeBackupPackage(int32_t command, const std::string& data, const std::string& backupPackage) {
  if (command == kFetch) {
    if (backupPackage.empty()) return Reply(FileTransferResponder::kStatusFailed);
    bool readError = false;
    std::string content = LoadFileToString(backupPackage, false, &readError);
    return readError || content.empty() ? Reply(FileTransferResponder::kStatusFailed) : Reply(0, content);
  }
  const TPackageFile package;
  if (package.Name().empty() || !SaveStringToFile(data, package.Name())) return Reply(FileTransferResponder::kStatusFailed);
  const bool unpacked = UnpackConfigBackup(package.Name());
  FinishConfigRestore();
  return Reply(unpacked ? 0 : FileTransferResponder::kStatusFailed);
}

// A fetch packs the folder (an empty package when there is none yet); a
// store unpacks into it, which the unpacking confines to the folder's parent.
std::string ServePackage(int32_t command, const std::string& text, const std::string& data,
                         const TFolders& folders) {
  const std::optional<fs::path> folder = PackageFolder(text, folders);
  if (!folder) return Reply(FileTransferResponder::kStatusFailed);
  const TPackageFile package;
  if (package.Name().empty()) return Reply(FileTransferResponder::kStatusFailed);
  const std::string target = folder->string() + "/";
  if (command == kFetch) {
    if (!CreateConfigBackup(package.Name(), target)) return Reply(FileTransferResponder::kStatusFailed);
    bool readError = false;
    std::string content = LoadFileToString(package.Name(), false, &readError);
    return readError ? Reply(FileTransferResponder::kStatusFailed) : Reply(0, content);
  }
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error || !SaveStringToFile(data, package.Name()) || !RestoreConfigBackup(package.Name(), target))
    return Reply(FileTransferResponder::kStatusFailed);
  return Reply(0);
}

// The server's side of the challenge queue's "7" and "8" (ChallengeView.h);
// nothing for a malformed request.
std::optional<std::string> ServeChallenge(char selector, const std::string& text, const TChallengeStore& store) {
  if (selector == '7') {
    const size_t last = text.rfind(';');
    int64_t maximum = 0;
    if (text.empty() || text[0] != ';' || last == 0 || !ParseWholeNumber(text.substr(last + 1), maximum) ||
        maximum < 0 || maximum > INT32_MAX)
      return std::nullopt;
    return store.List("", text.substr(1, last - 1), static_cast<int>(maximum));
  }
  const std::vector<std::string> fields = Split(text, ';');
  if (fields.size() < 2 || fields[0].size() != 1) return std::nullopt;
  switch (fields[0][0]) {
    case '2': {
      std::string status, folder;
      if (fields.size() != 3) return std::nullopt;
      return store.Lookup(fields[1], fields[2], status, folder) ? status + ";" + folder : std::string();
    }
    case '0':
      if (fields.size() != 4) return std::nullopt;
      store.Delete(fields[1], fields[2], fields[3]);
      return std::string();
    case '1':
      if (fields.size() != 2) return std::nullopt;
      store.Authorize(fields[1]);
      return std::string();
    case '3':
      if (fields.size() != 2) return std::nullopt;
      return store.MessageFile(fields[1]);
    default: return std::nullopt;
  }
}

std::string AnswerVirtual(int32_t command, const std::string& path, const std::string& data,
                          const TFolders& folders, const TChallengeStore& challenges,
                          const std::string& backupPackage) {
  const char selector = path.size() >= 2 ? path[1] : '\0';
  const std::string text = path.size() > 2 ? path.substr(2) : std::string();
  if (selector == '.' || selector == '2') {
    // The queue's routines on the installation this process loaded.
    const auto content = ServeQueueVirtualFile(selector, text, command == kStore, data);
    return content ? Reply(0, *content) : Reply(FileTransferResponder::kStatusFailed);
  }
  if (selector == '-' && text.empty()) return ServeBackupPackage(command, data, backupPackage);
  if (selector == '-') return ServePackage(command, text, data, folders);
  if (command != kFetch) return Reply(FileTransferResponder::kStatusFailed);
  if (selector == '7' || selector == '8') {
    const auto content = ServeChallenge(selector, text, challenges);
    return content ? Reply(0, *content) : Reply(FileTransferResponder::kStatusFailed);
  }
  switch (selector) {
    case '3': {
      // The group's member lines, nested groups expanded.
      std::vector<std::string> members;
      IsGroupMember(text, &members, "", nullptr, true, false);
      std::string listing;
      for (const std::string& line : members) listing += line + "\r\n";
      return Reply(0, listing);
    }
    case '>': {
      // The address's groups, or one change: address;group;0 adds, 1 removes.
      const std::vector<std::string> fields = Split(data, ';');
      if (fields.size() == 1) return Reply(0, ListMemberGroups(fields[0]));
      if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) return Reply(FileTransferResponder::kStatusFailed);
      if (fields[2] == "0") UpdateGroupMember(fields[0], fields[1], false);
      else if (fields[2] == "1") RemoveGroupMember(fields[0], fields[1]);
      else return Reply(FileTransferResponder::kStatusFailed);
      return Reply(0);
    }
    case '/': {
      std::string head;
      const uint32_t status = ReadConfined(text, folders, kMessageHead, head);
      return Reply(status, status == 0 ? head : std::string());
    }
    case '!': {
      const std::vector<std::string> fields = Split(text, ';');
      if (fields.size() != 2 || fields[0].empty() || fields[0].size() > 3 ||
          fields[0].find_first_not_of("0123456789") != std::string::npos)
        return Reply(FileTransferResponder::kStatusFailed);
      std::string sessions;
      if (!GetServiceSessions(std::stoi(fields[0]), fields[1] == "1", sessions))
        return Reply(FileTransferResponder::kStatusFailed);
      return Reply(0, sessions);
    }
    case '1': {
      // The traffic samples from the daily files of this installation.
      const auto samples = ServeTrafficVirtualFile(text);
      return samples ? Reply(0, *samples) : Reply(FileTransferResponder::kStatusFailed);
    }
    case '(': {
      // The folders of the mailbox that holds the named file, with the
      // public folders, through the store's own listing.
      if (!Confined("0" + text, folders)) return Reply(FileTransferResponder::kStatusRefused);
      return Reply(0, ListMailboxFolders(text, "", true));
    }
    case '=': {
      // The function name and the arguments A, D, C, B.
      const std::vector<std::string> fields = Split(data, ';');
      if (fields.size() != 5) return Reply(FileTransferResponder::kStatusFailed);
      std::string result;
      if (!CallGroupWare(result, Base64Decode(fields[0]), Base64Decode(fields[1]), Base64Decode(fields[4]),
                         Base64Decode(fields[3]), Base64Decode(fields[2])))
        return Reply(FileTransferResponder::kStatusFailed);
      return Reply(0, result);
    }
    case '0': {
      // A day's log excerpt through the same routine local mode calls, on
      // the log configuration of this process.
      const auto request = ParseLogLinesRequest(text);
      if (!request) return Reply(FileTransferResponder::kStatusFailed);
      std::string lines;
      QueryLogFile(request->Kind, request->From, request->To, lines, request->Session, request->Skip,
                   static_cast<double>(request->Day));
      return Reply(0, lines);
    }
    default: return Reply(FileTransferResponder::kStatusFailed);
  }
}

}  // namespace

namespace {

// The folder as a native path with a trailing "/", its links resolved so
// that it compares with the resolved paths of requests.
std::string FolderOf(const std::string& folder) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::path(NativePath(folder)), error);
  if (error) canonical = fs::path(NativePath(folder)).lexically_normal();
  std::string text = canonical.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

FileTransferResponder::FileTransferResponder(const std::string& sandbox, const std::string& configFolder,
                                             const std::string& mailFolder)
    : install_(FolderOf(sandbox)),
      config_(configFolder.empty() ? install_ + "config/" : FolderOf(configFolder)),
      mail_(mailFolder.empty() ? install_ + "mail/" : FolderOf(mailFolder)) {}

std::string FileTransferResponder::Answer(const std::string& request) const {
  if (request.size() < kHeaderSize) return Reply(kStatusFailed);
  const int32_t command = static_cast<int32_t>(Dword(request, 0));
  if (command != kFetch && command != kStore) return Reply(kStatusFailed);
  const size_t length = std::min<size_t>(static_cast<uint8_t>(request[kPathOffset]), kPathCapacity);
  const std::string path = request.substr(kPathOffset + 1, length);
  const bool remove = request[kDeleteOffset] != 0;
  const std::string data = request.substr(kHeaderSize);

  const TFolders folders{install_, config_, mail_};
  if (path.size() >= 2 && path[0] == '0' && path[1] == kVirtualMark)
    return AnswerVirtual(command, path.substr(1), data, folders, *challenges_, backupPackage_);
  if (command == kStore) return Store(path, folders, remove, data);
  std::string content;
  const uint32_t status = ReadConfined(path, folders, SIZE_MAX, content);
  return Reply(status, status == 0 ? content : std::string());
}

int32_t FileTransferResponder::CreateBackupPackage() const {
  if (backupPackage_.empty()) return -1;
  // As the console packs a backup locally: the settings as last stored.
  if (!PackConfigBackup(ServerPath(backupPackage_), ServerSettings(), ResolveCalendarFolder())) return -1;
  std::error_code error;
  const uintmax_t size = fs::file_size(backupPackage_, error);
  return error || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

}  // namespace testsupport
