// The data-file lists that sort by a header click, sorted and then moved
// where the page offers Up and Down: the file always holds the rows in the
// order the list shows them, and a list with no order of its own offers no
// move. (It sits here because this suite links the account pages as well
// as the service pages.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/dialogs/SharedFoldersForm.h"
#include "pages/PagesFixture.h"
#include "pages/misc/PatternsForm.h"
#include "pages/tools/IMHostForm.h"

namespace {

std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The row names a file holds, in its order.
std::vector<std::string> SharedFolderNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : FileLines(text)) {
    const size_t first = line.find(';');
    names.push_back(line.substr(first + 1, line.find(';', first + 1) - first - 1));
  }
  return names;
}

std::vector<std::string> PatternNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : FileLines(text))
    if (line.front() == '[') names.push_back(line.substr(1, line.size() - 2));
  return names;
}

std::vector<std::string> HostDomains(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : FileLines(text)) names.push_back(line.substr(0, line.find('=')));
  return names;
}

std::vector<std::string> Shown(const TCustomExtListViewManagement& list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Item(i)->Caption());
  return rows;
}

using Names = std::vector<std::string>;

class SortedDataFileLists : public pagestest::PagesFixture {};

TEST_F(SortedDataFileLists, TheFileHoldsTheRowsInTheOrderTheListShows) {
  auto* folders = app->Make<TSharedFoldersForm>("");
  auto* patterns = app->Make<TPatternsForm>("");
  auto* hosts = app->Make<TIMHostForm>("");
  struct Case {
    TCustomDataFilePage* page;
    TCustomExtListViewManagement* list;
    const char* file;
    const char* text;  // the rows stored as Zed, Alpha, Mid
    std::function<Names(const std::string&)> names;
    bool moves;
  };
  const Case cases[] = {
      {folders, folders->List, "sharedimap.dat",
       "zed@example.com;Zed;\r\nalpha@example.com;Alpha;\r\nmid@example.com;Mid;\r\n", SharedFolderNames, false},
      {patterns, patterns->List, "groups.dat", "[Zed]\r\n10.0.0.1\r\n\r\n[Alpha]\r\n*@a.example\r\n\r\n[Mid]\r\nm\r\n\r\n",
       PatternNames, false},
      {hosts, hosts->List, "imhosts.dat", "Zed=im.z.example\r\nAlpha=im.a.example\r\nMid=im.m.example\r\n", HostDomains,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteConfig(false, c.file, c.text);
    c.page->ResetLoaded();
    c.page->FormShow();
    c.list->ColumnClickFromUser(0);
    ASSERT_EQ(Shown(*c.list), (Names{"Alpha", "Mid", "Zed"}));
    const std::string path = Config(false, c.file);
    if (!c.moves) {
      // Nothing to move with, by button or otherwise.
      EXPECT_FALSE(c.page->UpButton->Visible());
      EXPECT_FALSE(c.page->DownButton->Visible());
      EXPECT_EQ(c.list->ButtonUp(), nullptr);
      EXPECT_EQ(c.list->ButtonDown(), nullptr);
      // "Edit File..." closes up to Delete.
      EXPECT_EQ(c.page->FileButton->Left(), c.page->UpButton->Left());
      EXPECT_EQ(testsupport::TempDir::read(path), c.text);
      continue;
    }
    // Down on the first row of the sorted list: the file takes what shows.
    c.list->SetItemIndex(0);
    ASSERT_TRUE(c.page->DownButton->Visible());
    ASSERT_TRUE(c.page->DownButton->Enabled());
    c.page->DownButton->Click();
    app->ProcessMessages();
    EXPECT_EQ(Shown(*c.list), (Names{"Mid", "Alpha", "Zed"}));
    EXPECT_EQ(c.names(testsupport::TempDir::read(path)), Shown(*c.list));
    // The list no longer claims a sort it does not show.
    EXPECT_EQ(c.list->SortColumn(), -1);
    // Sorted again, descending this time, and Up on the last row.
    c.list->ColumnClickFromUser(0);
    c.list->ColumnClickFromUser(0);
    ASSERT_EQ(Shown(*c.list), (Names{"Zed", "Mid", "Alpha"}));
    c.list->SetItemIndex(2);
    ASSERT_TRUE(c.page->UpButton->Enabled());
    c.page->UpButton->Click();
    app->ProcessMessages();
    EXPECT_EQ(Shown(*c.list), (Names{"Zed", "Alpha", "Mid"}));
    EXPECT_EQ(c.names(testsupport::TempDir::read(path)), Shown(*c.list));
    // The next load shows the file as it was left.
    c.page->ResetLoaded();
    c.page->FormShow();
    EXPECT_EQ(Shown(*c.list), (Names{"Zed", "Alpha", "Mid"}));
  }
}

}  // namespace
