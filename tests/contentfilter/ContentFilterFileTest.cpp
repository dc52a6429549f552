/*
 * Tests reading and writing content.xml. SaveContentFilters and ContentFiltersText write a filter
 * list, LoadContentFilters and ReadContentFiltersText read it back, and ReloadContentFilters fills
 * the shared table that LoadedContentFilters hands out. EveryKindAndAction builds a list covering
 * every condition kind and action for the round trip. Further tests check the exact writer layout
 * against a stored file, lenient parsing of odd values, false with an emptied list for unreadable
 * input, refused writes that leave the old file alone, and that readers of the loaded table keep
 * what they took.
 */
#include "contentfilter/ContentFilterUnit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

std::string DataFile(const std::string& name) {
  // CORVANE_TEST_DATA gives the test data folder.
  return TempDir::read(std::string(CORVANE_TEST_DATA) + "/contentfilter/" + name);
}

// One filter per condition kind (kind 0 once per field, the operators and
// flags spread over them), and every action with its group.
TContentFilters EveryKindAndAction() {
  // Builds 11 filters for kinds 0 to 10, with the odd kinds active. Kind 0 gets 29 conditions,
  // fields 0 to 28, and each other kind gets one.
  TContentFilters filters;
  for (std::uint8_t kind = 0; kind <= 10; ++kind) {
    TContentFilterItem f;
    f.Active = kind % 2;
    // Markup characters and quotes in the title check that entities are written and read back.
    f.Title = "Kind " + std::to_string(kind) + " <&> \"quoted\" 'single'";
    f.ReadOnly = kind == 3;
    // A negative ID for kind 4 and multiples of 1000 otherwise.
    f.ID = kind == 4 ? -7 : kind * 1000;
    const std::uint8_t fields = kind == 0 ? 29 : 1;
    for (std::uint8_t field = 0; field < fields; ++field) {
      TContentFilterCondition c;
      c.LinkAnd = field % 2;
      c.LogicalNot = field % 3 == 0;
      c.BracketsLeft = field == 2 ? 3 : 0;
      // 65535 is the top of a 16-bit count, so the full width must survive the trip.
      c.BracketsRight = field == 4 ? 65535 : 0;
      c.Kind = kind;
      c.Field = field;
      c.Operator = static_cast<std::uint8_t>(field % 14);
      // Field 0 keeps an empty value, which the writer leaves out. The others carry non-ASCII text
      // and markup.
      c.Value = field == 0 ? "" : "value " + std::to_string(field) + " ü & <b>";
      c.Flags = static_cast<std::uint8_t>(field % 8);
      c.SizeSmaller = field % 2;
      // INT32_MIN is spelled as -2147483647 - 1 because 2147483648 does not fit an int literal.
      c.Number = field == 5 ? -2147483647 - 1 : field * 1048576;
      c.SecondValue = kind == 5 ? "bl.example.org" : "";
      f.Conditions.push_back(c);
    }
    f.Actions.ProcessNext = kind % 2;
    filters.push_back(f);
  }
  TContentFilterItem all;
  all.Active = 1;
  all.Title = "Every action";
  // A condition left at its defaults.
  all.Conditions.push_back({});
  TContentFilterActions& a = all.Actions;
  a.Accept = a.Delete = a.Reject = a.MarkGenuine = a.MarkSpam = a.ProcessNext = a.Execute = 1;
  a.ExecuteFilter = "/usr/local/bin/check %%Sender%%";
  a.ExternalFilterType = 2;
  a.Forward = "a@example.com;b@example.com";
  a.TarpitSender = a.FixRFC822 = a.SMTPResponse = a.StripAll = 1;
  a.SMTPMessage = "550 No, thanks";
  a.Respond = 1;
  a.RespondFrom = "postmaster@example.com";
  a.RespondSubject = "Your message";
  a.RespondIsFile = 0;
  a.RespondText = "line one\nline two\n  indented";
  a.RespondSendType = 2;
  a.SendMessage = 1;
  a.SendFrom = "filter@example.com";
  a.SendTo = "admin@example.com";
  a.SendSubject = "Caught";
  a.SendIsFile = 1;
  a.SendText = "c:\\texts\\caught.txt";
  a.SendSendType = 1;
  a.EditHeaders = 1;
  a.HeaderActions = "0X-Filtered: yes\n1X-Spam:";
  a.HeaderFooter = 1;
  a.HeaderFile = "header.txt";
  a.FooterFile = "footer.html";
  a.CopyMessage = 1;
  a.CopyMessageTo = "archive@example.com";
  a.Append = 1;
  a.AppendText = "%%Sender%% caught";
  a.AppendFile = "caught.log";
  a.AppendRewrite = 1;
  a.Extract = 1;
  a.ExtractTo = "c:\\extract\\";
  a.ExtractPackage = 3;
  filters.push_back(all);
  // Groups present with every value empty.
  TContentFilterItem empty;
  // Each action group is switched on with all its values empty, to check that empty groups still
  // read back equal.
  empty.Actions.Respond = empty.Actions.SendMessage = empty.Actions.EditHeaders = 1;
  empty.Actions.HeaderFooter = empty.Actions.CopyMessage = empty.Actions.Append = empty.Actions.Extract = 1;
  filters.push_back(empty);
  return filters;
}

