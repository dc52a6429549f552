#pragma once
// The file layer under the account store: where a domain's "users.cfg" is,
// reading it record by record, the codec of one stored record, and the test
// whether two alias lists share an item. Used by AccountStore, AccountLookup
// and AccountSave; callers outside the store use those instead.
//
// "users.cfg": records of kAccountRecordSize bytes one after another, no
// header; record n starts at n * kAccountRecordSize. Each record is stored
// scrambled (XorScramble from phase 0 over the whole record), and in a user
// record the password may be in the stored form (StoredPassword.h). A
// partial record at the end of the file (a torn append) is not a record.
//
// Threads: a reader belongs to one thread; nothing here locks (writers of
// the file hold global lock 0, readers do not). Nothing here throws.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/accounts/TAccountRecord.h"

inline constexpr std::string_view kUsersFileName = "users.cfg";

// The lower-cased domain name's "users.cfg" under the config folder, as a
// server path; empty when the name cannot be a folder name (empty, "." or
// "..", holding a separator, ":" or a control byte).
std::string UsersFileOf(const std::string& domain);

// While it lives, UsersFileOf(domain) on the thread that made it names
// `file` (a server path) instead, so that a store conversion writes a
// domain's new accounts beside the file the services still read. Other
// threads and other domains are not affected; one at a time per thread.
class TUsersFileRedirect {
 public:
  TUsersFileRedirect(const std::string& domain, const std::string& file);
  ~TUsersFileRedirect();
  TUsersFileRedirect(const TUsersFileRedirect&) = delete;
  TUsersFileRedirect& operator=(const TUsersFileRedirect&) = delete;
};

// Reads whole records of a "users.cfg" front to back, in blocks.
class TAccountFileReader {
 public:
  TAccountFileReader() = default;
  ~TAccountFileReader();
  TAccountFileReader(const TAccountFileReader&) = delete;
  TAccountFileReader& operator=(const TAccountFileReader&) = delete;

  // Records read per system call in a scan: about 512 KiB, few enough
  // calls, and small enough that the block is still in the core's cache
  // when the caller reads its records (a 1 MiB block is not, and a scan
  // that reads a few fields of every record then waits on memory).
  static constexpr std::size_t kScanBlock = 184;

  // Opens the file (a server path) read-only, to be read blockRecords
  // records at a time; false when it cannot be opened or is not a regular
  // file.
  bool Open(const std::string& fileName, std::size_t blockRecords = kScanBlock);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Whole records in the file when it was opened.
  std::int32_t Count() const { return count_; }
  // The next read produces record `number` (0 to Count()).
  bool Seek(std::int32_t number);
  // The next record, still scrambled (kAccountRecordSize bytes, valid until
  // the next call); nullptr at the end of the file or on a read error.
  const std::uint8_t* Next();
  // Number of the record Next produced last; -1 before the first.
  std::int32_t Position() const { return position_; }
  // Whole records Next produces before it reads again. That read reuses
  // the buffer, which ends every record produced before it.
  std::size_t Buffered() const { return (held_ - used_) / kAccountRecordSize; }

 private:
  int fd_ = -1;
  std::int32_t count_ = 0;
  std::int32_t position_ = -1;
  // Not zeroed when made: only bytes read into it are produced.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;  // bytes of buffer_
  std::size_t block_ = kScanBlock;
  std::size_t used_ = 0;  // bytes of buffer_ already produced
  std::size_t held_ = 0;  // bytes in buffer_
  bool failed_ = false;
};

// Single fields of a still scrambled record, descrambled: the string[N] at
// offset (as a view into the caller's buffer, or as a copy), the byte at
// offset, and the Aliases field.
using TFieldBuffer = std::array<char, 256>;
std::string_view ScrambledView(const std::uint8_t* raw, std::size_t offset, std::size_t capacity,
                               TFieldBuffer& buffer);
std::string ScrambledString(const std::uint8_t* raw, std::size_t offset, std::size_t capacity);
std::uint8_t ScrambledByte(const std::uint8_t* raw, std::size_t offset);
std::string_view ScrambledAliases(const std::uint8_t* raw, TFieldBuffer& buffer);
// XorScramble from phase 0 over one whole record (kAccountRecordSize bytes).
void ScrambleRecord(std::uint8_t* bytes);
// The record from a stored image: descrambled, and a user's password
// deciphered.
void DecodeAccountImage(const std::uint8_t* raw, TAccountRecord& record);
// The stored image of a record: a user's password enciphered (when the
// settings ask for it, or when it would read as the enciphered form), then
// scrambled. False (image unset) when the password cannot be stored.
bool EncodeAccountImage(const TAccountRecord& record, TAccountRecord& image);

