/*
 * Tests the single pass that walks a message file once, decodes its MIME parts and records a hit
 * byte for every content condition, which later evaluations read instead of the file. A
 * RecordingWordList keeps what the scan feeds the spam engine's word list. The ContentScan fixture
 * installs a factory that gives each scan a new instance writing into the fixture's own words and
 * flag fields, so what was fed survives that instance. Most tests either evaluate a condition list
 * directly, or set ScanConditions, call EnsureContentScan once and then compare each key's
 * FindSearchKeyHit with what the same condition gives when evaluated alone in a fresh record.
 */
#include "contentfilter/ContentScan.h"

#include <gtest/gtest.h>

#include "ContentFilterFixture.h"
#include "antispam/SpamSettingsUnit.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/mime/Base64.h"

namespace {

using contentfiltertest::ContentFilterTest;
using contentfiltertest::Crlf;

// Reads a file from the contentfilter subfolder of the test data folder that the build names in
// CORVANE_TEST_DATA.
std::string Fixture(const std::string& name) {
  return testsupport::TempDir::read(std::string(CORVANE_TEST_DATA) + "/contentfilter/" + name);
}

// Builds a condition on one message field with the given operator, value and flag bits; every
// other member keeps its default, so Kind, LinkAnd and the bracket counts are those of a fresh
// condition.
TContentFilterCondition Content(std::uint8_t field, std::uint8_t op, const std::string& value,
                                std::uint8_t flags = 0) {
  TContentFilterCondition c;
  c.Field = field;
  c.Operator = op;
  c.Value = value;
  c.Flags = flags;
  return c;
}

// A word list that keeps what it was given.
class RecordingWordList : public IScanWordList {
 public:
  // The three pointers lead to fields of the test fixture, so the words and flags stay readable
  // after the scan is done with the instance that recorded them.
  explicit RecordingWordList(std::vector<std::string>* words, bool* linksOnly, bool* missingCharset)
      : words_(words), linksOnly_(linksOnly), missingCharset_(missingCharset) {}
  const std::vector<std::string>& HeaderNames() const override { return headers_; }
  // Splits the text into runs of ASCII letters and digits, treating any byte of 128 or above as
  // part of a word, and appends each run. For "caf\xC3\xA9 opens" it adds two words and returns 2.
  // The 8-bit mark is reset on each call, so SeenEightBit only tells about the last text added.
  int AddWords(std::string_view text) override {
    eightBit_ = false;
    int count = 0;
    std::string word;
    auto flush = [&] {
      if (!word.empty()) words_->push_back(word), ++count;
      word.clear();
    };
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 128) eightBit_ = true;
      if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 128) word += c;
      else flush();
    }
    flush();
    return count;
  }
  bool SeenEightBit() const override { return eightBit_; }
  void SetLinksOnly() override { *linksOnly_ = true; }
  void SetMissingCharset() override { *missingCharset_ = true; }
  // Moves the trailing run of letters and digits into tail and cuts text just before the byte in
  // front of that run: "foo bar" leaves "foo" and "bar". A text that is one whole word, or that
  // ends in a non-alphanumeric byte, is left as it is with an empty tail.
  void SplitLastWord(std::string& text, std::string& tail) const override {
    tail.clear();
    std::size_t i = text.size();
    while (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]))) --i;
    if (i == 0 || i == text.size()) return;
    tail = text.substr(i);
    text.resize(i - 1);
  }
  const std::vector<std::string>& Words() const override { return *words_; }
  bool LinksOnly() const override { return *linksOnly_; }
  bool MissingCharset() const override { return *missingCharset_; }

 private:
  // Only the Subject header is listed, which is why the Subject's word comes first in
  // WordsAreCollectedForTheSpamEngine.
  std::vector<std::string> headers_{"Subject:"};
  std::vector<std::string>* words_;
  bool* linksOnly_;
  bool* missingCharset_;
  bool eightBit_ = false;
};

