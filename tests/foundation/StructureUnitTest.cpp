/*
 * Tests fix the behaviour of record-level helpers. The XOR scrambling is checked through its key
 * stream, a 16-byte table read from a chosen phase: scrambling twice restores data, and a block
 * cut from a scrambled image needs the phase of its offset. Length-prefixed string fields are cut
 * to capacity on a character boundary. File appending runs in a TempDir. Tests that replace shared
 * state, such as server titles and server texts, put back what they found.
 */
#include "foundation/StructureUnit.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// The value i*13+5 wraps at 256. Since 13 is odd, each run of 256 bytes holds every value once.
std::vector<std::uint8_t> SampleBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

// Sixteen distinct non-zero bytes mean that XOR changes every byte and that each phase starts on a
// different key byte.
TEST(XorScramble, TableIsSixteenDistinctNonZeroBytes) {
  const std::set<std::uint8_t> distinct(ScrambleTable.begin(), ScrambleTable.end());
  EXPECT_EQ(distinct.size(), 16u);
  EXPECT_EQ(distinct.count(0), 0u);
}

// XOR is its own inverse, so a second pass with the same phase must restore the buffer. Phases of
// 16 and above must work too.
TEST(XorScramble, TwiceWithTheSamePhaseRestoresTheBuffer) {
  const std::vector<std::uint8_t> original = SampleBytes(2848);
  for (const std::size_t phase : {0u, 3u, 8u, 15u, 16u, 40u}) {
    std::vector<std::uint8_t> buffer = original;
    XorScramble(buffer.data(), buffer.size(), phase);
    EXPECT_NE(buffer, original) << phase;
    XorScramble(buffer.data(), buffer.size(), phase);
    EXPECT_EQ(buffer, original) << phase;
  }
  // A zero length must leave the buffer untouched.
  std::vector<std::uint8_t> untouched = original;
  XorScramble(untouched.data(), 0, 0);
  EXPECT_EQ(untouched, original);
}

TEST(XorScramble, PhaseSelectsTheFirstTableByte) {
  // A zero buffer shows the key stream: a 20-byte record from phase 0 uses
  // table bytes 0-15 then 0-3, from phase 8 bytes 8-15 then 0-11.
  std::array<std::uint8_t, 20> fromZero{}, fromEight{};
  XorScramble(fromZero, 0);
  XorScramble(fromEight, 8);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(fromZero[i], ScrambleTable[i % 16]) << i;
    EXPECT_EQ(fromEight[i], ScrambleTable[(i + 8) % 16]) << i;
  }
}

TEST(XorScramble, TailOfAWholeFileImageDescramblesWithItsOffsetPhase) {
  // A block stored inside a larger record scrambled as a whole from phase 0
  // is read back on its own from byte 20,344, which has phase 8.
  const std::size_t offset = 20344;
  const std::vector<std::uint8_t> original = SampleBytes(offset + 1000);
  std::vector<std::uint8_t> image = original;
  XorScramble(image.data(), image.size(), 0);

  // The tail is copied out so it can be descrambled on its own, as a reader of just that block
  // would.
  std::vector<std::uint8_t> tail(image.begin() + offset, image.end());
  XorScramble(tail.data(), tail.size(), 8);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), original.begin() + offset));

  // Phase 0 on the same block would not give the stored bytes back.
  std::vector<std::uint8_t> wrong(image.begin() + offset, image.end());
  XorScramble(wrong.data(), wrong.size(), 0);
  EXPECT_FALSE(std::equal(wrong.begin(), wrong.end(), original.begin() + offset));
}

// Read caps the length byte at the 63-byte capacity, so a length of 200 reads 63 bytes.
TEST(RecordString, ReadClampsTheLengthByte) {
  std::array<std::uint8_t, VeryVeryShortString::kSize> field{};
  field.fill('x');
  field[0] = 200;  // more than the 63-byte capacity
  EXPECT_EQ(VeryVeryShortString::Read(field.data()), std::string(63, 'x'));
  field[0] = 3;
  EXPECT_EQ(VeryVeryShortString::Read(field.data()), "xxx");
}