// A record decoded as it is read, for enumerations, which read a few
// fields of every record: a field is descrambled in place the first time it
// is read, and a user's password is deciphered only when it (or a field on
// its bytes) is read. Reading the record whole (as a TAccountRecord,
// Bytes(), data()) or writing any field decodes it whole first, exactly as
// DecodeAccountImage does; from then on it is a plain record. Every read
// gives what DecodeAccountImage would give, of the image as it was when
// SetImage or Settle last took it.
//
// SetImage starts on a stored image, which must stay unchanged until the
// next SetImage, an assignment or Settle (which copies the image into the
// record, so the rest is still decoded only when read: the owner calls it
// before the image's buffer is reused or freed). Assigning a TAccountRecord
// makes that the decoded record. A default one reads as a zeroed record.
// Reads change only the decoding state, so a const one is not for two
// threads at once.
class TLazyAccountRecord {
 public:
  TLazyAccountRecord() = default;
  TLazyAccountRecord(const TLazyAccountRecord&) = delete;
  TLazyAccountRecord& operator=(const TLazyAccountRecord&) = delete;
  TLazyAccountRecord& operator=(const TAccountRecord& record) {
    record_ = record;
    image_ = nullptr;
    return *this;
  }

  void SetImage(const std::uint8_t* image) {
    image_ = image;
    decoded_ = {};
    passwordDone_ = false;
  }
  void Settle() const;
  // Asks the processor to fetch, from the image of a record read next, the
  // fields read of this one so far: a scan reads the same few fields of
  // every record, and they are then in the cache when it gets there.
  void PrefetchAlike(const std::uint8_t* image) const;

  operator const TAccountRecord&() const { return Whole(); }
  operator TAccountRecord&() { return Whole(); }
  const TAccountRecord& Record() const { return Whole(); }
  TAccountRecord& Record() { return Whole(); }
  const std::array<std::uint8_t, kAccountRecordSize>& Bytes() const { return Whole().Bytes(); }
  std::array<std::uint8_t, kAccountRecordSize>& Bytes() { return Whole().Bytes(); }
  const std::uint8_t* data() const { return Whole().data(); }
  std::uint8_t* data() { return Whole().data(); }

#define ACCOUNT_FIELD(name, types, row)                                                                    \
  TAccountRecord::FieldGet<TAccountFieldId::name> name(std::size_t element = 0) const {                     \
    return Field(TAccountFieldId::name).name(element);                                                      \
  }                                                                                                         \
  void Set##name(TAccountRecord::FieldSet<TAccountFieldId::name> value) { Whole().Set##name(value); }        \
  void Set##name(std::size_t element, TAccountRecord::FieldSet<TAccountFieldId::name> value) {              \
    Whole().Set##name(element, value);                                                                      \
  }
#include "foundation/AccountRecordFields.inc"
#undef ACCOUNT_FIELD

  // The text of string field `id` (element `element`) as a view into this
  // record, without a copy: what the field's accessor returns, valid until
  // the record next changes (SetImage, an assignment, a write; for the
  // cursor's record, the next NextAccount). For scans that test a few
  // texts of every record.
  std::string_view Text(TAccountFieldId id, std::size_t element = 0) const {
    const TAccountField& field = AccountField(id);
    RecordImageCheck(field.Kind() == TFieldType::String && element < field.count);
    const std::uint8_t* at = Field(id).data() + field.offset + element * field.ElementSize();
    return std::string_view(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], field.capacity));
  }

  TAccountType AccountType() const { return static_cast<TAccountType>(U_Type()); }
  bool IsUser() const { return U_Type() == static_cast<std::uint8_t>(TAccountType::User); }
  std::string PrimaryAlias() const { return Field(TAccountFieldId::Aliases).PrimaryAlias(); }

 private:
  static constexpr std::size_t kFieldWords = (static_cast<std::size_t>(TAccountFieldId::Count) + 63) / 64;

  // The record with field `id` decoded.
  const TAccountRecord& Field(TAccountFieldId id) const {
    const auto index = static_cast<std::size_t>(id);
    if (image_ && (decoded_[index / 64] >> (index % 64) & 1) == 0) DecodeField(id);
    return record_;
  }
  void DecodeField(TAccountFieldId id) const;
  void DecodePassword() const;
  void Descramble(std::size_t from, std::size_t to) const;
  TAccountRecord& Whole() const;

  mutable TAccountRecord record_;
  mutable const std::uint8_t* image_ = nullptr;  // null: record_ is decoded whole
  // The image Settle kept, while image_ points at it.
  mutable std::array<std::uint8_t, kAccountRecordSize> kept_{};
  mutable std::array<std::uint64_t, kFieldWords> decoded_{};
  mutable bool passwordDone_ = false;
};

// Enciphers (encipher set) or deciphers a password field in place.
// Enciphering: when PasswordEncryption is on, or when the plain password
// would read as the enciphered form; false (field unchanged) when the
// enciphered form does not fit the field's 127 characters. Deciphering: a
// field longer than two characters that begins with "~#" becomes its plain
// password (cut to 127 bytes); any other field is plain already. False only
// on a cipher failure, which leaves the field unchanged.
bool CipherAccountPassword(std::string& password, bool encipher);
