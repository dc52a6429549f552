// The record-layout kit: its compile-time checks (tiling, variants, well
// formed rows), typed access through a table, array elements, nested
// layouts at a base offset, and the string tail rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/RecordLayout.h"
#include "foundation/SessionRegistry.h"
#include "support/RecordLayoutCheck.h"

namespace {

#define TEST_RECORD_FIELDS(X, R)         \
  X(Number, I32(0))                      \
  X(Small, Int8(4))                      \
  X(On, Flag(5))                         \
  R(6, 2)                                \
  X(Big, U64(8))                         \
  X(Names, Str(16, 7).Count(2))          \
  X(Secret, Str(32, 7).Secret())         \
  X(Kept, Str(40, 7))                    \
  X(Nested, Record(48, 16))

namespace TestLayout {
CORVANE_USE_RECORD_BUILDERS;
// The table is constexpr so that the two static_asserts below refuse a bad layout at compile time.
inline constexpr TRecordField kFields[] = {TEST_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 64));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace TestLayout

// Reserved rows take an id too, ahead of Count, so a row's enum index matches its position in
// kFields.
enum class TTestFieldId : std::uint16_t { TEST_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };

class TTestRecord : public TTableRecord<64, TestLayout::kFields, TTestFieldId> {
 public:
  // Reserved rows expand to no accessors.
  TEST_RECORD_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

TEST(RecordLayout, TheTableNamesEveryRowWithItsOffsetAndSize) {
  ExpectLayout<TRecordField>(TestLayout::kFields, {{"Number", 0, 4},
                                                   {"Small", 4, 1},
                                                   {"On", 5, 1},
                                                   {"", 6, 2},
                                                   {"Big", 8, 8},
                                                   {"Names", 16, 16},
                                                   {"Secret", 32, 8},
                                                   {"Kept", 40, 8},
                                                   {"Nested", 48, 16}});
  EXPECT_EQ(static_cast<int>(TTestFieldId::Count), 9);
  // The reserved row at offset 6 is the fourth row, index 3.
  EXPECT_EQ(static_cast<int>(TTestFieldId::Reserved6), 3);
}

TEST(RecordLayout, AccessorsWriteLittleEndianAtTheTablesOffsetsAndLeaveOtherBytes) {
  TTestRecord r;
  r.Bytes().fill(0xAA);
  r.SetNumber(-2);
  r.SetSmall(-1);
  r.SetOn(true);
  r.SetBig(0x0102030405060708ULL);
  // Element 1 of Names starts at 16 + 8 = 24: its length byte sits there and the text follows.
  r.SetNames(1, "ab");
  // Small -1 is a single FF at 4, the flag stores 1 at 5, and the reserved bytes 6 and 7 keep
  // their fill.
  const std::uint8_t expected[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAA, 0xAA,
                                   0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  for (std::size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(r.GetByte(i), expected[i]) << i;
  EXPECT_EQ(r.GetByte(16), 0xAA) << "element 0 untouched";
  EXPECT_EQ(r.GetByte(24), 2);
  EXPECT_EQ(r.GetByte(25), 'a');
  EXPECT_EQ(r.GetByte(27), 0xAA) << "a string's tail keeps its bytes";

  EXPECT_EQ(r.Number(), -2);
  EXPECT_EQ(r.Small(), -1);
  EXPECT_TRUE(r.On());
  EXPECT_EQ(r.Big(), 0x0102030405060708ULL);
  EXPECT_EQ(r.Names(1), "ab");
  // A stored flag other than 1 still reads as set; a damaged length is clamped.
  r.SetByte(5, 7);
  EXPECT_TRUE(r.On());
  // Element 0's length byte at 16 now claims 200. It is clamped to capacity 7, so the read returns
  // bytes 17..23, all still 0xAA.
  r.SetByte(16, 200);
  EXPECT_EQ(r.Names(0), std::string(7, '\xAA'));
}

TEST(RecordLayout, ASecretClearsItsTailAndAnOrdinaryTextKeepsIt) {
  TTestRecord r;
  // Secret and Kept are both seven-byte strings. Writing the long text first leaves bytes behind
  // that a shorter write may keep.
  r.SetSecret("1234567");
  r.SetSecret("x");
  r.SetKept("1234567");
  r.SetKept("x");
  EXPECT_EQ(r.Secret(), "x");
  // Secret's field is 32..39: the length is at 32, 'x' at 33, and the rest is zeroed.
  for (std::size_t i = 34; i < 40; ++i) EXPECT_EQ(r.GetByte(i), 0) << i;
  // Kept's length at 40 and its 'x' at 41 changed, but 42 still holds the second byte of the
  // longer text.
  EXPECT_EQ(r.GetByte(42), '2');
  // Cut on a character boundary: "é" does not fit after six bytes.
  r.SetKept("abcdef\xC3\xA9");
  // The text is eight bytes. The two-byte character at 6..7 would end past capacity 7, so only six
  // bytes are kept.
  EXPECT_EQ(r.Kept(), "abcdef");
}

TEST(RecordLayout, ANestedLayoutIsReadAtItsBaseOffset) {
  // Offset 2 of this inner field is relative to whatever base it is read at.
  constexpr TRecordField inner = RecordLayout::U16(2).Named("Value");
  TTestRecord r;
  const std::vector<std::uint8_t> nested(16, 0x11);
  // The nested field takes exactly its 16 bytes at 48..63, and byte 47, the end of Kept, stays as
  // constructed.
  r.SetNested(nested);
  EXPECT_EQ(r.Nested().size(), 16u);
  EXPECT_EQ(r.GetByte(48), 0x11);
  EXPECT_EQ(r.GetByte(47), 0);
  // With base 48 the inner offset 2 lands at 50, and the low byte goes first.
  WriteField<TFieldType::UInt16>(r, inner, 0x1234, 0, 48);
  EXPECT_EQ(r.GetByte(50), 0x34);
  EXPECT_EQ(r.GetByte(51), 0x12);
  EXPECT_EQ((ReadField<TFieldType::UInt16>(r, inner, 0, 48)), 0x1234);
}

TEST(RecordLayoutDeathTest, AnElementOutsideItsFieldStops) {
  TTestRecord r;
  // Names has two elements, so index 2 is one past them.
  EXPECT_DEATH(r.Names(2), "outside the record");
  // Number is a single value, so element index 1 lies outside its field.
  EXPECT_DEATH(r.SetNumber(1, 5), "outside the record");
  const std::vector<std::uint8_t> tooShort(15, 0);
  // A nested image shorter than the field's 16 bytes stops as well.
  EXPECT_DEATH(r.SetNested(tooShort), "outside the record");
}

// FieldsTileRecord reads only offset and size, so these plain spans are enough to test it.
struct Span {
  std::size_t offset;
  std::size_t size;
};

TEST(RecordLayout, LayoutTableMustTileTheRecord) {
  // Tiling means the spans run back to back from 0 to exactly the record size. The gap case skips
  // byte 4, the overlap case restarts at 3, and short_of_end stops at 31.
  const Span tiled[] = {{0, 4}, {4, 1}, {5, 27}};
  const Span gap[] = {{0, 4}, {5, 27}};
  const Span overlap[] = {{0, 4}, {3, 29}};
  const Span short_of_end[] = {{0, 4}, {4, 27}};
  EXPECT_TRUE(FieldsTileRecord(tiled, 32));
  EXPECT_FALSE(FieldsTileRecord(gap, 32));
  EXPECT_FALSE(FieldsTileRecord(overlap, 32));
  EXPECT_FALSE(FieldsTileRecord(short_of_end, 32));
}

TEST(RecordLayout, AVariantRecordMayShareBytesAcrossVariantsButNotWithinOne) {
  using namespace RecordLayout;
  struct Case {
    const char* what;
    TRecordField rows[3];
    bool fits;
  };
  // In takes a set of variants. 0xFF marks a row common to all variants, and In(3) also covers the
  // variant that In(1) names, so c and b collide within it. A row in no variant, or one ending
  // past 14, fails.
  const Case cases[] = {
      {"variants share bytes, gaps allowed",
       {I32(0).Named("a").In(0xFF), I32(8).Named("b").In(1), U16(8).Named("c").In(2)},
       true},
      {"two rows of one variant overlap",
       {I32(0).Named("a").In(0xFF), I32(8).Named("b").In(1), U16(10).Named("c").In(3)},
       false},
      {"a common row overlaps a variant's",
       {I32(0).Named("a").In(0xFF), I32(2).Named("b").In(4), Byte(9).Named("c").In(2)},
       false},
      {"a row past the record's end", {I32(0).Named("a").In(1), I32(12).Named("b").In(1), Byte(9).Named("c").In(2)},
       false},
      {"a row of no variant", {I32(0).Named("a").In(1), I32(4).Named("b"), Byte(9).Named("c").In(2)}, false},
  };
  // The record size is 14, so in the fourth case b at 12..15 runs past the end.
  for (const Case& c : cases) EXPECT_EQ(FieldsFitVariants(c.rows, 14), c.fits) << c.what;
}

TEST(RecordLayout, MalformedRowsAreRefused) {
  using namespace RecordLayout;
  struct Case {
    const char* what;
    TRecordField rows[2];
    bool wellFormed;
  };
  // The row is built outside the table so that its size can be changed after the builder set it to
  // 4.
  TRecordField wrongSize = I32(4).Named("b");
  wrongSize.size = 3;
  const Case cases[] = {
      {"well formed", {I32(0).Named("a"), Reserved(4, 4)}, true},
      {"duplicate name", {I32(0).Named("a"), I32(4).Named("a")}, false},
      {"named field without a name", {I32(0), I32(4).Named("b")}, false},
      {"reserved row with a name", {I32(0).Named("a"), Reserved(4, 4).Named("r")}, false},
      {"size not the kind's width", {I32(0).Named("a"), wrongSize}, false},
      {"secret number", {I32(0).Named("a").Secret(), I32(4).Named("b")}, false},
  };
  // Secret on a number is refused, while Secret on a string passes the compile-time check on
  // kFields.
  for (const Case& c : cases) EXPECT_EQ(FieldRowsWellFormed(c.rows), c.wellFormed) << c.what;
}

TEST(RecordLayout, TheSessionRecordTableMatchesItsFormat) {
  ExpectLayout(kSessionRecordFields, {{"ThreadId", 0, 4},
                                      {"Status", 4, 1},
                                      {"Duration", 5, 2},
                                      {"", 7, 1},
                                      {"Connection", 8, 4},
                                      {"ServiceKind", 12, 1},
                                      {"StartTime", 13, 8},
                                      {"Direction", 21, 1},
                                      {"Volume", 22, 4},
                                      {"RemoteAddress", 26, 32},
                                      {"ValueText", 58, 64}});
  // The last row ends at 58 + 64 = 122, the record's whole size.
  EXPECT_EQ(TSessionRecord::kSize, 122u);
}

}  // namespace
