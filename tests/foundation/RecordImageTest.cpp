// The fixed-record base: little-endian values, strings clamped on read and cut
// on a UTF-8 boundary on write, bytes nobody writes left alone, and accesses
// outside the record stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/RecordImage.h"

namespace {

using Record = RecordImage<32>;

TEST(RecordImage, NumbersAreLittleEndianAtTheirOffsets) {
  Record r;
  r.SetUInt16(1, 0xBEEF);
  r.SetInt32(3, -2);
  r.SetUInt32(7, 0x01020304);
  r.SetInt64(11, 0x1122334455667788);
  r.SetDate(19, 1.0);  // 31 December 1899
  // Offset 0 is never written and stays 0. The value -2 at 3 is stored as FE FF FF FF. The date
  // 1.0 is the IEEE double 0x3FF0000000000000, so its eight bytes at 19..26 end in F0 3F. Bytes
  // 27..31 also stay 0.
  const std::vector<std::uint8_t> expected = {
      0,    0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 4,    3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44,
      0x33, 0x22, 0x11, 0,    0,    0,    0,    0,    0, 0xF0, 0x3F, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(r.Bytes().begin(), r.Bytes().end()), expected);
  EXPECT_EQ(r.GetUInt16(1), 0xBEEF);
  EXPECT_EQ(r.GetInt32(3), -2);
  EXPECT_EQ(r.GetUInt32(7), 0x01020304u);
  EXPECT_EQ(r.GetInt64(11), 0x1122334455667788);
  EXPECT_EQ(r.GetDate(19), 1.0);
}

TEST(RecordImage, FlagReadsAnyNonZeroByteAsTrueAndWritesOneOrZero) {
  Record r;
  // 7 is not 1, so GetFlag must test for any non-zero byte rather than compare with the value
  // SetFlag writes.
  r.SetByte(0, 7);
  EXPECT_TRUE(r.GetFlag(0));
  r.SetFlag(0, true);
  EXPECT_EQ(r.GetByte(0), 1);
  r.SetFlag(0, false);
  EXPECT_EQ(r.GetByte(0), 0);
}

TEST(RecordImage, StringLengthAboveCapacityIsClampedOnRead) {
  Record r;
  r.Bytes().fill('z');
  // Every byte after the length is 'z', so the read clamped to capacity 5 returns exactly the
  // bytes at 5..9.
  r.SetByte(4, 200);  // string[5] at 4 claims 200 bytes
  EXPECT_EQ(r.GetString(4, 5), "zzzzz");
  r.SetByte(4, 2);
  EXPECT_EQ(r.GetString(4, 5), "zz");
}

TEST(RecordImage, StringWrittenTooLongIsCutOnACharacterBoundary) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t capacity;
    std::string stored;
  };
  const Case cases[] = {
      {"fits", "abc", 5, "abc"},
      {"exactly full", "abcde", 5, "abcde"},
      {"ASCII cut", "abcdefg", 5, "abcde"},
      {"two-byte character across the end", "abcd\xC3\xA9", 5, "abcd"},
      {"three-byte character across the end", "ab\xE2\x82\xAC", 4, "ab"},
      {"four-byte character across the end", "a\xF0\x9F\x98\x80", 4, "a"},
      {"four-byte character just fits", "a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
      {"character starts right after the end", "abcd\xC3\xA9", 4, "abcd"},
      {"not UTF-8: plain byte cut", "\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
      {"NUL is an ordinary byte", std::string("a\0b", 3), 5, std::string("a\0b", 3)},
      {"empty", "", 5, ""},
  };
  for (const auto& c : cases) {
    Record r;
    // Each string here is a length byte at 2 followed by capacity bytes of text. SetString returns
    // how many bytes it stored, and GetString reads back that many. A cut never leaves part of a
    // multi-byte sequence. Bytes that start no UTF-8 sequence are cut plainly at the capacity.
    EXPECT_EQ(r.SetString(2, c.capacity, c.text), c.stored.size()) << c.what;
    EXPECT_EQ(r.GetString(2, c.capacity), c.stored) << c.what;
  }
}

TEST(RecordImage, WritesLeaveBytesAfterAStringsLengthAndOtherBytesAlone) {
  Record r;
  r.Bytes().fill('x');
  // Only the length at 4 and the text at 5 and 6 change. Bytes 7..14 of the field keep their 'x',
  // as the loop below checks together with the rest of the record.
  r.SetString(4, 10, "ab");
  EXPECT_EQ(r.GetByte(4), 2);
  EXPECT_EQ(r.GetString(4, 10), "ab");
  for (std::size_t at = 7; at < 32; ++at) EXPECT_EQ(r.GetByte(at), 'x') << at;
  for (std::size_t at = 0; at < 4; ++at) EXPECT_EQ(r.GetByte(at), 'x') << at;

  // With clear_tail the unused part of the field is zeroed: bytes 6..14 for capacity 10 at offset
  // 4. Offset 15, past the field, keeps its 'x'.
  r.SetString(4, 10, "a", /*clear_tail=*/true);
  for (std::size_t at = 6; at < 15; ++at) EXPECT_EQ(r.GetByte(at), 0) << at;
  EXPECT_EQ(r.GetByte(15), 'x');  // the next field
}

TEST(RecordImage, OverlayReplacesOnlyTheBytesGiven) {
  Record r;
  r.Bytes().fill(9);
  const std::vector<std::uint8_t> shorter(20, 1);
  // Overlay copies the smaller of the given size and the record's 32 bytes, and returns that
  // count.
  EXPECT_EQ(r.Overlay(shorter), 20u);
  EXPECT_EQ(r.GetByte(19), 1);
  EXPECT_EQ(r.GetByte(20), 9);  // an older, shorter image keeps the current tail
  const std::vector<std::uint8_t> longer(40, 2);
  EXPECT_EQ(r.Overlay(longer), 32u);
  EXPECT_EQ(r.GetByte(31), 2);
}

TEST(RecordImageDeathTest, AccessOutsideTheRecordStops) {
  Record r;
  // An Int32 at 29 needs bytes 29..32, one past the end of a 32-byte record.
  EXPECT_DEATH(r.GetInt32(29), "outside the record");
  // A length byte at 28 plus five bytes of capacity reaches offset 33, so the write stops even
  // though "abc" itself would fit.
  EXPECT_DEATH(r.SetString(28, 5, "abc"), "outside the record");
  // An offset past the end stops even when zero bytes are asked for.
  EXPECT_DEATH(r.GetBytes(33, 0), "outside the record");
}

}  // namespace
