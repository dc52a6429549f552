/*
 * Checks the notification texts. ParseQuotedLiteral turns a strings.dat value into text,
 * LoadNotificationStrings reads config/strings.dat and replaces server and list texts by key, and
 * the Format functions fill their placeholders. The texts are process-wide state, so the fixture's
 * TearDown puts every table entry back to its DefaultText after each test.
 */
#include "delivery/NotificationStringsUnit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/StructureUnit.h"
#include "support/TempDir.h"

namespace {

// Texts that only the console's language file replaces.
const std::set<std::string> kConsoleKeys = {"cConfigUpdateNothing", "cConfigUpdateNew", "cConfigUpdateError",
                                            "ServiceRunning", "ServiceNotRunning"};

// A text as a value of strings.dat: quoted pieces, with "'", "=" and the
// control characters as codes.
std::string Quoted(std::string_view text) {
  // Each quote, '=' or control character closes the open quoted piece and becomes a "#" code, so
  // "it's\r" becomes "'it'#39's'#13". A raw '=' would end the value, as the stMaxList case shows.
  std::string value;
  std::string piece;
  for (const char c : text) {
    if (c == '\'' || c == '=' || static_cast<unsigned char>(c) < 32) {
      if (!piece.empty()) value += "'" + piece + "'";
      piece.clear();
      value += "#" + std::to_string(static_cast<unsigned char>(c));
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) value += "'" + piece + "'";
  return value;
}

class NotificationStrings : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::size_t i = 0; i < ServerTextCount; ++i)
      SetServerText(static_cast<ServerTextId>(i), std::string(ServerTextTable[i].DefaultText));
    for (std::size_t i = 0; i < ListServerTextCount; ++i)
      SetListServerText(static_cast<ListServerTextId>(i), std::string(ListServerTextTable[i].DefaultText));
  }
  void Load(const std::string& content) {
    dir.write("config/strings.dat", content);
    LoadNotificationStrings(dir.path().string() + "/config");
  }
  testsupport::TempDir dir;
};

TEST(ParseQuotedLiteral, JoinsQuotedPiecesAndCharacterCodes) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"'line one'#13#10'line two'", "line one\r\nline two"},
      {"'Hello'#33", "Hello!"},
      {"#65+", "A"},
      {"'it'#39's'", "it's"},
      {"'a''b'", "ab"},
      {"'a' + 'b'", "ab"},
      {"'#13 stays'", "#13 stays"},
      {"#321", "A"},
      {"#0'x'#", "x"},
      {"#256", ""},
      {"#99999999999999999999999", "\xff"},
      {"'unclosed", ""},
      {"'kept''dropped", "kept"},
      {"plain text", ""},
      {"", ""},
  };
  // Pieces and codes join in any order, and a doubled quote or a "+" between them adds nothing. A
  // code above 255 is reduced ("#321" gives "A"), a zero code or a lone "#" adds nothing, and an
  // overflowing code gives "\xff". Unquoted text or an unclosed quote ends the value, keeping what
  // came before it.
  for (const Case& c : cases) EXPECT_EQ(ParseQuotedLiteral(c.value), c.text) << c.value;
}

