/*
 * Reads a users file as a sequence of fixed-size account records, translates between the scrambled
 * on-disk image and a decoded TAccountRecord, and compares semicolon-separated alias lists.
 * TAccountFileReader is used as Open, then any mix of Seek and Next, then Close (the destructor
 * closes too); Next hands out pointers into a block buffer that each refill overwrites.
 * DecodeAccountImage and EncodeAccountImage are inverses: XorScramble runs from phase 0 over the
 * whole record, and only user records get their password ciphered. The Scrambled* helpers
 * unscramble a single field straight from a raw image without decoding the rest.
 */
#include "store/AccountFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileUnit.h"
#include "foundation/StoredPassword.h"
#include "foundation/StructureUnit.h"
#include "store/AccountStore.h"
#include "store/DomainList.h"
#include "store/ServerSettingsStore.h"

namespace {

// Records read per system call.
constexpr std::size_t kRecordsPerBlock = 64;

// Aliases offset and capacity come from the layout table at compile time, so ScrambledAliases can
// read that one field from a raw image.
constexpr std::size_t kAliasesOffset = AccountField(TAccountFieldId::Aliases).offset;
constexpr std::size_t kAliasesCapacity = AccountField(TAccountFieldId::Aliases).capacity;

// Bytes 0 to 32 count as blank: every control character and the space.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds only ASCII A to Z, so bytes above 127 must match exactly; "Bob" equals "bOB", while "Bob "
// fails at once on length.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string LowerCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// The domain is lowered before the folder lookup, so "Example.COM" and "example.com" give one
// file; when no folder is found the empty result is refused by Open.
std::string UsersFileOf(const std::string& domain) {
  const std::string folder = DomainConfigFolder(LowerCaseText(domain));
  return folder.empty() ? std::string() : folder + std::string(kUsersFileName);
}

// ---- reader ----------------------------------------------------------------

TAccountFileReader::~TAccountFileReader() { Close(); }

// O_NONBLOCK keeps the open from hanging on a FIFO before the regular-file check rejects it; any
// earlier file is closed first.
bool TAccountFileReader::Open(const std::string& fileName) {
  Close();
  if (fileName.empty()) return false;
  const int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Only whole records count: a 5,700-byte file gives 5700 / 2848 = 2, and its last 4 bytes are
  // never returned; the count is clamped to INT32_MAX.
  const std::int64_t records = static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(kAccountRecordSize);
  count_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  position_ = -1;
  buffer_.resize(kRecordsPerBlock * kAccountRecordSize);
  used_ = held_ = 0;
  failed_ = false;
  return true;
}

// failed_ is left as it is here; Open and Seek are what clear it.
void TAccountFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  count_ = 0;
  position_ = -1;
  used_ = held_ = 0;
}

// Buffered bytes belong to the old offset, so they are dropped; position_ is set one lower so the
// next Next makes it equal to number. Seeking past the end succeeds, and Next then returns
// nullptr.
bool TAccountFileReader::Seek(std::int32_t number) {
  if (fd_ < 0 || number < 0) return false;
  const off_t at = static_cast<off_t>(number) * static_cast<off_t>(kAccountRecordSize);
  if (::lseek(fd_, at, SEEK_SET) != at) return false;
  position_ = number - 1;
  used_ = held_ = 0;
  failed_ = false;
  return true;
}

// The returned pointer stays valid only until the next Next, Seek, Open or Close, because a refill
// moves and overwrites the buffer.
const std::uint8_t* TAccountFileReader::Next() {
  if (fd_ < 0 || failed_) return nullptr;
  if (held_ - used_ < kAccountRecordSize) {
    // Keep a partial record read last time and fill up behind it.
    const std::size_t rest = held_ - used_;
    // memmove, since the leftover bytes and the buffer start may overlap.
    if (rest > 0) std::memmove(buffer_.data(), buffer_.data() + used_, rest);
    held_ = rest;
    used_ = 0;
    while (held_ < buffer_.size()) {
      const ssize_t n = ::read(fd_, buffer_.data() + held_, buffer_.size() - held_);
      // An interrupted read is retried; any other error sets failed_, so every later Next returns
      // nullptr until Seek or Open.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      if (n <= 0) break;
      held_ += static_cast<std::size_t>(n);
    }
    // A trailing partial record is never returned.
    if (held_ < kAccountRecordSize) return nullptr;
  }
  const std::uint8_t* record = buffer_.data() + used_;
  used_ += kAccountRecordSize;
  ++position_;
  return record;
}