TEST(ContentFilterFile, EveryKindAndActionRoundTripsByteForByte) {
  TempDir dir;
  const TContentFilters filters = EveryKindAndAction();
  const std::string first = dir.file("content.xml");
  ASSERT_TRUE(SaveContentFilters(first, filters));

  TContentFilters loaded;
  ASSERT_TRUE(LoadContentFilters(first, loaded));
  ASSERT_EQ(loaded.size(), filters.size());
  // Each item must compare equal, and a second save of the loaded list must match the first file
  // byte for byte.
  for (std::size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(loaded[i], filters[i]) << "filter " << i;

  const std::string second = dir.file("again.xml");
  ASSERT_TRUE(SaveContentFilters(second, loaded));
  EXPECT_EQ(TempDir::read(second), TempDir::read(first));
}

TEST(ContentFilterFile, WriterLayoutMatchesTheStoredFile) {
  // The fixture is the file as the server keeps it; it reads and writes back
  // unchanged.
  const std::string stored = DataFile("content.xml");
  ASSERT_FALSE(stored.empty());
  TContentFilters filters;
  // The stored file must read into exactly two filters with the values checked below and write
  // back identically.
  ASSERT_TRUE(ReadContentFiltersText(stored, filters));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].Title, "Big attachments & spam");
  ASSERT_EQ(filters[0].Conditions.size(), 2u);
  EXPECT_EQ(filters[0].Conditions[0].Kind, ckMessageSize);
  EXPECT_EQ(filters[0].Conditions[0].Number, 1048576);
  EXPECT_EQ(filters[0].Conditions[1].Value, "*.exe; *.scr");
  EXPECT_EQ(filters[0].Actions.ProcessNext, 0);
  EXPECT_EQ(filters[0].Actions.HeaderActions, "0X-Filter: big");
  EXPECT_EQ(filters[1].Actions.ProcessNext, 1);
  EXPECT_EQ(filters[1].Actions.Respond, 1);
  EXPECT_EQ(ContentFiltersText(filters), stored);
}

TEST(ContentFilterFile, ValuesAreWrittenInTheirFileForm) {
  TContentFilterItem f;
  f.Actions.ProcessNext = 1;
  f.Conditions.push_back({});
  // A default item with one default condition. ProcessNext 1 is written as STOP 0.
  const std::string text = ContentFiltersText({f});
  // Zero numbers and empty texts are left out; flags are always written.
  EXPECT_EQ(text,
            "<CONTENTFILTER><FILTER><ACTIVE>0</ACTIVE>\r\n<READONLY>0</READONLY>\r\n"
            "<CONDITION><AND>0</AND>\r\n<LOGICALNOT>0</LOGICALNOT>\r\n"
            "<MESSAGESIZESMALLER>0</MESSAGESIZESMALLER>\r\n</CONDITION>\r\n"
            "<ACCEPT>0</ACCEPT>\r\n<REJECT>0</REJECT>\r\n<DELETE>0</DELETE>\r\n<MARKGENUINE>0</MARKGENUINE>\r\n"
            "<MARKSPAM>0</MARKSPAM>\r\n<STOP>0</STOP>\r\n<EXECUTE>0</EXECUTE>\r\n"
            "<TARPITSENDER>0</TARPITSENDER>\r\n<FIXRFC822>0</FIXRFC822>\r\n<SMTPRESPONSE>0</SMTPRESPONSE>\r\n"
            "<STRIPALL>0</STRIPALL>\r\n</FILTER>\r\n</CONTENTFILTER>\r\n");
  // An empty list writes a self-closing root.
  EXPECT_EQ(ContentFiltersText({}), "<CONTENTFILTER/>\r\n");
}