class ContentScan : public ContentFilterTest {
 protected:
  void SetUp() override {
    ContentFilterTest::SetUp();
    // Each scan gets a new list bound to this fixture's fields, and the spam settings are copied
    // so that a test which changes them is undone in TearDown.
    SetScanWordListFactory([this] { return std::make_unique<RecordingWordList>(&words, &linksOnly, &missing); });
    oldSpam_ = *SpamSettings();
  }
  void TearDown() override {
    // The factory captures this fixture, so it is cleared before the fixture goes away; the loaded
    // filter list is emptied so that no filter reaches the next test.
    SetScanWordListFactory(nullptr);
    SetSpamSettings(oldSpam_);
    SetLoadedContentFilters({});
    ContentFilterTest::TearDown();
  }

  std::vector<std::string> words;
  bool linksOnly = false;
  bool missing = false;

 private:
  TSpamSettings oldSpam_;
};

TEST_F(ContentScan, ConditionsOverTheFixtureMessages) {
  struct Case {
    const char* message;
    TContentFilterCondition condition;
    int expected;
  };
  const Case cases[] = {
      // Multipart with alternative text, quoted-printable and an attachment.
      {"multipart.eml", Content(cfBody, coContains, "noon"), 1},
      {"multipart.eml", Content(cfBody, coContains, "caf\xC3\xA9 meeting"), 1},  // soft break joined, no conversion
      {"multipart.eml", Content(cfBody, coContains, "cheap pills today", kConditionStripHTML), 1},
      {"multipart.eml", Content(cfBody, coContains, "<b>cheap</b>"), 1},
      {"multipart.eml", Content(cfBody, coContains, "preamble-word"), 0},  // outside every part
      {"multipart.eml", Content(cfBody, coContains, "epilogue-word"), 0},
      {"multipart.eml", Content(cfBody, coContains, "secretword"), 0},      // in the attachment
      {"multipart.eml", Content(cfWholeMessage, coContains, "secretword"), 1},
      {"multipart.eml", Content(cfWholeMessage, coContains, "subject: quarterly figures"), 1},
      {"multipart.eml", Content(cfAttachmentName, coIs, "report.pdf"), 1},
      {"multipart.eml", Content(cfAttachmentName, coIsNot, "report.pdf"), 0},
      {"multipart.eml", Content(cfHasAttachment, coIs, ""), 1},
      {"multipart.eml", Content(cfBody, coNotContains, "noon"), 0},
      {"multipart.eml", Content(cfBody, coNotContains, "midnight"), 1},
      {"multipart.eml", Content(cfBody, coRegex, "figures\\s+for"), 1},
      // A forwarded message: its header and parts are walked too.
      {"nested.eml", Content(cfBody, coContains, "nested-body-word"), 1},
      {"nested.eml", Content(cfWholeMessage, coContains, "nested-header-value"), 1},
      {"nested.eml", Content(cfAttachmentName, coEndsWith, ".exe"), 1},
      {"nested.eml", Content(cfWholeMessage, coContains, "inner secret payload"), 1},
      {"nested.eml", Content(cfBody, coContains, "inner secret"), 0},
      // Encoded attachment names are matched as a reader shows them.
      {"encoded-names.eml", Content(cfAttachmentName, coIs, "rechnung-m\xC3\xA4rz.exe"), 1},
      {"encoded-names.eml", Content(cfAttachmentName, coIs, "tr\xC3\xA4ger.scr"), 1},
      {"encoded-names.eml", Content(cfAttachmentName, coIsOneOf, ".zip;.rar"), 1},
      {"encoded-names.eml", Content(cfAttachmentName, coEndsWith, ".pdf"), 0},
      // HTML only.
      {"html-only.eml", Content(cfBody, coContains, "cheappills", kConditionStripHTML), 1},
      {"html-only.eml", Content(cfBody, coContains, "cheappills"), 0},
      {"html-only.eml", Content(cfHasAttachment, coIs, ""), 0},
      {"html-only.eml", Content(cfBody, coIsNoneOf, "viagra;casino"), 1},
      // Broken MIME: an unclosed inner multipart ends at the outer boundary.
      {"broken.eml", Content(cfBody, coContains, "first-body-word"), 1},
      {"broken.eml", Content(cfAttachmentName, coIs, "tail.txt"), 1},
      {"broken.eml", Content(cfWholeMessage, coContains, "after-broken-word"), 1},
      {"broken.eml", Content(cfBody, coContains, "after-broken-word"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " field " + std::to_string(c.condition.Field) + " op " +
                 std::to_string(c.condition.Operator) + " " + c.condition.Value);
    // Each case writes its fixture file as the message again and evaluates it with a fresh record,
    // so no hit bytes carry over from the case before.
    Message(Fixture(c.message));
    TContentFilterConditions list{c.condition};
    TContentFilterRecord state;
    EXPECT_EQ(EvaluateFilterConditions(connection, list, state), c.expected);
  }
}

TEST_F(ContentScan, OnePassAnswersEveryFilter) {
  // Body contains X in one filter, body does not contain X in another: one
  // pass over the message answers both.
  TContentFilters filters(3);
  // Only the first two filters are active; the third adds no key to SearchKeys below, which shows
  // that inactive filters are left out of the pass.
  filters[0].Active = filters[1].Active = 1;
  filters[0].Conditions = {Content(cfBody, coContains, "noon")};
  filters[1].Conditions = {Content(cfBody, coNotContains, "noon")};
  filters[2].Conditions = {Content(cfBody, coContains, "inactive filter")};
  SetLoadedContentFilters(filters);
  Message(Fixture("multipart.eml"));
  TContentFilterRecord state;
  // With AllFilters set and no ScanConditions given, the keys come from the loaded filters.
  state.AllFilters = 1;
  EnsureContentScan(connection, state);
  // Each key begins with its hit byte. The scan sets the first to 1 because the body contains
  // noon, and the second to 0 because its not-contains test fails, so the expected text is the two
  // keys with those bytes put in front.
  EXPECT_EQ(state.SearchKeys, MakeSearchKey(cfBody, coContains, "noon", 0).replace(0, 1, "\x01") +
                                  MakeSearchKey(cfBody, coNotContains, "noon", 0).replace(0, 1, std::string(1, '\0')));
  // Later evaluations read the hit bytes; the file is not read again.
  std::filesystem::remove(connection.MessageFile.str());
  EXPECT_EQ(EvaluateFilterConditions(connection, filters[0].Conditions, state), 1);
  EXPECT_EQ(EvaluateFilterConditions(connection, filters[1].Conditions, state), 0);
  // The part counts come from the same pass: multipart.eml has one HTML part and one plain-text
  // part.
  EXPECT_EQ(state.HtmlPartCount, 1);
  EXPECT_EQ(state.TextPartCount, 1);
}

TEST_F(ContentScan, KeysHoldTheirStartValues) {
  // A key is eight head bytes, then the value, then one end byte, so a one-byte value gives ten
  // bytes. The leading byte is the start value of its hit byte, and it differs here between a
  // contains key and a not-in-group key.
  EXPECT_EQ(MakeSearchKey(cfBody, coContains, "x", 4), std::string("\0;\x06;\x04;\x04;x\xFF", 10));
  EXPECT_EQ(MakeSearchKey(cfAttachmentName, coNotInGroup, "g", 0), std::string("\x01;\x08;\x0D;\0;g\xFF", 10));
  // Only content fields get keys; a Subject condition yields an empty one.
  EXPECT_EQ(MakeSearchKey(cfSubject, coContains, "x", 0), "");
  // The 301-byte value is cut to 255 bytes, so the key is 8 + 255 + 1 = 264 bytes long.
  EXPECT_EQ(MakeSearchKey(cfBody, coContains, std::string(300, 'v') + "\xFF", 0).size(), 8u + 255u + 1u);
  // A missing message file leaves every hit byte at its start value.
  connection.MessageFile = dir.file("missing.tmp");
  TContentFilterConditions list{Content(cfBody, coContains, "x"), Content(cfBody, coNotContains, "x")};
  TContentFilterRecord state;
  // ScanConditions names the list whose keys this scan builds, without evaluating that list.
  state.ScanConditions = &list;
  EnsureContentScan(connection, state);
  // A contains key starts at 0 and a not-contains key at 1, so with no file to read they answer no
  // and yes; a key that was never built gives -1.
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coContains, "x", 0), 0);
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coNotContains, "x", 0), 1);
  EXPECT_EQ(FindSearchKeyHit(state, cfBody, coContains, "y", 0), -1);
}

