#pragma once
// The record-layout kit: one way to declare a fixed-size byte record
// (RecordImage.h) as a table of fields, from which its accessors, its checks
// and its tests all derive.
//
// Recipe for a new record:
//   1. List its fields in record order as an X-macro over two macros: X
//      for a field (its name and its row, built with the builders below;
//      offsets in bytes from the record's start, string capacities as the
//      format gives them) and R for a reserved stretch (offset, size):
//        #define MY_RECORD_FIELDS(X, R)  X(Name, Str(0, 63))  X(Count, I32(64))  R(68, 4)
//      (one row per line in a real table, each line ending in a backslash).
//   2. Make the table and the ids from it, and pin the layout:
//        namespace MyRecordLayout {
//        CORVANE_USE_RECORD_BUILDERS;
//        inline constexpr TRecordField kFields[] = {MY_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
//        static_assert(FieldsTileRecord(kFields, 72));
//        static_assert(FieldRowsWellFormed(kFields));
//        }
//        enum class TMyFieldId : std::uint16_t { MY_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };
//      A variant record (one byte read differently per variant) marks each
//      row with the variants that use it (.In(mask)) and checks
//      FieldsFitVariants instead: per variant no byte is shared and gaps are
//      allowed.
//   3. Derive the record from TTableRecord and generate the accessors:
//        class TMyRecord : public TTableRecord<72, MyRecordLayout::kFields, TMyFieldId> {
//         public:
//          MY_RECORD_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
//        };
//      Name() reads a field and SetName(value) writes it; an array field
//      (.Count(n)) takes the element index first: Name(i), SetName(i, value).
//   4. Write one table test: the rows' names, offsets and sizes against the
//      format, and a round trip through the accessors.
//   A record with kinds of its own (composite values such as the settings'
//   access lists) declares its own type enum whose first members carry the
//   kit's values (KitFieldType maps them back) and whose own kinds start at
//   kFirstOwnFieldKind; its row type derives from TFieldColumns.
//
// Reading and writing follow RecordImage: integers little-endian, a flag
// read as non-zero and written 0 or 1, a date a double of days from 30
// December 1899, string[N] a length byte and N bytes, clamped on read and
// cut on a UTF-8 boundary on write. A secret string (and one marked
// ClearsTail) zeroes the bytes after its new length when written. Reserved rows have no accessors; their bytes
// keep what they hold.
//
// Everything here is constexpr data or inline templates; an element index
// outside a field stops the program like any access outside the record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/RecordImage.h"

// The kinds of value a record holds.
enum class TFieldType : std::uint8_t {
  Reserved,  // bytes nothing reads or writes
  Flag,      // byte: read true when not 0, written 0 or 1
  Byte,      // unsigned byte
  Int8,      // signed byte (an item index, -1 none)
  Char,      // one character
  UInt16,    // unsigned 16-bit
  Int32,     // signed 32-bit
  UInt32,    // unsigned 32-bit
  UInt64,    // unsigned 64-bit
  Date,      // double, days from 30 December 1899
  String,    // string[N]: length byte and N bytes
  Record,    // a nested record or opaque stretch of the row's size
};

// A record's own kinds take values from here on, so that they never meet
// the kit's.
inline constexpr std::uint8_t kFirstOwnFieldKind = 64;

// The kit's kind of a value of a record's own type enum (the identity for
// TFieldType); a kind of the record's own maps to Record.
template <class Type>
constexpr TFieldType KitFieldType(Type type) {
  const auto value = static_cast<std::uint8_t>(type);
  return value >= kFirstOwnFieldKind ? TFieldType::Record : static_cast<TFieldType>(value);
}

// Width of one value of a kind; `capacity` is N for a string. Reserved and
// Record take their width from the row.
constexpr std::size_t FieldTypeSize(TFieldType type, std::size_t capacity = 0) {
  switch (type) {
    case TFieldType::Flag:
    case TFieldType::Byte:
    case TFieldType::Int8:
    case TFieldType::Char: return 1;
    case TFieldType::UInt16: return 2;
    case TFieldType::Int32:
    case TFieldType::UInt32: return 4;
    case TFieldType::UInt64:
    case TFieldType::Date: return 8;
    case TFieldType::String: return capacity + 1;
    case TFieldType::Reserved:
    case TFieldType::Record: return 0;
  }
  return 0;
}

