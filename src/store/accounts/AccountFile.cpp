#include "store/accounts/AccountFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "foundation/FileUnit.h"
#include "foundation/crypto/StoredPassword.h"
#include "foundation/StructureUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr std::size_t kStoredPasswordCapacity = AccountField(TAccountFieldId::Password).capacity;
constexpr std::size_t kAliasesOffset = AccountField(TAccountFieldId::Aliases).offset;
constexpr std::size_t kAliasesCapacity = AccountField(TAccountFieldId::Aliases).capacity;

struct TRedirect {
  bool Active = false;
  std::string Domain;  // lower case
  std::string File;
};
thread_local TRedirect tRedirect;

}  // namespace

TUsersFileRedirect::TUsersFileRedirect(const std::string& domain, const std::string& file) {
  tRedirect = {true, LowerCase(domain), file};
}

TUsersFileRedirect::~TUsersFileRedirect() { tRedirect = {}; }

std::string UsersFileOf(const std::string& domain) {
  if (tRedirect.Active && LowerCase(domain) == tRedirect.Domain) return tRedirect.File;
  const std::string folder = DomainConfigFolder(LowerCase(domain));
  return folder.empty() ? std::string() : folder + std::string(kUsersFileName);
}

// ---- reader ----------------------------------------------------------------

TAccountFileReader::~TAccountFileReader() { Close(); }

bool TAccountFileReader::Open(const std::string& fileName, std::size_t blockRecords) {
  Close();
  block_ = blockRecords < 1 ? 1 : blockRecords;
  if (fileName.empty()) return false;
  const int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  const std::int64_t records = static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(kAccountRecordSize);
  count_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  position_ = -1;
  used_ = held_ = 0;
  failed_ = false;
  return true;
}

void TAccountFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  count_ = 0;
  position_ = -1;
  used_ = held_ = 0;
}

bool TAccountFileReader::Seek(std::int32_t number) {
  if (fd_ < 0 || number < 0) return false;
  const off_t at = static_cast<off_t>(number) * static_cast<off_t>(kAccountRecordSize);
  if (::lseek(fd_, at, SEEK_SET) != at) return false;
  position_ = number - 1;
  used_ = held_ = 0;
  failed_ = false;
  return true;
}

const std::uint8_t* TAccountFileReader::Next() {
  if (fd_ < 0 || failed_) return nullptr;
  if (held_ - used_ < kAccountRecordSize) {
    // Keep a partial record read last time and fill up behind it.
    const std::size_t rest = held_ - used_;
    if (rest > 0) std::memmove(buffer_.get(), buffer_.get() + used_, rest);
    held_ = rest;
    used_ = 0;
    const std::size_t want = block_ * kAccountRecordSize;
    if (capacity_ < want) {
      buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(want);
      capacity_ = want;
    }
    while (held_ < want) {
      const ssize_t n = ::read(fd_, buffer_.get() + held_, want - held_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      if (n <= 0) break;
      held_ += static_cast<std::size_t>(n);
    }
    if (held_ < kAccountRecordSize) return nullptr;
  }
  const std::uint8_t* record = buffer_.get() + used_;
  used_ += kAccountRecordSize;
  ++position_;
  return record;
}

// ---- record codec --------------------------------------------------------

// XorScramble from phase 0 over one whole record, eight bytes at a time:
// the record is a whole number of table rounds, so every 16-byte block meets
// the table from its first byte. The same bytes as XorScramble.
static_assert(kAccountRecordSize % 16 == 0 && ScrambleTable.size() == 16);
// from and to are the same record or two that do not overlap.
void ScrambleRecordInto(const std::uint8_t* from, std::uint8_t* to) {
  std::uint64_t low, high;
  std::memcpy(&low, ScrambleTable.data(), 8);
  std::memcpy(&high, ScrambleTable.data() + 8, 8);
  for (std::size_t at = 0; at < kAccountRecordSize; at += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, from + at, 8);
    std::memcpy(&b, from + at + 8, 8);
    a ^= low;
    b ^= high;
    std::memcpy(to + at, &a, 8);
    std::memcpy(to + at + 8, &b, 8);
  }
}