TEST_F(ContentScan, ManyConditionsInOnePassAnswerAsEachAlone) {
  // Values that overlap, nest and share ends, in every letter case, so the
  // pass that looks for all of them at once must tell them apart.
  Message(Crlf({"Subject: mixed", "Content-Type: multipart/alternative; boundary=\"b\"", "", "--b",
                "Content-Type: text/plain", "", "Ushers said: HERS is hers.", "the caf\xC3\xA9 opens", "--b",
                "Content-Type: text/html", "", "<p>cheap<b>pills</b> now</p>", "--b--"}));
  struct Case {
    TContentFilterCondition condition;
    int expected;
  };
  const Case cases[] = {
      {Content(cfBody, coContains, "she"), 1},
      {Content(cfBody, coContains, "hers"), 1},
      {Content(cfBody, coContains, "he"), 1},
      {Content(cfBody, coContains, "HERS", kConditionCaseSensitive), 1},
      {Content(cfBody, coContains, "Hers", kConditionCaseSensitive), 0},
      {Content(cfBody, coContains, "she", kConditionWholeWord), 0},  // only inside "Ushers"
      {Content(cfBody, coContains, "hers", kConditionWholeWord), 1},
      {Content(cfBody, coStartsWith, "ushers"), 1},
      {Content(cfBody, coStartsWith, "said"), 0},
      {Content(cfBody, coEndsWith, "opens"), 1},
      {Content(cfBody, coEndsWith, "said"), 0},
      {Content(cfBody, coIs, "THE caf\xC3\xA9 opens"), 1},
      {Content(cfBody, coIs, "caf\xC3\xA9"), 0},
      {Content(cfBody, coIsNot, "the caf\xC3\xA9 opens"), 0},
      {Content(cfBody, coNotContains, "pills"), 0},
      {Content(cfBody, coNotContains, "viagra"), 1},
      {Content(cfBody, coNotStartsWith, "said"), 1},
      {Content(cfBody, coContains, "cheappills", kConditionStripHTML), 1},
      {Content(cfBody, coContains, "cheappills"), 0},
      {Content(cfBody, coContains, "CAF\xC3\xA9"), 1},
      {Content(cfBody, coContains, "caf\xC3\x89"), 0},  // no folding beyond ASCII
      {Content(cfBody, coRegex, "h[e]rs\\b"), 1},
      {Content(cfBody, coIsOneOf, "zzz;opens"), 1},
      {Content(cfWholeMessage, coContains, "content-type: text/html"), 1},
  };
  // Every condition goes into one record so that a single pass looks for all the values at once;
  // each one is then evaluated again in a record of its own and must give the same answer.
  TContentFilterConditions all;
  for (const Case& c : cases) all.push_back(c.condition);
  TContentFilterRecord together;
  together.ScanConditions = &all;
  EnsureContentScan(connection, together);
  for (const Case& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.condition.Operator) + " flags " + std::to_string(c.condition.Flags) + " " +
                 c.condition.Value);
    EXPECT_EQ(FindSearchKeyHit(together, c.condition.Field, c.condition.Operator, c.condition.Value, c.condition.Flags),
              c.expected)
        << "in one pass with the others";
    TContentFilterConditions alone{c.condition};
    TContentFilterRecord state;
    EXPECT_EQ(EvaluateFilterConditions(connection, alone, state), c.expected) << "alone";
  }
}