// The columns every row has, and the builders that add to them. `Row` is the
// row type itself (so that a builder returns the record's own row type) and
// `Type` its type enum.
template <class Row, class Type = TFieldType>
struct TFieldColumns {
  std::string_view name;       // accessor name; empty for reserved stretches
  std::uint32_t offset = 0;
  std::uint32_t size = 0;      // whole field, all elements
  Type type = Type::Reserved;
  std::uint16_t count = 1;     // elements of an array field
  std::uint8_t capacity = 0;   // N of string[N] elements
  std::uint8_t variants = 0;   // variant records: bits of the variants that use the row
  bool secret = false;         // never logged or shown
  bool clearTail = false;      // writing a string zeroes the bytes after its new length

  constexpr std::size_t ElementSize() const { return size / (count == 0 ? 1 : count); }
  constexpr std::size_t End() const { return static_cast<std::size_t>(offset) + size; }
  constexpr TFieldType Kind() const { return KitFieldType(type); }

  constexpr Row Named(std::string_view n) const {
    Row f = Self();
    f.name = n;
    return f;
  }
  constexpr Row Count(std::uint16_t n) const {
    Row f = Self();
    f.size = static_cast<std::uint32_t>(size * n);
    f.count = n;
    return f;
  }
  constexpr Row In(std::uint8_t variantBits) const {
    Row f = Self();
    f.variants = variantBits;
    return f;
  }
  // A secret also clears its tail, so that a shorter new secret leaves
  // nothing of the old one behind.
  constexpr Row Secret() const {
    Row f = Self();
    f.secret = true;
    f.clearTail = true;
    return f;
  }
  constexpr Row ClearsTail() const {
    Row f = Self();
    f.clearTail = true;
    return f;
  }

 private:
  constexpr const Row& Self() const { return static_cast<const Row&>(*this); }
};

// The row of a record that needs no columns of its own.
struct TRecordField : TFieldColumns<TRecordField> {};

// Row builders: the kind and offset of one field.
namespace RecordLayout {

template <class Row = TRecordField>
constexpr Row Typed(std::uint32_t offset, TFieldType type, std::uint8_t capacity = 0) {
  Row f{};
  f.offset = offset;
  f.type = static_cast<decltype(f.type)>(type);
  f.capacity = capacity;
  f.size = static_cast<std::uint32_t>(FieldTypeSize(type, capacity));
  return f;
}
template <class Row = TRecordField>
constexpr Row Flag(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Flag); }
template <class Row = TRecordField>
constexpr Row Byte(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Byte); }
template <class Row = TRecordField>
constexpr Row Int8(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Int8); }
template <class Row = TRecordField>
constexpr Row Char(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Char); }
template <class Row = TRecordField>
constexpr Row U16(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::UInt16); }
template <class Row = TRecordField>
constexpr Row I32(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Int32); }
template <class Row = TRecordField>
constexpr Row U32(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::UInt32); }
template <class Row = TRecordField>
constexpr Row U64(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::UInt64); }
template <class Row = TRecordField>
constexpr Row Date(std::uint32_t offset) { return Typed<Row>(offset, TFieldType::Date); }
template <class Row = TRecordField>
constexpr Row Str(std::uint32_t offset, std::uint8_t capacity) {
  return Typed<Row>(offset, TFieldType::String, capacity);
}
// A nested record or an opaque stretch of `size` bytes that has a name.
template <class Row = TRecordField>
constexpr Row Record(std::uint32_t offset, std::uint32_t size) {
  Row f = Typed<Row>(offset, TFieldType::Record);
  f.size = size;
  return f;
}
template <class Row = TRecordField>
constexpr Row Reserved(std::uint32_t offset, std::uint32_t size) {
  Row f{};
  f.offset = offset;
  f.size = size;
  return f;
}

}  // namespace RecordLayout

// Brings the builders into a layout namespace. Declarations rather than a
// using-directive, so that they hide global names such as zlib's `Byte`.
#define CORVANE_USE_RECORD_BUILDERS                                                                        \
  using RecordLayout::Flag, RecordLayout::Byte, RecordLayout::Int8, RecordLayout::Char, RecordLayout::U16, \
      RecordLayout::I32, RecordLayout::U32, RecordLayout::U64, RecordLayout::Date, RecordLayout::Str,     \
      RecordLayout::Record, RecordLayout::Reserved