TEST(ContentFilterFile, LenientReading) {
  struct Case {
    const char* what;
    std::string filterBody;
    std::function<void(const TContentFilterItem&)> check;
  };
  // STOP is the inverse of ProcessNext, and a missing STOP means go on. TRUE and true count as set
  // for Active and ReadOnly, while 2 and yes leave Accept and Reject at 0.
  const Case cases[] = {
      {"STOP 1 stops", "<STOP>1</STOP>", [](auto& f) { EXPECT_EQ(f.Actions.ProcessNext, 0); }},
      {"STOP 0 goes on", "<STOP>0</STOP>", [](auto& f) { EXPECT_EQ(f.Actions.ProcessNext, 1); }},
      {"no STOP goes on", "", [](auto& f) { EXPECT_EQ(f.Actions.ProcessNext, 1); }},
      {"flag words", "<ACTIVE>TRUE</ACTIVE><READONLY>true</READONLY><ACCEPT>2</ACCEPT><REJECT>yes</REJECT>",
       [](auto& f) {
         EXPECT_EQ(f.Active, 1);
         EXPECT_EQ(f.ReadOnly, 1);
         EXPECT_EQ(f.Actions.Accept, 0);
         EXPECT_EQ(f.Actions.Reject, 0);
       }},
      {"long title", "<TITLE>" + std::string(80, 't') + "</TITLE>",
       [](auto& f) { EXPECT_EQ(f.Title, std::string(63, 't')); }},
      {"title cut on a character", "<TITLE>" + std::string(62, 't') + "\xC3\xBC</TITLE>",
       [](auto& f) { EXPECT_EQ(f.Title, std::string(62, 't')); }},
      {"bad numbers", "<ID>12abc</ID><EXTERNALFILTERTYPE>-</EXTERNALFILTERTYPE>",
       [](auto& f) {
         EXPECT_EQ(f.ID, 0);
         EXPECT_EQ(f.Actions.ExternalFilterType, 0);
       }},
      {"numbers cut to their width",
       "<CONDITION><BRACKETSLEFT>65537</BRACKETSLEFT><HEADERTYPE>258</HEADERTYPE>"
       "<MESSAGESIZE>-5</MESSAGESIZE><CONTAIN>" + std::string(300, 'v') + "</CONTAIN></CONDITION>",
       [](auto& f) {
         ASSERT_EQ(f.Conditions.size(), 1u);
         EXPECT_EQ(f.Conditions[0].BracketsLeft, 1);
         EXPECT_EQ(f.Conditions[0].Field, 2);
         EXPECT_EQ(f.Conditions[0].Number, -5);
         EXPECT_EQ(f.Conditions[0].Value, std::string(255, 'v'));
       }},
      {"only CONDITION children are conditions",
       "<CONDITION><AND>1</AND></CONDITION><RULE><AND>1</AND></RULE><CONDITION/>",
       [](auto& f) {
         ASSERT_EQ(f.Conditions.size(), 2u);
         EXPECT_EQ(f.Conditions[0].LinkAnd, 1);
         EXPECT_EQ(f.Conditions[1], TContentFilterCondition{});
       }},
      {"HEADER with VALUE", "<HEADER><VALUE>0X-A: b</VALUE></HEADER>",
       [](auto& f) {
         EXPECT_EQ(f.Actions.EditHeaders, 1);
         EXPECT_EQ(f.Actions.HeaderActions, "0X-A: b");
       }},
      {"entities decoded", "<SMTPMESSAGE>550 &lt;no&gt; &amp; &#252;</SMTPMESSAGE>",
       [](auto& f) { EXPECT_EQ(f.Actions.SMTPMessage, "550 <no> & \xC3\xBC"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TContentFilters filters;
    // Each case body is placed inside a single FILTER under the root.
    ASSERT_TRUE(ReadContentFiltersText("<CONTENTFILTER><FILTER>" + c.filterBody + "</FILTER></CONTENTFILTER>", filters));
    ASSERT_EQ(filters.size(), 1u);
    c.check(filters[0]);
  }
}

TEST(ContentFilterFile, HeaderValueIsWrittenBackAsVal) {
  TContentFilters filters;
  ASSERT_TRUE(ReadContentFiltersText("<CONTENTFILTER><FILTER><HEADER><VALUE>0X-A: b</VALUE></HEADER></FILTER>"
                                     "</CONTENTFILTER>",
                                     filters));
  // A header edit read from VALUE is written back under the VAL tag.
  EXPECT_NE(ContentFiltersText(filters).find("<HEADER><VAL>0X-A: b</VAL>\r\n</HEADER>"), std::string::npos);
}

TEST(ContentFilterFile, EveryChildOfTheRootIsAFilter) {
  TContentFilters filters;
  // Every child of the root is read as a filter whatever its tag, unlike conditions, which must be
  // CONDITION.
  ASSERT_TRUE(ReadContentFiltersText(
      "<CONTENTFILTER><FILTER><TITLE>a</TITLE></FILTER><RULE><TITLE>b</TITLE></RULE></CONTENTFILTER>", filters));
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[1].Title, "b");
}

TEST(ContentFilterFile, NothingToReadGivesFalseAndAnEmptyList) {
  // The root must be CONTENTFILTER in upper case and hold at least one child; anything else reads
  // as nothing.
  const std::string texts[] = {
      "",
      "<FILTERS><FILTER><TITLE>a</TITLE></FILTER></FILTERS>",
      "<contentfilter><FILTER/></contentfilter>",
      "<CONTENTFILTER></CONTENTFILTER>",
      "<CONTENTFILTER/>",
      "not xml at all <<<",
      std::string("\0\0\0", 3),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The list starts non-empty to show that a failed read clears it.
    TContentFilters filters(3);
    EXPECT_FALSE(ReadContentFiltersText(text, filters));
    EXPECT_TRUE(filters.empty());
  }
  TempDir dir;
  TContentFilters filters(2);
  EXPECT_FALSE(LoadContentFilters(dir.file("missing.xml"), filters));
  EXPECT_TRUE(filters.empty());
}

TEST(ContentFilterFile, RefusedWriteReportsFalseAndKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir.write("content.xml", "old");
  std::filesystem::create_directory(dir.path() / "folder.xml");
  TContentFilters filters(1);
  // A folder in the way, and a file where a folder should be: refused even
  // for root.
  EXPECT_FALSE(SaveContentFilters(dir.file("folder.xml"), filters));
  EXPECT_FALSE(SaveContentFilters(file + "/inner.xml", filters));
  EXPECT_EQ(TempDir::read(file), "old");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.xml"));
}

TEST(ContentFilterFile, ClearingAnItemZeroesIt) {
  TContentFilters filters = EveryKindAndAction();
  // A cleared item equals a default-built one, and clearing the list empties it.
  ClearContentFilterItem(filters.back());
  EXPECT_EQ(filters.back(), TContentFilterItem{});
  ClearContentFilters(filters);
  EXPECT_TRUE(filters.empty());
}

TEST(ContentFilterFile, TheLoadedTableIsASnapshot) {
  TempDir dir;
  TContentFilters filters(2);
  filters[0].Title = "first";
  ASSERT_TRUE(SaveContentFilters(dir.file("content.xml"), filters));
  ASSERT_TRUE(ReloadContentFilters(dir.file("content.xml")));
  const auto held = LoadedContentFilters();
  ASSERT_EQ(held->size(), 2u);
  // A reload from a missing file returns false and empties the shared table.
  EXPECT_FALSE(ReloadContentFilters(dir.file("missing.xml")));
  EXPECT_TRUE(LoadedContentFilters()->empty());
  // The snapshot taken before the failed reload still holds its two items.
  EXPECT_EQ((*held)[0].Title, "first");  // a reader keeps what it took
}

}  // namespace
