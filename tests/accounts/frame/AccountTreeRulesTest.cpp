// The tree's rules without a tree: where a record is listed, node texts and
// order, the search filters and the filter text the database store receives.
#include <gtest/gtest.h>

#include <string>

#include "accounts/frame/AccountTreeRules.h"
#include "dblib/DbAccountFilter.h"
#include "store/accounts/DomainList.h"

namespace {

TAccountRecord Record(std::uint8_t type, const std::string& aliases, const std::string& fullName = "") {
  TAccountRecord r;
  r.SetU_Type(type);
  r.SetAliases(aliases);
  r.SetFullName(fullName);
  return r;
}

TEST(AccountTreeRulesTest, RecordsGoToTheirCategoryWithTheirImage) {
  struct Case {
    const char* name;
    TAccountRecord record;
    int category;
    int image;
  };
  TAccountRecord admin = Record(0, "a");
  admin.SetAdministrator(true);
  TAccountRecord domainAdmin = Record(0, "b");
  domainAdmin.SetAdministrator(true);
  domainAdmin.SetDomainAdmin(true);
  TAccountRecord marked = Record(1, "list");
  marked.Bytes()[1030] = 1;
  const Case cases[] = {
      {"user", Record(0, "u"), 0, 2},
      {"administrator", admin, 0, 9},
      {"domain administrator", domainAdmin, 0, 10},
      {"group", Record(7, "g"), 1, 43},
      {"mailing list", Record(1, "m"), 2, 6},
      {"mailing list marked as list server", marked, 3, 12},
      {"list server", Record(6, "l"), 3, 12},
      {"executable", Record(2, "e"), 4, 4},
      {"static route", Record(4, "r"), 6, 5},
      {"notification", Record(3, "n"), 7, 3},
      {"catalog", Record(5, "c"), 8, 13},
      {"unknown type", Record(8, "x"), -1, -1},
      {"type 255", Record(255, "y"), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CategoryOfRecord(c.record), c.category);
    EXPECT_EQ(AccountImage(c.record), c.image);
  }
}

TEST(AccountTreeRulesTest, PageKindsMapToTheirCategory) {
  // page kind -> category index, and back through the table.
  const int expected[kPageKindCount] = {0, 0, 5, 4, 7, 2, 6, 8, 3, 1};
  for (int kind = 0; kind < kPageKindCount; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(CategoryOfPageKind(kind), expected[kind]);
    if (kind != kPageDomain) {
      EXPECT_EQ(kAccountCategories[std::size_t(expected[kind])].PageKind, kind);
    }
  }
  EXPECT_EQ(CategoryOfPageKind(42), 0);
}

TEST(AccountTreeRulesTest, DomainTextsFollowTheDisplayMode) {
  struct Case {
    int mode;
    const char* name;
    const char* description;
    const char* text;
  } cases[] = {
      {0, "example.com", "Example", "example.com"},
      {1, "example.com", "Example", "(Example) example.com"},
      {2, "example.com", "Example", "example.com (Example)"},
      {1, "example.com", "", "example.com"},
      {2, "example.com", "", "example.com"},
      {0, "xn--bcher-kva.example", "", "b\xC3\xBC" "cher.example"},
      {2, "xn--bcher-kva.example", "Books", "b\xC3\xBC" "cher.example (Books)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(DomainNodeText(c.name, c.mode, c.description), c.text);
  }
  EXPECT_EQ(AccountNodeText(Record(0, "john;j.smith"), "xn--bcher-kva.example"), "john@b\xC3\xBC" "cher.example");
}

TEST(AccountTreeRulesTest, ThePrimaryDomainComesFirstThenTextOrderWithoutCase) {
  EXPECT_LT(CompareDomainNodes(0, "zulu.org", 1, "alpha.org"), 0);
  EXPECT_GT(CompareDomainNodes(2, "(A) a.org", 0, "zulu.org"), 0);
  EXPECT_LT(CompareDomainNodes(1, "Alpha.org", 2, "beta.org"), 0);
  EXPECT_GT(CompareDomainNodes(1, "gamma.org", 2, "BETA.org"), 0);
  EXPECT_EQ(CompareDomainNodes(1, "same.org", 2, "SAME.org"), 0);
}

TEST(AccountTreeRulesTest, FilterItemsMatchSubstringsWithoutCase) {
  struct Case {
    const char* filter;
    const char* text;
    bool matches;
  } cases[] = {
      {"", "anything", true},
      {"EXAMPLE", "mail.example.com", true},
      {"other", "mail.example.com", false},
      {"nothing;example", "mail.example.com", true},
      {"example;nothing", "mail.example.com", true},
      {" exa ; zzz ", "mail.example.com", true},
      {";", "mail.example.com", false},
      {"zzz;;yyy", "mail.example.com", false},
      {"a;b", "x;y", false},  // without ";" items the whole filter is one text
      {"x;y", "x;y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " in " + c.text);
    EXPECT_EQ(MatchesDomainFilter(c.filter, c.text), c.matches);
  }
}

TEST(AccountTreeRulesTest, AccountFilterTestsTypeThenNameAndAliases) {
  const TAccountRecord user = Record(0, "john;JS", "John Smith;sales");
  // An enumeration tests the record as the file holds it, scrambled.
  TAccountRecord image = user;
  ScrambleRecord(image.data());
  struct Case {
    const char* filter;
    int type;
    bool matches;
  };
  const Case cases[] = {
      {"smith", -1, true}, {"js", -1, true},          {"SALES", 0, true}, {"smith", 7, false},
      {"mary", -1, false}, {"mary;john", -1, true},   {"", 0, true},      {"", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " type " + std::to_string(c.type));
    EXPECT_EQ(MatchesAccountFilter(c.filter, c.type, user), c.matches);
    TLazyAccountRecord lazy;
    lazy.SetImage(image.data());
    EXPECT_EQ(MatchesAccountFilter(c.filter, c.type, lazy), c.matches) << "as an enumeration reads it";
  }
}

TEST(AccountTreeRulesTest, StoreFilterTextIsWhatTheDatabaseUnderstands) {
  EXPECT_EQ(StoreFilterText("", -1), "");
  EXPECT_EQ(StoreFilterText("John", -1), "(U_Name LIKE '%john%' OR U_Alias LIKE '%john%')");
  EXPECT_EQ(StoreFilterText("O'Neil", 7), "(U_Name LIKE '%o''neil%' OR U_Alias LIKE '%o''neil%') AND (U_Type = 7)");

  struct Case {
    const char* name;
    std::string filter;
    int type;
  } cases[] = {
      {"plain", "john", -1},
      {"quote", "o'neil", 0},
      {"quotes only", "''''", -1},
      {"like characters", "50%_off!", 6},
      {"long", std::string(200, 'a'), 5},
      {"long quotes", std::string(200, '\''), 1},
      {"long multibyte", std::string(60, 'x') + std::string(40, '\xC3') + "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = StoreFilterText(c.filter, c.type);
    EXPECT_LE(text.size(), 255u);
    TDbAccountFilter parsed;
    ASSERT_TRUE(ParseDbAccountFilter(text, parsed)) << text;
    EXPECT_TRUE(parsed.HasText);
    EXPECT_EQ(parsed.Type, c.type);
    // The whole filter, or a start of it when it had to be shortened.
    std::string lower = c.filter;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower.rfind(parsed.Text, 0), 0u) << parsed.Text;
  }
}

TEST(AccountTreeRulesTest, DatabaseFilterParserRefusesAnythingElse) {
  struct Case {
    const char* text;
    bool accepted;
    int type;
    const char* substring;
  } cases[] = {
      {"", true, -1, nullptr},
      {"   ", true, -1, nullptr},
      {"U_Type = 7", true, 7, nullptr},
      {"u_type=0", true, 0, nullptr},
      {"(U_Name LIKE '%a%' OR U_Alias LIKE '%a%')", true, -1, "a"},
      {"( u_name like '%it''s%' or u_alias like '%it''s%' ) and ( u_type = 3 )", true, 3, "it's"},
      {"(U_Name LIKE '%%%' OR U_Alias LIKE '%%%')", true, -1, "%"},
      {"(U_Name LIKE '%%' OR U_Alias LIKE '%%')", true, -1, ""},
      {"U_Type = 256", false, -1, nullptr},
      {"U_Type = 1000", false, -1, nullptr},
      {"U_Type = 1; DROP TABLE mail_accounts", false, -1, nullptr},
      {"U_Types = 1", false, -1, nullptr},
      {"(U_Name LIKE '%a%' OR U_Alias LIKE '%b%')", false, -1, nullptr},
      {"(U_Name LIKE '%a' OR U_Alias LIKE '%a')", false, -1, nullptr},
      {"(U_Name LIKE '%a%' OR U_Alias LIKE '%a%') OR 1=1", false, -1, nullptr},
      {"(U_Name LIKE '%a'%' OR U_Alias LIKE '%a'%')", false, -1, nullptr},
      {"(U_Name LIKE '%a%' OR U_Alias LIKE '%a", false, -1, nullptr},
      {"(U_Name LIKE '%a%' OR U_Alias LIKE '%a%') AND (U_Type = 1", false, -1, nullptr},
      {"1=1", false, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDbAccountFilter parsed;
    ASSERT_EQ(ParseDbAccountFilter(c.text, parsed), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(parsed.Type, c.type);
    EXPECT_EQ(parsed.HasText, c.substring != nullptr);
    if (c.substring) {
      EXPECT_EQ(parsed.Text, c.substring);
    }
  }
  TDbAccountFilter parsed;
  EXPECT_FALSE(ParseDbAccountFilter(std::string("U_Type = 1\0", 11), parsed));
  EXPECT_FALSE(ParseDbAccountFilter(std::string(256, ' '), parsed));
  EXPECT_EQ(DbLikeSubstringPattern("a%b_c!d"), "%a!%b!_c!!d%");
}

TEST(AccountTreeRulesTest, AccountsToListStartsLateOnlyWhenTheDomainIsLongEnough) {
  struct Case {
    std::int32_t total, start, max, listed;
  } cases[] = {
      {2500, 0, 1000, 1000}, {2500, 2000, 1000, 500}, {2500, 2499, 1000, 1},
      {2500, 2500, 1000, 1000}, {2500, 3000, 1000, 1000}, {10, 0, 1000, 10}, {0, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " from " + std::to_string(c.start));
    EXPECT_EQ(AccountsToList(c.total, c.start, c.max), c.listed);
  }
}

}  // namespace