// X-macro helpers: a row of the table, an id, and the accessors of a row;
// the reserved forms take (offset, size) and give a row without a name, the
// id Reserved<offset> and no accessors.
#define CORVANE_RECORD_ROW(name, row) (row).Named(#name),
#define CORVANE_RESERVED_ROW(offset, size) RecordLayout::Reserved(offset, size),
#define CORVANE_RECORD_ID(name, row) name,
#define CORVANE_RESERVED_ID(offset, size) Reserved##offset,
#define CORVANE_NO_ACCESSORS(offset, size)
#define CORVANE_RECORD_ACCESSORS(name, row)                                                               \
  FieldGet<FieldId::name> name(std::size_t element = 0) const { return Get<FieldId::name>(element); }   \
  void Set##name(FieldSet<FieldId::name> value) { Set<FieldId::name>(value); }                         \
  void Set##name(std::size_t element, FieldSet<FieldId::name> value) { Set<FieldId::name>(element, value); }

// -- Checks, for static_assert next to a table ------------------------------

// True when the fields of a layout table, taken in table order, cover the
// bytes 0 to record_size - 1 exactly once: every field starts where the one
// before it ended and the last one ends at the record's end. A table entry
// needs `offset` and `size` members.
template <class Table>
constexpr bool FieldsTileRecord(const Table& fields, std::size_t record_size) {
  std::size_t next = 0;
  for (const auto& field : fields) {
    if (field.size == 0 || field.offset != next) return false;
    next = field.offset + field.size;
  }
  return next == record_size;
}

// The check of a variant record: every row names at least one variant and
// lies inside the record, and within each variant no two rows share a byte.
// Bytes no row of a variant names are allowed (that variant leaves them).
template <class Table>
constexpr bool FieldsFitVariants(const Table& fields, std::size_t record_size) {
  std::size_t i = 0;
  for (const auto& f : fields) {
    if (f.variants == 0 || f.size == 0 || f.End() > record_size) return false;
    std::size_t j = 0;
    for (const auto& g : fields) {
      if (j++ >= i) break;
      if ((g.variants & f.variants) != 0 && f.offset < g.End() && g.offset < f.End()) return false;
    }
    ++i;
  }
  return true;
}

// Every row is well formed: a reserved row has no name and no secret, a
// named row's size is its count times the width of its kind (rows of Record
// kind and of the record's own kinds excepted), only strings have a
// capacity, and names are unique.
template <class Table>
constexpr bool FieldRowsWellFormed(const Table& fields) {
  std::size_t i = 0;
  for (const auto& f : fields) {
    const TFieldType kind = f.Kind();
    if (f.type == decltype(f.type)::Reserved) {
      if (!f.name.empty() || f.secret || f.clearTail) return false;
    } else {
      if (f.name.empty() || f.count == 0) return false;
      if ((kind == TFieldType::String) != (f.capacity > 0)) return false;
      if (kind != TFieldType::Record && f.size != f.count * FieldTypeSize(kind, f.capacity)) return false;
      if ((f.secret || f.clearTail) && kind != TFieldType::String) return false;
      std::size_t j = 0;
      for (const auto& g : fields) {
        if (j++ >= i) break;
        if (g.name == f.name) return false;
      }
    }
    ++i;
  }
  return true;
}

// -- Typed access -----------------------------------------------------------

// What a field reads as (Get) and is written from (Set).
template <TFieldType T> struct TFieldValue;
template <> struct TFieldValue<TFieldType::Flag> { using Get = bool; using Set = bool; };
template <> struct TFieldValue<TFieldType::Byte> { using Get = std::uint8_t; using Set = std::uint8_t; };
template <> struct TFieldValue<TFieldType::Int8> { using Get = std::int8_t; using Set = std::int8_t; };
template <> struct TFieldValue<TFieldType::Char> { using Get = char; using Set = char; };
template <> struct TFieldValue<TFieldType::UInt16> { using Get = std::uint16_t; using Set = std::uint16_t; };
template <> struct TFieldValue<TFieldType::Int32> { using Get = std::int32_t; using Set = std::int32_t; };
template <> struct TFieldValue<TFieldType::UInt32> { using Get = std::uint32_t; using Set = std::uint32_t; };
template <> struct TFieldValue<TFieldType::UInt64> { using Get = std::uint64_t; using Set = std::uint64_t; };
template <> struct TFieldValue<TFieldType::Date> { using Get = double; using Set = double; };
template <> struct TFieldValue<TFieldType::String> { using Get = std::string; using Set = std::string_view; };
// A nested record's bytes, viewed in the image; a write takes exactly the
// element's size.
template <> struct TFieldValue<TFieldType::Record> {
  using Get = std::span<const std::uint8_t>;
  using Set = std::span<const std::uint8_t>;
};