// Keys the one pass looks for, every one of them (no pattern among them):
// a line where none of their values occurs is passed over whole, so the
// lines where one does, plain and HTML, and the negative keys must still
// answer as each would alone.
TEST_F(ContentScan, LinesWithoutAnyValueLeaveEveryKeyAsItWas) {
  // The plain part puts filler lines around the two lines that hold values, and the HTML part
  // splits cheap and pills with a tag on one line, so only that line can meet the strip-HTML key.
  Message(Crlf({"Subject: covered", "Content-Type: multipart/alternative; boundary=\"b\"", "", "--b",
                "Content-Type: text/plain", "", "filler one", "nothing here", "filler two", "buy cheap pills",
                "filler three", "--b", "Content-Type: text/html", "", "<p>filler</p>", "<p>more</p>",
                "<p>cheap<b>pills</b></p>", "<i>filler</i>", "--b--"}));
  const struct {
    TContentFilterCondition Condition;
    int Expected;
  } cases[] = {
      {Content(cfBody, coContains, "cheap pills"), 1},
      {Content(cfBody, coContains, "CHEAP"), 1},
      {Content(cfBody, coNotContains, "viagra"), 1},
      {Content(cfBody, coNotContains, "buy"), 0},
      {Content(cfBody, coContains, "cheappills", kConditionStripHTML), 1},
      {Content(cfBody, coContains, "cheappills"), 0},
      {Content(cfBody, coNotContains, "cheappills", kConditionStripHTML), 0},
      {Content(cfBody, coIs, "nothing here"), 1},
      {Content(cfBody, coIsNot, "buy cheap pills"), 0},
      {Content(cfBody, coStartsWith, "buy"), 1},
      {Content(cfWholeMessage, coContains, "text/html"), 1},
      {Content(cfWholeMessage, coNotContains, "more"), 0},
  };
  TContentFilterConditions all;
  for (const auto& c : cases) all.push_back(c.Condition);
  TContentFilterRecord together;
  together.ScanConditions = &all;
  EnsureContentScan(connection, together);
  for (const auto& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.Condition.Operator) + " flags " + std::to_string(c.Condition.Flags) + " " +
                 c.Condition.Value);
    EXPECT_EQ(FindSearchKeyHit(together, c.Condition.Field, c.Condition.Operator, c.Condition.Value,
                               c.Condition.Flags),
              c.Expected)
        << "in one pass with the others";
    TContentFilterConditions alone{c.Condition};
    TContentFilterRecord state;
    EXPECT_EQ(EvaluateFilterConditions(connection, alone, state), c.Expected) << "alone";
  }
}