// ---- record codec --------------------------------------------------------

// Every record is scrambled from phase 0 at its first byte, so a field at
// offset k starts at phase k.
std::string ScrambledString(const std::uint8_t* raw, std::size_t offset, std::size_t capacity) {
  std::uint8_t field[256];
  // Capacity is checked against 255 so the length byte plus text fits the 256-byte field buffer,
  // and the copy must stay inside the record.
  RecordImageCheck(capacity <= 255 && offset + capacity + 1 <= kAccountRecordSize);
  std::memcpy(field, raw + offset, capacity + 1);
  XorScramble(field, capacity + 1, offset % ScrambleTable.size());
  // A stored length larger than the capacity is clamped: capacity 30 with length byte 200 gives 30
  // characters.
  const std::size_t length = field[0] < capacity ? field[0] : capacity;
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

std::uint8_t ScrambledByte(const std::uint8_t* raw, std::size_t offset) {
  RecordImageCheck(offset < kAccountRecordSize);
  return static_cast<std::uint8_t>(raw[offset] ^ ScrambleTable[offset % ScrambleTable.size()]);
}

std::string ScrambledAliases(const std::uint8_t* raw) { return ScrambledString(raw, kAliasesOffset, kAliasesCapacity); }

// If deciphering the password fails, the record keeps the password as it was stored.
void DecodeAccountImage(const std::uint8_t* raw, TAccountRecord& record) {
  std::memcpy(record.data(), raw, kAccountRecordSize);
  XorScramble(record.data(), kAccountRecordSize, 0);
  if (record.IsUser()) {
    std::string password = record.Password();
    if (CipherAccountPassword(password, false)) record.SetPassword(password);
  }
}

// Works on a copy, so record is unchanged; when ciphering fails it returns false and image is left
// untouched.
bool EncodeAccountImage(const TAccountRecord& record, TAccountRecord& image) {
  TAccountRecord copy = record;
  if (copy.IsUser()) {
    std::string password = copy.Password();
    if (!CipherAccountPassword(password, true)) return false;
    copy.SetPassword(password);
  }
  XorScramble(copy.data(), kAccountRecordSize, 0);
  image = copy;
  return true;
}

// ---- alias lists -----------------------------------------------------------

TAliasMatcher::TAliasMatcher(std::string_view first) {
  // Splits on ';', trims each item and drops empty ones: "a; ;b;" gives {"a", "b"}.
  while (true) {
    const std::size_t semicolon = first.find(';');
    const std::string_view item = TrimmedView(first.substr(0, semicolon));
    if (!item.empty()) items_.emplace_back(item);
    if (semicolon == std::string_view::npos) break;
    first.remove_prefix(semicolon + 1);
  }
}

// True when any item of second equals any item of the first list, ignoring ASCII case; an empty
// first list never matches.
bool TAliasMatcher::Matches(std::string_view second) const {
  if (items_.empty()) return false;
  while (true) {
    const std::size_t semicolon = second.find(';');
    const std::string_view item = TrimmedView(second.substr(0, semicolon));
    if (!item.empty())
      for (const std::string& mine : items_)
        if (EqualNoCase(mine, item)) return true;
    if (semicolon == std::string_view::npos) return false;
    second.remove_prefix(semicolon + 1);
  }
}

bool AliasListsMatch(std::string_view first, std::string_view second) { return TAliasMatcher(first).Matches(second); }
