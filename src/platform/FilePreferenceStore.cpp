#include "platform/FilePreferenceStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/mime/Base64.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "platform/SystemUsers.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kHex[] = "0123456789ABCDEF";

// ---- text encoding ---------------------------------------------------------

void AppendHexEscape(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// Escapes a text or (with `isName`) a value name for one line of the file.
std::string Escape(std::string_view text, bool isName) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127) {
      AppendHexEscape(out, c);
    } else if (isName && c == '=') {
      out += "\\=";
    } else if (isName && i == 0 && (c == '[' || c == '#' || c == ';')) {
      // A name that starts like a key line or a comment would be read as one.
      AppendHexEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes from `pos` up to the end of `text`, or (with `stopAtEquals`) up to
// the first unescaped "=", leaving `pos` on it. nullopt for a bad escape or a
// raw control character.
std::optional<std::string> Unescape(std::string_view text, std::size_t& pos, bool stopAtEquals) {
  std::string out;
  while (pos < text.size()) {
    const char c = text[pos];
    if (stopAtEquals && c == '=') return out;
    if (static_cast<unsigned char>(c) < 32) return std::nullopt;
    if (c != '\\') {
      out += c;
      ++pos;
      continue;
    }
    if (pos + 1 >= text.size()) return std::nullopt;
    const char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case '\\': out += '\\'; break;
      case '=': out += '='; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (pos + 2 > text.size()) return std::nullopt;
        const int hi = HexDigit(text[pos]);
        const int lo = HexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (stopAtEquals) return std::nullopt;  // a value line needs its "="
  return out;
}

// Base64Decode skips what it does not know; the file must hold clean Base64.
std::optional<std::string> DecodeStrictBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (std::size_t i = 0; i + pad < text.size(); ++i) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/';
    if (!ok) return std::nullopt;
  }
  return Base64Decode(text);
}

std::optional<TPrefValue> DecodeValue(std::string_view kind, std::string_view data) {
  if (kind == "string") {
    std::size_t pos = 0;
    auto text = Unescape(data, pos, false);
    if (!text) return std::nullopt;
    return TPrefValue::Text(*text);
  }
  if (kind == "integer") {
    std::int64_t number = 0;
    auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number);
    if (data.empty() || ec != std::errc() || end != data.data() + data.size()) return std::nullopt;
    return TPrefValue::Integer(number);
  }
  if (kind == "boolean") {
    if (data == "true") return TPrefValue::Flag(true);
    if (data == "false") return TPrefValue::Flag(false);
    return std::nullopt;
  }
  if (kind == "binary") {
    auto bytes = DecodeStrictBase64(data);
    if (!bytes) return std::nullopt;
    return TPrefValue::Bytes(*bytes);
  }
  return std::nullopt;
}

void FormatNode(const TPrefNode& node, const std::string& path, std::string& out) {
  // The root gets a key line only when it holds values; every other key gets
  // one so that keys without values survive.
  if (!path.empty() || !node.Values.empty()) {
    out += '[';
    out += path.empty() ? std::string("\\") : path;
    out += ']';
    out += kLineEnd;
  }
  for (const auto& [name, value] : node.Values) {
    out += Escape(name, true);
    out += '=';
    switch (value.Kind) {
      case TPrefKind::String:
        out += "string:";
        out += Escape(value.Data, false);
        break;
      case TPrefKind::Integer:
        out += "integer:";
        out += std::to_string(value.Number);
        break;
      case TPrefKind::Boolean:
        out += value.Number != 0 ? "boolean:true" : "boolean:false";
        break;
      case TPrefKind::Binary:
        out += "binary:";
        out += Base64Encode(value.Data);
        break;
    }
    out += kLineEnd;
  }
  for (const auto& child : node.Children) FormatNode(*child, path + "\\" + child->Name, out);
}

// ---- files -----------------------------------------------------------------

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates each missing folder of `folder` with mode 0700; folders that exist
// keep their modes.
bool MakePrivateFolders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    const std::string prefix = folder.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DefaultPreferenceFile() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/corvane/preferences.ini";
}

std::string FormatPreferenceText(const TPrefNode& root) {
  std::string out = "# Corvane preferences";
  out += kLineEnd;
  FormatNode(root, "", out);
  return out;
}