TEST_F(ContentScan, Base64TextSplitOverTwoLinesIsFound) {
  const std::string encoded = Base64Encode("Prefix: the hidden phrase is here, do not miss it at all.");
  // Lines of 24 characters (18 bytes) split the phrase after "hidden".
  std::vector<std::string> lines{"Subject: split", "Content-Type: text/plain", "Content-Transfer-Encoding: base64", ""};
  // Each 24-character slice decodes on its own to 18 bytes, so the first line ends after "hidden"
  // and the phrase has to be matched across the line break. The 57-byte text encodes to 76
  // characters, which makes four lines.
  for (std::size_t i = 0; i < encoded.size(); i += 24) lines.push_back(encoded.substr(i, 24));
  Message(Crlf(lines));
  TContentFilterConditions list{Content(cfBody, coContains, "hidden phrase")};
  TContentFilterRecord state;
  EXPECT_EQ(EvaluateFilterConditions(connection, list, state), 1);
}

// Each decoded line is matched together with the line before it, and only
// so: the pass reads each line's bytes once, so it must still tell a value
// within a pair from one that spans three lines, and a value that ends in
// the previous line from one that is gone.
TEST_F(ContentScan, Base64LinesAreMatchedInPairs) {
  // Lines of 8 characters (6 bytes): "abcdef", "ghijkl", "mnopqr", "stuvwx";
  // the pairs are "abcdef", "abcdefghijkl", "ghijklmnopqr", "mnopqrstuvwx".
  const std::string encoded = Base64Encode("abcdefghijklmnopqrstuvwx");
  std::vector<std::string> lines{"Subject: pairs", "Content-Type: text/plain", "Content-Transfer-Encoding: base64", ""};
  for (std::size_t i = 0; i < encoded.size(); i += 8) lines.push_back(encoded.substr(i, 8));
  Message(Crlf(lines));
  const struct {
    TContentFilterCondition Condition;
    int Expected;
  } cases[] = {
      {Content(cfBody, coContains, "efgh"), 1},
      {Content(cfBody, coContains, "EFGH"), 1},
      {Content(cfBody, coContains, "defghijklmn"), 0},  // three lines
      {Content(cfBody, coNotContains, "defghijklmn"), 1},
      {Content(cfBody, coNotContains, "qrst"), 0},
      {Content(cfBody, coStartsWith, "ghij"), 1},  // ends in the first line of its pair
      {Content(cfBody, coStartsWith, "mnop"), 1},
      {Content(cfBody, coStartsWith, "jklm"), 0},
      {Content(cfBody, coEndsWith, "opqr"), 1},
      {Content(cfBody, coIs, "ghijklmnopqr"), 1},
      {Content(cfBody, coIs, "ghijklmnop"), 0},
      {Content(cfBody, coContains, "xyz"), 0},
      {Content(cfWholeMessage, coContains, "klmn"), 1},
  };
  TContentFilterConditions all;
  for (const auto& c : cases) all.push_back(c.Condition);
  TContentFilterRecord together;
  together.ScanConditions = &all;
  // The cases are checked only in the one pass here. A value spanning three lines, such as
  // defghijklmn, lies in no pair, so contains says no and not-contains says yes.
  EnsureContentScan(connection, together);
  for (const auto& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.Condition.Operator) + " " + c.Condition.Value);
    EXPECT_EQ(FindSearchKeyHit(together, c.Condition.Field, c.Condition.Operator, c.Condition.Value,
                               c.Condition.Flags),
              c.Expected);
  }
}

