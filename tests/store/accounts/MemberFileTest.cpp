// Member files: the three fields of a line, the parameters' coding, the two
// rights codings' rows, and reading and writing whole files (a missing file
// against one that cannot be read, a write that cannot happen).
#include "store/accounts/MemberFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "support/TempDir.h"

namespace {

TEST(MemberFile, LinesGiveMemberRightsAndParameters) {
  const std::vector<TMemberLine> lines = ParseMemberLines(
      "  a@b.c ; 3 \r\n\r\n \t\r\n[g@b.c]\n;\nx@b.c;;k=v;w&\r\n[b.c];7; Dept=Sales%20Team&Floor=3& \r\nlast@b.c");
  ASSERT_EQ(lines.size(), 6u);
  struct Expected {
    const char* member;
    const char* rights;
    const char* params;
  } expected[] = {{"a@b.c", "3", ""},  {"[g@b.c]", "", ""}, {"", "", ""}, {"x@b.c", "", "k=v;w&"},
                  {"[b.c]", "7", "Dept=Sales%20Team&Floor=3&"}, {"last@b.c", "", ""}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].Member, expected[i].member);
    EXPECT_EQ(lines[i].Rights, expected[i].rights);
    EXPECT_EQ(lines[i].Params, expected[i].params);
  }
  EXPECT_EQ(lines[0].Line, "a@b.c ; 3");
  EXPECT_TRUE(ParseMemberLines("").empty());

  // Written back: the member alone without rights and parameters, else all
  // three fields; CR LF after every line.
  EXPECT_EQ(FormatMemberLines(lines),
            "a@b.c;3;\r\n[g@b.c]\r\n\r\nx@b.c;;k=v;w&\r\n[b.c];7;Dept=Sales%20Team&Floor=3&\r\nlast@b.c\r\n");
  EXPECT_EQ(FormatMemberLine("a@b.c", "", "Dept=x&"), "a@b.c;;Dept=x&");
}

TEST(MemberFile, ParametersDecodeAndEncode) {
  struct Case {
    const char* field;
    const char* decoded;
  } cases[] = {
      {"Dept=Sales%20Team&Floor=3&", "Dept=Sales Team\r\nFloor=3\r\n"},
      {"a=1+2", "a=1 2\r\n"},              // "+" a blank, no final "&"
      {"a&&b=", "a=\r\n=\r\nb=\r\n"},      // empty pieces kept, names without "="
      {" n = x=y %3d &", "n=x=y =\r\n"},   // further "=" belong to the value
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMemberParams(c.field), c.decoded) << c.field;

  EXPECT_EQ(EncodeMemberParams("Dept=Sales Team\r\nFloor=3\r\n"), "Dept=Sales%20Team&Floor=3&");
  EXPECT_EQ(EncodeMemberParams("\n  \r\nlonely\n x = a&b;c=d \n"), "lonely=&x=a%26b%3bc%3dd&");
  EXPECT_EQ(EncodeMemberParams(""), "");
  // A value with the separators comes back unchanged.
  EXPECT_EQ(DecodeMemberParams(EncodeMemberParams("k=a&b;c=d/e.f_g-h")), "k=a&b;c=d/e.f_g-h\r\n");
  // A name is cut to 255 bytes.
  const std::string longName(300, 'n');
  EXPECT_EQ(EncodeMemberParams(longName + "=1"), std::string(255, 'n') + "=1&");
}

TEST(MemberFile, RightsCodesSelectTheirRows) {
  struct Case {
    const char* code;
    int mailingRow;  // -1: keeps the row
    int groupwareRow;
  } cases[] = {
      {"0", 0, 0}, {"", 0, 0},   {"x", 0, 0},  {"3", 1, 1},  {"4", 2, 2},   {"7", 2, -1},  {"1", 3, 3},
      {"5", 4, -1}, {"2", 5, 4}, {"6", 5, -1}, {"8", -1, -1}, {"-1", -1, -1}, {"131", -1, 1},  // 131 & 127 = 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MailingListRightsRow(c.code).value_or(-1), c.mailingRow);
    EXPECT_EQ(GroupwareRightsRow(c.code).value_or(-1), c.groupwareRow);
  }
  const char* codes[] = {"0", "3", "4", "1", "2"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(GroupwareRightsCode(row), codes[row]);
  EXPECT_EQ(GroupwareRightsCode(-1), "");
  EXPECT_EQ(GroupwareRightsCode(5), "");
  EXPECT_EQ(std::string(kMailingListRightsRows[5].Code), "2");  // "Post only" writes 2, also for a read 6
}

TEST(MemberFile, MissingUnreadableAndUnwritableFiles) {
  testsupport::TempDir dir;
  const std::string file = dir.file("members.txt");
  std::vector<TMemberLine> lines{{"", "stale", "", ""}};

  EXPECT_EQ(ReadMemberFile(file, lines), TMemberFileRead::Missing);
  EXPECT_TRUE(lines.empty());

  TMemberLine one;
  one.Member = "a@b.c";
  one.Rights = "3";
  one.Params = "k=v&";
  ASSERT_TRUE(WriteMemberFile(file, {one}));
  ASSERT_EQ(ReadMemberFile(file, lines), TMemberFileRead::Ok);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Params, "k=v&");
  // An empty list is an empty file, not a deleted one.
  ASSERT_TRUE(WriteMemberFile(file, {}));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(ReadMemberFile(file, lines), TMemberFileRead::Ok);

  // A folder where the file should be cannot be read: Failed, not Missing.
  const std::string folder = dir.file("folder.txt");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(ReadMemberFile(folder, lines), TMemberFileRead::Failed);
  EXPECT_FALSE(WriteMemberFile(folder, {one}));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Permissions do not bind root.
  if (::geteuid() != 0) {
    ASSERT_TRUE(WriteMemberFile(file, {one}));
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(ReadMemberFile(file, lines), TMemberFileRead::Failed);
    ::chmod(file.c_str(), 0644);
    // A folder that refuses new files keeps the old file as it was.
    ::chmod(dir.path().c_str(), 0555);
    EXPECT_FALSE(WriteMemberFile(file, {}));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadMemberFile(file, lines), TMemberFileRead::Ok);
    EXPECT_EQ(lines.size(), 1u);
  }
}

}  // namespace