// Write stores at most 63 bytes and never splits a UTF-8 character. The two-byte character would
// take text bytes 63 and 64, so the cut falls after byte 62 and the length byte is 62. The rest of
// the field is zeroed over the 0xAA fill, so no earlier text remains.
TEST(RecordString, WriteCutsOnACharacterBoundaryAndClearsTheRest) {
  std::array<std::uint8_t, VeryVeryShortString::kSize> field{};
  field.fill(0xAA);
  // 62 ASCII bytes, then a two-byte character that would straddle byte 63.
  const std::string text = std::string(62, 'a') + "\xC3\xA9" + "tail";
  VeryVeryShortString::Write(field.data(), text);
  EXPECT_EQ(field[0], 62);
  EXPECT_EQ(VeryVeryShortString::Read(field.data()), std::string(62, 'a'));
  EXPECT_EQ(field[63], 0);

  VeryVeryShortString::Write(field.data(), "ab");
  EXPECT_EQ(VeryVeryShortString::Read(field.data()), "ab");
  for (std::size_t i = 3; i < field.size(); ++i) EXPECT_EQ(field[i], 0) << i;

  // ShortString holds up to 255 bytes, so a 300-byte text is cut to 255.
  std::array<std::uint8_t, ShortString::kSize> wide{};
  ShortString::Write(wide.data(), std::string(300, 'z'));
  EXPECT_EQ(ShortString::Read(wide.data()), std::string(255, 'z'));
}

TEST(ListContains, TestsWhetherTheTextContainsAnyItem) {
  struct Case {
    const char* list;
    const char* text;
    bool caseSensitive;
    bool wholeWord;
    bool expected;
  } cases[] = {
      {"gif;exe", "virus.exe", false, false, true},
      {"gif;exe", "texe", false, true, false},
      {"gif;exe", "a.exe file", false, true, true},
      {"gif; EXE ;", "virus.exe", false, false, true},  // items trimmed, case folded
      {"EXE", "virus.exe", true, false, false},
      {"exe", "virus.exe", true, false, true},
      {";;", "anything", false, false, false},        // empty items never match
      {"", "anything", false, false, false},
      {"cat", "concat", false, true, false},
      {"cat", "concat cat", false, true, true},
      {"virus.exe;zip", "exe", false, false, false},  // the item must be in the text, not the reverse
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListContains(c.list, c.text, c.caseSensitive, ';', c.wholeWord), c.expected)
        << c.list << " / " << c.text;
  // The separator is a parameter. With wholeWord off, 'b' counts as contained in "xbx".
  EXPECT_TRUE(ListContains("a,b", "xbx", false, ',', false));
}

// FirstListItem returns the text up to the first ';', or all of it. NormalizeSemicolonList turns
// commas into semicolons and trims each item. QuoteSQL doubles every single quote.
// SpacesToUnderscores swaps blanks one for one.
TEST(ListHelpers, SmallTextHelpers) {
  EXPECT_EQ(FirstListItem("a;b;c"), "a");
  EXPECT_EQ(FirstListItem("single"), "single");
  EXPECT_EQ(FirstListItem(";b"), "");

  EXPECT_EQ(NormalizeSemicolonList(" mail.example.com, relay.example.com "), "mail.example.com;relay.example.com");
  EXPECT_EQ(NormalizeSemicolonList("10.0.0.0/8 , 192.168.1.0/24,127.0.0.1"), "10.0.0.0/8;192.168.1.0/24;127.0.0.1");
  EXPECT_EQ(NormalizeSemicolonList("\tsingle.host\r\n"), "single.host");

  EXPECT_EQ(QuoteSQL("O'Brien"), "O''Brien");
  EXPECT_EQ(QuoteSQL("''"), "''''");

  EXPECT_EQ(SpacesToUnderscores(" a b  c"), "_a_b__c");
}

TEST(AppendFileToFile, AppendsToAnExistingTarget) {
  testsupport::TempDir dir;
  // i % 251 spreads NUL and high bytes through the source, so the copy must be byte-exact.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  const std::string target = dir.write("target.txt", "head\r\n");
  const std::string source = dir.write("source.bin", big);
  ASSERT_TRUE(AppendFileToFile(target, source));
  EXPECT_EQ(testsupport::TempDir::read(target), "head\r\n" + big);
  EXPECT_EQ(testsupport::TempDir::read(source), big);
}

// A missing target is not created, and a missing source leaves the target unchanged.
TEST(AppendFileToFile, MissingFilesGiveFalseAndCreateNothing) {
  testsupport::TempDir dir;
  const std::string source = dir.write("source.txt", "data");
  EXPECT_FALSE(AppendFileToFile(dir.file("missing.txt"), source));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));

  const std::string target = dir.write("target.txt", "keep");
  EXPECT_FALSE(AppendFileToFile(target, dir.file("absent.txt")));
  EXPECT_EQ(testsupport::TempDir::read(target), "keep");

  // A folder as the source opens but cannot be read.
  EXPECT_FALSE(AppendFileToFile(target, dir.path().string()));
}

