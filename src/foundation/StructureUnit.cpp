/*
 * Implements the shared helpers declared in StructureUnit.h: the record scrambler, the
 * network-timeout default, the server-title snapshot, the list, SQL and file helpers, and the
 * store of replaceable server texts. The title table sits in a function-local shared_ptr behind a
 * mutex. Writers build a new table and swap the pointer in, so readers keep any snapshot they
 * already copied. The server texts live in a function-local store seeded from ServerTextTable on
 * first use. They are read under a shared lock and replaced under an exclusive one.
 */
#include "foundation/StructureUnit.h"

#include "foundation/FileHandle.h"
#include "foundation/StringUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <mutex>
#include <shared_mutex>

// Starts at 300000 ms, five minutes, until the settings code stores another value.
std::atomic<std::int32_t> NetworkTimeout{300000};

namespace {

// Stand-in for the shared trim: removes every character of code 32 or less
// at both ends.
std::string_view StructureTrimView(std::string_view text) {
  // Bytes are compared unsigned, so UTF-8 bytes of 128 and above are kept and only control
  // characters and the blank are cut.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<std::uint8_t>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<std::uint8_t>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool StructureIsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Stand-in for the shared StrPosEx over the whole haystack: the 1-based
// position of the first hit, 0 when none. With wholeWord a hit must not be
// preceded or followed by an ASCII letter or digit.
std::size_t StrPosEx(std::string_view needle, std::string_view haystack, bool wholeWord) {
  // An empty needle or haystack gives 0, so an empty list item never matches.
  if (needle.empty() || haystack.empty()) return 0;
  std::size_t from = 0;
  while (from + needle.size() <= haystack.size()) {
    const std::size_t hit = haystack.find(needle, from);
    if (hit == std::string_view::npos) return 0;
    const std::size_t after = hit + needle.size();
    if (!wholeWord || ((hit == 0 || !StructureIsAsciiAlnum(haystack[hit - 1])) &&
                       (after == haystack.size() || !StructureIsAsciiAlnum(haystack[after]))))
      return hit + 1;
    // A rejected hit restarts one byte later: needle "ab" in "xab ab" is rejected at 2 (after "x")
    // and then found at 5.
    from = hit + 1;
  }
  return 0;
}

// write may take fewer bytes than asked, so it loops until all are written; EINTR retries, any
// other error returns false.
bool StructureWriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::mutex& TitleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const TServerTitleTable>& TitleSlot() {
  // Starts as an empty table, so ServerTitles never hands out null.
  static std::shared_ptr<const TServerTitleTable> table = std::make_shared<const TServerTitleTable>();
  return table;
}

struct ServerTextStore {
  std::shared_mutex mutex;
  std::array<std::string, ServerTextCount> texts;
  ServerTextStore() {
    // Index i matches ServerTextId i because the enum and the table come from the same macro list
    // in the same order.
    for (std::size_t i = 0; i < ServerTextCount; ++i) texts[i] = std::string(ServerTextTable[i].DefaultText);
  }
};

ServerTextStore& Texts() {
  static ServerTextStore store;
  return store;
}

}  // namespace

void XorScramble(void* buffer, std::size_t length, std::size_t phase) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Reducing phase first keeps the index in range: phase 18 acts as 2, so byte 14 uses entry (14 +
  // 2) % 16 = 0.
  phase %= ScrambleTable.size();
  for (std::size_t i = 0; i < length; ++i) bytes[i] ^= ScrambleTable[(i + phase) % ScrambleTable.size()];
}

std::shared_ptr<const TServerTitleTable> ServerTitles() {
  std::lock_guard lock(TitleMutex());
  // The pointer is copied under the lock; the caller then uses its snapshot without holding it.
  return TitleSlot();
}

void SetServerTitles(TServerTitleTable table) {
  // The table is built before locking, so the lock only guards the swap; the old table is freed
  // when its last holder lets go.
  auto snapshot = std::make_shared<const TServerTitleTable>(std::move(table));
  std::lock_guard lock(TitleMutex());
  TitleSlot() = std::move(snapshot);
}

std::string FirstListItem(std::string_view list) {
  // With no ";" find gives npos, and substr(0, npos) keeps the whole text.
  return std::string(list.substr(0, list.find(';')));
}

bool ListContains(std::string_view list, std::string_view text, bool caseSensitive, char separator, bool wholeWord) {
  std::string listCopy(list), textCopy(text);
  if (!caseSensitive) {
    listCopy = LowerCase(listCopy);
    textCopy = LowerCase(textCopy);
  }
  // Without a separator the whole list, untrimmed, is the needle searched for in the text.
  if (listCopy.find(separator) == std::string::npos) return StrPosEx(listCopy, textCopy, wholeWord) > 0;
  std::string_view rest(listCopy);
  while (!rest.empty()) {
    const std::size_t cut = rest.find(separator);
    const std::string_view item = StructureTrimView(rest.substr(0, cut));
    if (!item.empty() && StrPosEx(item, textCopy, wholeWord) > 0) return true;
    // The last item has no separator after it, so the loop ends once it is checked; a trailing
    // separator empties rest and ends it too.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return false;
}

std::string NormalizeSemicolonList(std::string_view text) {
  const std::string_view trimmed = StructureTrimView(text);
  // Blanks inside items go as well: "a, b ,c" gives "a;b;c".
  if (trimmed.find_first_of(", ") == std::string_view::npos) return std::string(trimmed);
  std::string out;
  out.reserve(trimmed.size());
  for (const char c : trimmed) {
    if (c == ' ') continue;
    out.push_back(c == ',' ? ';' : c);
  }
  return out;
}

std::string QuoteSQL(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    out.push_back(c);
    // "O'Neil" becomes "O''Neil".
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string SpacesToUnderscores(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

bool AppendFileToFile(const std::string& target, const std::string& source) {
  // No O_CREAT: the target must exist.
  TFileHandle out(::open(target.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  if (out.get() < 0) return false;
  TFileHandle in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;

  // Appending a file to itself would read its own new bytes for ever; copy
  // only what it held when we started.
  struct stat inInfo {}, outInfo {};
  // UINT64_MAX means copy until read reports end of file.
  std::uint64_t remaining = UINT64_MAX;
  // Same device and inode mean the same file even under two paths.
  if (::fstat(in.get(), &inInfo) == 0 && ::fstat(out.get(), &outInfo) == 0 && inInfo.st_dev == outInfo.st_dev &&
      inInfo.st_ino == outInfo.st_ino)
    remaining = static_cast<std::uint64_t>(inInfo.st_size);

  std::vector<char> buffer(65536);
  while (remaining > 0) {
    const std::size_t want = remaining < buffer.size() ? static_cast<std::size_t>(remaining) : buffer.size();
    const ssize_t n = ::read(in.get(), buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // On a failed write, the bytes already appended stay in the target.
    if (!StructureWriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) return false;
    remaining -= static_cast<std::uint64_t>(n);
  }
  return true;
}

std::optional<ServerTextId> FindServerText(std::string_view key) {
  const std::string lowered = LowerCase(key);
  for (std::size_t i = 0; i < ServerTextCount; ++i)
    if (LowerCase(ServerTextTable[i].Key) == lowered) return static_cast<ServerTextId>(i);
  return std::nullopt;
}

std::string ServerText(ServerTextId id) {
  const auto index = static_cast<std::size_t>(id);
  assert(index < ServerTextCount);
  ServerTextStore& store = Texts();
  // Readers share the lock and get a copy, which stays valid after the lock is released.
  std::shared_lock lock(store.mutex);
  return store.texts[index];
}

std::string FormatServerText(ServerTextId id, std::initializer_list<FormatArg> args) {
  // ServerText returns a copy, so the lock is not held while FormatText runs.
  return FormatText(ServerText(id), args);
}

void SetServerText(ServerTextId id, std::string text) {
  const auto index = static_cast<std::size_t>(id);
  assert(index < ServerTextCount);
  ServerTextStore& store = Texts();
  std::unique_lock lock(store.mutex);
  store.texts[index] = std::move(text);
}

bool SetServerText(std::string_view key, std::string text) {
  const std::optional<ServerTextId> id = FindServerText(key);
  // An unknown key changes nothing.
  if (!id) return false;
  SetServerText(*id, std::move(text));
  return true;
}