TEST_F(NotificationStrings, EveryKeyOfTheFileReplacesItsTextAndTheDefaultsComeBack) {
  std::string marked;
  // Each key's value is "X" plus the key, so a text that lands under the wrong key shows at once.
  for (const TServerTextEntry& e : ServerTextTable) marked += std::string(e.Key) + "='X" + std::string(e.Key) + "'\r\n";
  for (const TListServerTextEntry& e : ListServerTextTable)
    marked += std::string(e.Key) + "='X" + std::string(e.Key) + "'\r\n";
  Load(marked);
  std::size_t replaced = 0;
  for (std::size_t i = 0; i < ServerTextCount; ++i) {
    const std::string key(ServerTextTable[i].Key);
    const std::string text = ServerText(static_cast<ServerTextId>(i));
    // The console texts keep their defaults and every other text is counted; the 98 ties the test
    // to the table sizes, so adding a text means changing that number.
    if (kConsoleKeys.count(key)) {
      EXPECT_EQ(text, ServerTextTable[i].DefaultText) << key;
    } else {
      EXPECT_EQ(text, "X" + key);
      ++replaced;
    }
  }
  for (std::size_t i = 0; i < ListServerTextCount; ++i) {
    EXPECT_EQ(ListServerText(static_cast<ListServerTextId>(i)), "X" + std::string(ListServerTextTable[i].Key));
    ++replaced;
  }
  EXPECT_EQ(replaced, 98u);

  std::string defaults;
  for (const TServerTextEntry& e : ServerTextTable) defaults += std::string(e.Key) + "=" + Quoted(e.DefaultText) + "\n";
  for (const TListServerTextEntry& e : ListServerTextTable)
    defaults += std::string(e.Key) + "=" + Quoted(e.DefaultText) + "\n";
  // The defaults, written in the file's own syntax with LF-only line ends, must load back
  // unchanged, which also checks Quoted against the parser.
  Load(defaults);
  for (std::size_t i = 0; i < ServerTextCount; ++i)
    EXPECT_EQ(ServerText(static_cast<ServerTextId>(i)), ServerTextTable[i].DefaultText) << ServerTextTable[i].Key;
  for (std::size_t i = 0; i < ListServerTextCount; ++i)
    EXPECT_EQ(ListServerText(static_cast<ListServerTextId>(i)), ListServerTextTable[i].DefaultText);
}

TEST_F(NotificationStrings, OddLinesChangeNothingAndTheLaterLineWins) {
  // Keys match regardless of letter case, and spaces around '=' and after the value are skipped.
  // An empty value or an unknown key changes nothing, and the last line needs no line end.
  Load("no equals sign here\r\n"
       "='value without key'\r\n"
       "stTooManyHops=\r\n"
       "stTooManyHops   =   \r\n"
       "   \r\n"
       "UnknownKey='ignored'\n"
       "STRELAYED = 'Relayed!' \n"
       "stMaxList='a=b'\r\n"
       "cLSError='first'\r\n"
       "clserror='second'#33\r\n"
       "stRRC='no line end'");
  EXPECT_EQ(ServerText(ServerTextId::stTooManyHops), "too many hops");
  EXPECT_EQ(ServerText(ServerTextId::stRelayed), "Relayed!");
  // The value ends at the second "=": its quote is never closed.
  EXPECT_EQ(ServerText(ServerTextId::stMaxList), "");
  EXPECT_EQ(ListServerText(ListServerTextId::cLSError), "second!");
  EXPECT_EQ(ServerText(ServerTextId::stRRC), "no line end");
  EXPECT_EQ(ServerText(ServerTextId::stDeliveryID), "(id %s) ");
}

TEST_F(NotificationStrings, WithoutTheFileTheTextsStay) {
  SetServerText(ServerTextId::stRRA, "set earlier");
  LoadNotificationStrings(dir.path().string() + "/config");
  // Neither a folder without strings.dat nor an empty path resets the texts, so a text set earlier
  // stays.
  LoadNotificationStrings("");
  EXPECT_EQ(ServerText(ServerTextId::stRRA), "set earlier");
  EXPECT_EQ(ListServerText(ListServerTextId::clsMessageItem), "Message %d");
}

TEST_F(NotificationStrings, AReplacedTextIsNeverAFormat) {
  Load("stDeliveryID='%n%x %s %5d %%'\r\nclsMessageItem='#%d %n'\r\n");
  // Only plain %s and %d are filled: "%n", "%x" and "%5d" stay as written, and "%%" becomes "%".
  EXPECT_EQ(FormatServerText(ServerTextId::stDeliveryID, {"42"}), "%n%x 42 %5d %");
  EXPECT_EQ(FormatListServerText(ListServerTextId::clsMessageItem, {7}), "#7 %n");
}

}  // namespace