// Appending a file to itself must copy only the 70000 bytes present when the call began.
TEST(AppendFileToFile, AFileAppendedToItselfIsDoubledOnce) {
  testsupport::TempDir dir;
  const std::string content(70000, 'k');
  const std::string path = dir.write("self.txt", content);
  ASSERT_TRUE(AppendFileToFile(path, path));
  EXPECT_EQ(testsupport::TempDir::read(path), content + content);
}

// SetServerTitles replaces the whole list, while a snapshot taken earlier keeps its two entries.
// The list found at the start is restored at the end so that later tests see it.
TEST(ServerTitles, ReplacedAsAWholeWhileOldSnapshotsStayValid) {
  const auto before = ServerTitles();
  ASSERT_NE(before, nullptr);
  SetServerTitles({{"10.0.0.1", "alpha"}, {"10.0.0.2", "beta"}});
  const auto first = ServerTitles();
  SetServerTitles({{"10.0.0.3", "gamma"}});
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[1].Name, "beta");
  ASSERT_EQ(ServerTitles()->size(), 1u);
  EXPECT_EQ(ServerTitles()->front().Address, "10.0.0.3");
  SetServerTitles(*before);
}

// 300000 is five minutes counted in milliseconds.
TEST(NetworkTimeout, StartsAtFiveMinutes) { EXPECT_EQ(NetworkTimeout.load(), 300000); }

// Restores the defaults a test replaced.
class ServerTextTest : public ::testing::Test {
 protected:
  // Every entry is reset to its table default after each test, so a replaced text never carries
  // into the next test.
  void TearDown() override {
    for (std::size_t i = 0; i < ServerTextCount; ++i)
      SetServerText(static_cast<ServerTextId>(i), std::string(ServerTextTable[i].DefaultText));
  }
};

// Ids are table indices: FindServerText maps each key back to its position, and ServerText gives
// the default. The checks on the first and last keys pin the ends of the table.
TEST_F(ServerTextTest, KeysAreUniqueAndIdsFollowTheTable) {
  std::set<std::string> keys;
  for (std::size_t i = 0; i < ServerTextCount; ++i) {
    const auto& entry = ServerTextTable[i];
    EXPECT_TRUE(keys.insert(std::string(entry.Key)).second) << entry.Key;
    EXPECT_EQ(FindServerText(entry.Key), static_cast<ServerTextId>(i)) << entry.Key;
    EXPECT_EQ(ServerText(static_cast<ServerTextId>(i)), entry.DefaultText) << entry.Key;
  }
  EXPECT_EQ(ServerTextTable[0].Key, "cConfigUpdateNothing");
  EXPECT_EQ(ServerTextTable[ServerTextCount - 1].Key, "stRRC");
}

// Arguments fill the placeholders in order and may be numbers, as 5 shows. The stDeliveryID text
// is formatted first and passed in as an argument.
TEST_F(ServerTextTest, FormattingTheDefaults) {
  EXPECT_EQ(FormatServerText(ServerTextId::stCPUUsage, {"97", 5}),
            "System Monitor has detected a 97% CPU utilization for the last 5 minutes");
  EXPECT_EQ(FormatServerText(ServerTextId::stRelayedTo, {FormatText(ServerText(ServerTextId::stDeliveryID), {"42"}),
                                                         "mx.example.com"}),
            "Your message (id 42) was successfully relayed to mx.example.com. The message was addressed to:");
  const std::string challenge = FormatText(stChallengeBody, {"https://example.com/c?k=1"});
  // %sender% is not an argument placeholder and survives formatting.
  EXPECT_NE(challenge.find("From: %sender%\r\n"), std::string::npos);
  EXPECT_NE(challenge.find("\r\nhttps://example.com/c?k=1\r\n"), std::string::npos);
}

TEST_F(ServerTextTest, ReplacedByKeyAndFormattedSafely) {
  // The key is found ignoring case, so "servicerunning" reaches ServiceRunning. An unknown key
  // returns false.
  EXPECT_TRUE(SetServerText("servicerunning", "Läuft"));
  EXPECT_EQ(ServerText(ServerTextId::ServiceRunning), "Läuft");
  EXPECT_FALSE(SetServerText("NoSuchKey", "x"));

  // A replacement text from a file with printf sequences stays harmless.
  ASSERT_TRUE(SetServerText("stRRC", "Recipient %n%x %s %s"));
  // %n and %x stay as written. The first %s takes the one argument, and the second %s, which has
  // no argument, becomes empty.
  EXPECT_EQ(FormatServerText(ServerTextId::stRRC, {"bob@example.com"}), "Recipient %n%x bob@example.com ");
}

}  // namespace