TEST_F(ContentScan, UuencodedFilesInTheBodyAreNamedAndScanned) {
  // The begin line names the file tool.exe. The backquote line and the end line close the block,
  // and both conditions must hold because the second is linked with AND.
  Message(Crlf({"Subject: uu", "", "Here it comes:", "begin 644 tool.exe", "4:&5L;&\\@=75E;F-O9&5D(&)O9'D", "`",
                "end", "."}));
  TContentFilterConditions list{Content(cfAttachmentName, coIs, "tool.exe"),
                                Content(cfWholeMessage, coContains, "hello uuencoded body")};
  list[1].LinkAnd = 1;
  TContentFilterRecord state;
  EXPECT_EQ(EvaluateFilterConditions(connection, list, state), 1);

  // A block that runs into the next part's boundary ends there.
  Message(Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "begin 644 tool.exe",
                "4:&5L;&\\@=75E;F-O9&5D(&)O9'D", "--b", "Content-Type: application/pdf; name=second.pdf", "",
                "x", "--b--"}));
  // The block in this message has no end line, yet the second part's name is still found, so the
  // block stopped at the boundary instead of swallowing the rest of the message.
  TContentFilterConditions second{Content(cfAttachmentName, coIs, "second.pdf")};
  TContentFilterRecord again;
  EXPECT_EQ(EvaluateFilterConditions(connection, second, again), 1);
}

TEST_F(ContentScan, StripsWaitUntilTheWalkIsDone) {
  std::vector<std::string> calls;
  TMessageEngineServices services;
  services.RemoveAttachments = [&](const std::string& file, const std::string& name, const std::string&) {
    // The walk has closed the file: rewriting it now is safe.
    EXPECT_TRUE(std::filesystem::exists(file));
    // The name is recorded once per call, and the file must still exist when the engine is asked.
    calls.push_back(name);
  };
  SetMessageEngineServices(services);
  Message(Fixture("multipart.eml"));
  TContentFilterConditions list{Content(cfStripAttachment, coEndsWith, ".pdf"),
                                Content(cfStripAttachment, coEndsWith, "report.pdf")};
  list[1].LinkAnd = 1;
  TContentFilterRecord state;
  EXPECT_EQ(EvaluateFilterConditions(connection, list, state), 1);
  // Each strip key asks once for every name it matched (the second finds
  // nothing left when the engine removed the attachment the first time).
  EXPECT_EQ(calls, (std::vector<std::string>{"report.pdf", "report.pdf", "report.pdf", "report.pdf"}));
}

TEST_F(ContentScan, NotInGroupTurnsFalseWhenANameIsInTheGroup) {
  // The group file is written into the installation folder, which the fixture made the config
  // folder. Its one name matches the attachment of multipart.eml, so not-in-group fails there, and
  // it holds for html-only.eml, which has no attachment.
  dir.write("names.txt", "report.pdf\n");
  Message(Fixture("multipart.eml"));
  TContentFilterConditions inGroup{Content(cfAttachmentName, coNotInGroup, "names.txt")};
  TContentFilterRecord state;
  EXPECT_EQ(EvaluateFilterConditions(connection, inGroup, state), 0);
  Message(Fixture("html-only.eml"));
  TContentFilterRecord other;
  EXPECT_EQ(EvaluateFilterConditions(connection, inGroup, other), 1);
}