void ScrambleRecord(std::uint8_t* bytes) { ScrambleRecordInto(bytes, bytes); }

// Every record is scrambled from phase 0 at its first byte, so a field at
// offset k starts at phase k. Only the length byte and the bytes it counts
// are descrambled: scans look at one short field of every record.
std::string_view ScrambledView(const std::uint8_t* raw, std::size_t offset, std::size_t capacity,
                               TFieldBuffer& buffer) {
  RecordImageCheck(capacity <= 255 && offset + capacity + 1 <= kAccountRecordSize);
  constexpr std::size_t kPhases = ScrambleTable.size();
  std::size_t length = static_cast<std::uint8_t>(raw[offset] ^ ScrambleTable[offset % kPhases]);
  if (length > capacity) length = capacity;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = offset + 1 + i;
    buffer[i] = static_cast<char>(raw[at] ^ ScrambleTable[at % kPhases]);
  }
  return std::string_view(buffer.data(), length);
}

std::string ScrambledString(const std::uint8_t* raw, std::size_t offset, std::size_t capacity) {
  TFieldBuffer buffer;
  return std::string(ScrambledView(raw, offset, capacity, buffer));
}

std::uint8_t ScrambledByte(const std::uint8_t* raw, std::size_t offset) {
  RecordImageCheck(offset < kAccountRecordSize);
  return static_cast<std::uint8_t>(raw[offset] ^ ScrambleTable[offset % ScrambleTable.size()]);
}

std::string_view ScrambledAliases(const std::uint8_t* raw, TFieldBuffer& buffer) {
  return ScrambledView(raw, kAliasesOffset, kAliasesCapacity, buffer);
}

void DecodeAccountImage(const std::uint8_t* raw, TAccountRecord& record) {
  // Copied and descrambled in one pass.
  ScrambleRecordInto(raw, record.data());
  if (record.IsUser()) {
    std::string password = record.Password();
    if (CipherAccountPassword(password, false)) record.SetPassword(password);
  }
}

// ---- lazily decoded record ---------------------------------------------------

namespace {

constexpr std::size_t kPasswordFrom = AccountField(TAccountFieldId::Password).offset;
constexpr std::size_t kPasswordTo = AccountField(TAccountFieldId::Password).End();

// The table twice over: the eight key bytes for any phase are one load.
constexpr std::array<std::uint8_t, 2 * ScrambleTable.size()> kDoubledScrambleTable = [] {
  std::array<std::uint8_t, 2 * ScrambleTable.size()> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = ScrambleTable[i % ScrambleTable.size()];
  return table;
}();

// Bytes first..end of a record image into `to`, descrambled, eight at a time.
void DescrambleSpan(const std::uint8_t* image, std::uint8_t* to, std::size_t first, std::size_t end) {
  constexpr std::size_t kPhases = ScrambleTable.size();
  std::size_t at = first;
  for (; at + 8 <= end; at += 8) {
    std::uint64_t bytes, key;
    std::memcpy(&bytes, image + at, 8);
    std::memcpy(&key, kDoubledScrambleTable.data() + at % kPhases, 8);
    bytes ^= key;
    std::memcpy(to + at, &bytes, 8);
  }
  // The last one to seven bytes.
  const std::uint8_t* key = kDoubledScrambleTable.data() + at % kPhases;
  for (std::size_t i = 0; i < end - at && i < 8; ++i) to[at + i] = static_cast<std::uint8_t>(image[at + i] ^ key[i]);
}

}  // namespace

// Bytes from..to of the image into the record, descrambled; once the
// password is deciphered its bytes are left as they are.
void TLazyAccountRecord::Descramble(std::size_t from, std::size_t to) const {
  auto bytes = [this](std::size_t first, std::size_t end) {
    if (first < end) DescrambleSpan(image_, record_.data(), first, end);
  };
  if (passwordDone_ && from < kPasswordTo && to > kPasswordFrom) {
    bytes(from, std::min(to, kPasswordFrom));
    bytes(std::max(from, kPasswordTo), to);
    return;
  }
  bytes(from, to);
}