// The offset of element `element` of a row, `base` bytes into the record (a
// row of a nested layout repeated inside the record). An element outside the
// row stops the program.
template <class Row>
std::size_t FieldOffset(const Row& f, std::size_t element = 0, std::size_t base = 0) {
  RecordImageCheck(element < f.count);
  return base + f.offset + element * f.ElementSize();
}

template <TFieldType T, std::size_t N, class Row>
typename TFieldValue<T>::Get ReadField(const RecordImage<N>& image, const Row& f, std::size_t element = 0,
                                       std::size_t base = 0) {
  const std::size_t at = FieldOffset(f, element, base);
  if constexpr (T == TFieldType::Flag) return image.GetFlag(at);
  else if constexpr (T == TFieldType::Byte) return image.GetByte(at);
  else if constexpr (T == TFieldType::Int8) return static_cast<std::int8_t>(image.GetByte(at));
  else if constexpr (T == TFieldType::Char) return static_cast<char>(image.GetByte(at));
  else if constexpr (T == TFieldType::UInt16) return image.GetUInt16(at);
  else if constexpr (T == TFieldType::Int32) return image.GetInt32(at);
  else if constexpr (T == TFieldType::UInt32) return image.GetUInt32(at);
  else if constexpr (T == TFieldType::UInt64) return static_cast<std::uint64_t>(image.GetInt64(at));
  else if constexpr (T == TFieldType::Date) return image.GetDate(at);
  else if constexpr (T == TFieldType::Record) return image.GetBytes(at, f.ElementSize());
  else return image.GetString(at, f.capacity);
}

template <TFieldType T, std::size_t N, class Row>
void WriteField(RecordImage<N>& image, const Row& f, typename TFieldValue<T>::Set value, std::size_t element = 0,
                std::size_t base = 0) {
  const std::size_t at = FieldOffset(f, element, base);
  if constexpr (T == TFieldType::Flag) image.SetFlag(at, value);
  else if constexpr (T == TFieldType::Byte) image.SetByte(at, value);
  else if constexpr (T == TFieldType::Int8 || T == TFieldType::Char) image.SetByte(at, static_cast<std::uint8_t>(value));
  else if constexpr (T == TFieldType::UInt16) image.SetUInt16(at, value);
  else if constexpr (T == TFieldType::Int32) image.SetInt32(at, value);
  else if constexpr (T == TFieldType::UInt32) image.SetUInt32(at, value);
  else if constexpr (T == TFieldType::UInt64) image.SetInt64(at, static_cast<std::int64_t>(value));
  else if constexpr (T == TFieldType::Date) image.SetDate(at, value);
  else if constexpr (T == TFieldType::Record) {
    RecordImageCheck(value.size() == f.ElementSize());
    image.SetBytes(at, value);
  } else image.SetString(at, f.capacity, value, f.clearTail);
}

// A record whose fields are the rows of `Fields` (a static constexpr array),
// reached by the ids `Id` (one per row, in table order).
template <std::size_t N, const auto& Fields, class Id>
class TTableRecord : public RecordImage<N> {
 public:
  using FieldId = Id;
  static constexpr const auto& Field(Id id) { return Fields[static_cast<std::size_t>(id)]; }
  template <Id I>
  using FieldGet = typename TFieldValue<Field(I).Kind()>::Get;
  template <Id I>
  using FieldSet = typename TFieldValue<Field(I).Kind()>::Set;

  template <Id I>
  FieldGet<I> Get(std::size_t element = 0) const {
    return ReadField<Field(I).Kind()>(*this, Field(I), element);
  }
  template <Id I>
  void Set(FieldSet<I> value) {
    WriteField<Field(I).Kind()>(*this, Field(I), value);
  }
  template <Id I>
  void Set(std::size_t element, FieldSet<I> value) {
    WriteField<Field(I).Kind()>(*this, Field(I), value, element);
  }
};