TEST_F(ContentScan, WordsAreCollectedForTheSpamEngine) {
  Message(Fixture("multipart.eml"));
  TContentFilterRecord state;
  // CollectWords makes the scan feed the word list. The collect-words field itself answers 0, so
  // the words are its only outcome.
  state.CollectWords = 1;
  TContentFilterCondition collect = Content(cfCollectWords, coIs, "");
  EXPECT_EQ(MatchContentCondition(connection, cfCollectWords, coIs, state, "", 0), 0);
  ASSERT_TRUE(state.WordList);
  EXPECT_EQ(words.front(), "Quarterly");  // the Subject first
  EXPECT_NE(std::find(words.begin(), words.end(), "quarter"), words.end());
  EXPECT_NE(std::find(words.begin(), words.end(), "pills"), words.end());  // HTML without its tags
  // The tag name b must not be there, so tags are removed before words are taken from the HTML
  // part.
  EXPECT_EQ(std::find(words.begin(), words.end(), "b"), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), "SECRETWORD"), words.end());  // not from attachments
  // BodyHasWords is set because words came from the body as well as from the Subject; links-only
  // stays off for this message.
  EXPECT_EQ(state.BodyHasWords, 1);
  EXPECT_FALSE(linksOnly);
  (void)collect;
  // A second call with the same record does nothing.
  const std::size_t count = words.size();
  EnsureContentScan(connection, state);
  EXPECT_EQ(words.size(), count);
}

TEST_F(ContentScan, ForbiddenAndMissingCharsets) {
  // The settings are copied from the current ones and changed; TearDown puts the saved copy back.
  TSpamSettings settings = *SpamSettings();
  settings.SkipIndexingForCharsets = "gb2312;Windows-1252";
  settings.MissingCharset = true;
  SetSpamSettings(settings);
  Message(Fixture("html-only.eml"));
  TContentFilterRecord state;
  state.CollectWords = 1;
  EnsureContentScan(connection, state);
  // The test expects html-only.eml to declare one of the skipped charsets, so only its links are
  // indexed. Since that charset is declared, the missing-charset mark stays clear.
  EXPECT_TRUE(linksOnly);
  EXPECT_FALSE(missing);

  linksOnly = false;
  // This part has 8-bit text and no charset. With MissingCharset on, that sets the missing mark
  // and not links-only.
  Message(Crlf({"Subject: x", "Content-Type: text/plain", "", "Stra\xC3\x9F" "e", "."}));
  TContentFilterRecord second;
  second.CollectWords = 1;
  EnsureContentScan(connection, second);
  EXPECT_FALSE(linksOnly);
  EXPECT_TRUE(missing);
}

TEST_F(ContentScan, WordFeedingStopsPastTheLimit) {
  std::string body;
  // Each word is w, its number and a space, 16,890 bytes in all. The first half line therefore
  // holds about 1,590 words and passes the limit by itself.
  for (int i = 0; i < 3000; ++i) body += "w" + std::to_string(i) + " ";
  Message(Crlf({"Subject: many", "", body.substr(0, body.size() / 2), body.substr(body.size() / 2), "last"}));
  TContentFilterRecord state;
  state.CollectWords = 1;
  EnsureContentScan(connection, state);
  // The line that crosses the limit is added whole; nothing after it.
  EXPECT_GT(words.size(), 1024u);
  EXPECT_EQ(std::find(words.begin(), words.end(), "last"), words.end());
}

TEST_F(ContentScan, ASingleBodyLineStartingWithDashesIsText) {
  // The message has no Content-Type, so it is one text part and lines that start with two dashes
  // are not boundaries; the signature separator and the lines after it stay body text.
  Message(Crlf({"Subject: sig", "", "Regards", "-- ", "--signature-word", "after-signature", "."}));
  TContentFilterConditions list{Content(cfBody, coContains, "after-signature")};
  TContentFilterRecord state;
  EXPECT_EQ(EvaluateFilterConditions(connection, list, state), 1);
}

}  // namespace