// The password field as DecodeAccountImage leaves it: deciphered in a user
// record, and then rewritten (its tail zeroed) as the whole decode does.
void TLazyAccountRecord::DecodePassword() const {
  if (passwordDone_) return;
  DecodeField(TAccountFieldId::U_Type);
  Descramble(kPasswordFrom, kPasswordTo);
  passwordDone_ = true;
  if (!record_.IsUser()) return;
  std::string password = record_.Password();
  if (CipherAccountPassword(password, false)) record_.SetPassword(password);
}

void TLazyAccountRecord::DecodeField(TAccountFieldId id) const {
  const std::size_t index = static_cast<std::size_t>(id);
  std::uint64_t& word = decoded_[index / 64];
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if (word & bit) return;
  word |= bit;
  const TAccountField& field = AccountField(id);
  // A field on the password's bytes (the password itself, or a field of
  // another type there) reads them as the whole decode leaves them.
  const bool onPassword = field.offset < kPasswordTo && field.End() > kPasswordFrom;
  if (onPassword) DecodePassword();
  if (field.Kind() == TFieldType::String && field.count == 1 && !onPassword) {
    // A string reads its length byte and the bytes that counts, no more.
    constexpr std::size_t kPhases = ScrambleTable.size();
    const std::size_t length =
        std::min<std::size_t>(image_[field.offset] ^ ScrambleTable[field.offset % kPhases], field.capacity);
    DescrambleSpan(image_, record_.data(), field.offset, field.offset + 1 + length);
    return;
  }
  if (field.Kind() == TFieldType::String && field.count == 1) {
    // A string reads its length byte and the bytes that counts, no more.
    Descramble(field.offset, field.offset + 1);
    const std::size_t length = std::min<std::size_t>(record_.data()[field.offset], field.capacity);
    Descramble(field.offset + 1, field.offset + 1 + length);
    return;
  }
  Descramble(field.offset, field.End());
}

void TLazyAccountRecord::Settle() const {
  if (!image_ || image_ == kept_.data()) return;
  std::memcpy(kept_.data(), image_, kAccountRecordSize);
  image_ = kept_.data();
}

void TLazyAccountRecord::PrefetchAlike(const std::uint8_t* image) const {
  for (std::size_t w = 0; w < decoded_.size(); ++w) {
    for (std::uint64_t bits = decoded_[w]; bits != 0; bits &= bits - 1) {
      const std::size_t index = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      __builtin_prefetch(image + AccountField(static_cast<TAccountFieldId>(index)).offset);
    }
  }
}

TAccountRecord& TLazyAccountRecord::Whole() const {
  if (image_) {
    DecodeAccountImage(image_, record_);
    image_ = nullptr;
  }
  return record_;
}

bool EncodeAccountImage(const TAccountRecord& record, TAccountRecord& image) {
  TAccountRecord copy = record;
  if (copy.IsUser()) {
    std::string password = copy.Password();
    if (!CipherAccountPassword(password, true)) return false;
    copy.SetPassword(password);
  }
  ScrambleRecord(copy.data());
  image = copy;
  return true;
}

bool CipherAccountPassword(std::string& password, bool encipher) {
  if (encipher) {
    if (!ServerSettings().PasswordEncryption() && !IsStoredPassword(password)) return true;
    std::string stored = EncodeStoredPassword(password);
    // A cut stored form would read back as another password.
    if (stored.size() > kStoredPasswordCapacity) return false;
    password = std::move(stored);
    return true;
  }
  if (!IsStoredPassword(password)) return true;
  std::string plain;
  if (!DecodeStoredPassword(password, plain)) return false;
  plain.resize(Utf8CutLength(plain, kStoredPasswordCapacity));
  password = std::move(plain);
  return true;
}