std::unique_ptr<TPrefNode> ParsePreferenceText(std::string_view text, bool* clean) {
  auto root = std::make_unique<TPrefNode>();
  if (clean) *clean = true;
  auto skip = [&] {
    if (clean) *clean = false;
  };
  TPrefNode* current = nullptr;
  for (const std::string& lineText : SplitLines(text)) {
    const std::string_view line = lineText;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;

    if (line[0] == '[') {
      auto parts = line.size() >= 2 && line.back() == ']' ? SplitPrefPath(line.substr(1, line.size() - 2))
                                                          : std::nullopt;
      if (!parts) {
        // The values under a key line that cannot be read belong to no
        // known key: they are skipped with it.
        skip();
        current = nullptr;
        continue;
      }
      current = &root->MakePath(*parts);
      continue;
    }

    if (!current) {  // a value needs its key line first
      skip();
      continue;
    }
    std::size_t pos = 0;
    auto name = Unescape(line, pos, true);
    const std::string_view rest = name ? line.substr(pos + 1) : std::string_view();
    const std::size_t colon = rest.find(':');
    auto value = name && colon != std::string_view::npos ? DecodeValue(rest.substr(0, colon), rest.substr(colon + 1))
                                                         : std::nullopt;
    if (!value) {
      skip();
      continue;
    }
    bool replaced = false;
    for (auto& [existing, stored] : current->Values) {
      if (PrefNamesEqual(existing, *name)) {
        stored = std::move(*value);
        replaced = true;
        break;
      }
    }
    if (!replaced) current->Values.emplace_back(std::move(*name), std::move(*value));
  }
  return root;
}

FilePreferenceStore::FilePreferenceStore(std::string fileName) : fileName_(std::move(fileName)) { Load(); }

FilePreferenceStore::Stamp FilePreferenceStore::CurrentStamp() const {
  Stamp stamp;
  struct stat st;
  if (fileName_.empty() || ::stat(fileName_.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  stamp.inode = st.st_ino;
  return stamp;
}

void FilePreferenceStore::Load() {
  corrupt_ = false;
  loaded_ = CurrentStamp();
  ReplaceTree(std::make_unique<TPrefNode>());
  if (!loaded_->exists) return;

  Fd fd(::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPreferenceFileSize) {
    corrupt_ = true;
    return;
  }
  // The stamp of what is actually read, so a change made between the first
  // look and the open is noticed by the next Refresh.
  loaded_->size = st.st_size;
  loaded_->mtimeSec = st.st_mtim.tv_sec;
  loaded_->mtimeNsec = st.st_mtim.tv_nsec;
  loaded_->inode = st.st_ino;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != text.size()) {
    corrupt_ = true;
    return;
  }
  bool clean = true;
  ReplaceTree(ParsePreferenceText(text, &clean));
  corrupt_ = !clean;
}

void FilePreferenceStore::Refresh() {
  if (loaded_ && *loaded_ == CurrentStamp()) return;
  Load();
}

bool FilePreferenceStore::KeepCorruptCopy() {
  // The copy holds the same secrets as the file: created 0600 under a name
  // of its own, so no earlier copy is overwritten.
  std::string copy = fileName_ + ".unread-XXXXXX";
  Fd out(::mkstemp(copy.data()));
  if (out.get() < 0) return false;
  Fd in(::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  bool ok = in.get() >= 0 && ::fstat(in.get(), &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  ok = ok && ::fsync(out.get()) == 0;
  if (!ok) ::unlink(copy.c_str());
  return ok;
}

bool FilePreferenceStore::Commit() {
  // The folder is made private first; the file itself is created 0600 before
  // anything is written into it and then replaced atomically.
  if (fileName_.empty() || !MakePrivateFolders(ParentFolder(fileName_))) return false;
  // What could not be read may be the only copy of a key or a saved
  // connection: it is kept beside the file before the file is replaced, and
  // the file is not replaced when it cannot be kept.
  if (corrupt_ && CurrentStamp().exists && !KeepCorruptCopy()) return false;
  if (!SavePrivateStringToFile(FormatPreferenceText(Root()), fileName_)) return false;
  corrupt_ = false;
  loaded_ = CurrentStamp();
  return true;
}
