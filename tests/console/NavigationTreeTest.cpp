// The navigation tree's data without a window: reading "menu.xml" into the
// tree (records, images, hidden and expanded nodes), finding nodes by ID, the
// expand-state text and the FUNCTION command texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/NavigationTree.h"
#include "foundation/XMLUnit.h"
#include "support/TempDir.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Each test gets a fresh install folder holding a copy of the navigation data, the two image lists
// with two built-ins each, and an empty tree.
class NavigationMenu : public ::testing::Test {
 protected:
  NavigationMenu() {
    // The copy puts the menu and its images under install.path(), which Load passes on as the base
    // directory that relative image files are read from.
    std::filesystem::copy(testsupport::DataPath("console/navigation"), install.path(),
                          std::filesystem::copy_options::recursive);
    // Two images the window would have built in, so that an appended file
    // is told apart from the index 0 of a failure.
    for (TImageList* list : {&small, &large}) {
      list->Add("built-in 0");
      list->Add("built-in 1");
    }
  }

  // The loader calls the lambda once for each image text in the file, and isLarge picks the list.
  // The index it returns is the one stored in the record and on the tree node.
  bool Load(const std::string& file) {
    return LoadNavigationMenu(file, tree, [this](const std::string& spec, bool isLarge) {
      return AddImageFromSpec(isLarge ? large : small, spec, install.path().string());
    });
  }
  bool LoadFixture() { return Load(install.file("xml/menu.xml")); }
  // A missing ID fails the test but still returns a record, so the checks after it don't
  // dereference null. Every miss returns the same static record.
  TNavigationNode& Record(const std::string& id) {
    TTreeNode* node = FindNodeById(tree, id);
    EXPECT_NE(node, nullptr) << id;
    static TNavigationNode none;
    return node ? *NavigationRecord(node) : none;
  }

  testsupport::TempDir install;
  // The application is declared before the image lists and the tree, so it is built before them
  // and destroyed after them.
  TApplication app;
  TImageList small{nullptr};
  TImageList large{nullptr};
  TTreeView tree{nullptr};
};

// The fixture menu has 4 top-level elements and 13 elements in all, hidden ones included.
TEST_F(NavigationMenu, EveryElementBecomesANodeWithItsRecord) {
  ASSERT_TRUE(LoadFixture());
  ASSERT_EQ(tree.TopCount(), 4);
  EXPECT_EQ(tree.NodeCount(), 13);

  TNavigationNode& folder = Record("Tools & more");  // IDs and titles are entity-decoded
  EXPECT_EQ(folder.Title, "Tools & more");
  EXPECT_EQ(folder.Type, "LIST");
  EXPECT_EQ(folder.PanelName, "");
  EXPECT_EQ(folder.HelpContext, 12);
  // The small list still holds only its two built-ins afterwards (see below), so 3 is an index
  // written in the file, not an appended image.
  EXPECT_EQ(folder.SmallImage, 3);
  EXPECT_EQ(folder.LargeImage, 2);  // the file was appended to the large list
  EXPECT_EQ(large.Count(), 3);
  EXPECT_EQ(folder.Node, tree.TopNode(0));
  EXPECT_EQ(tree.TopNode(0)->Text(), "Tools & more");
  EXPECT_EQ(tree.TopNode(0)->ImageIndex(), 3);

  TNavigationNode& backup = Record("BackupPanel");
  EXPECT_EQ(backup.Type, "PANEL");  // "panel" in the file
  EXPECT_EQ(backup.PanelName, "BackupPanel");
  // The unreadable file returns 0 and adds nothing, which is why small.Count() stays at the two
  // built-ins.
  EXPECT_EQ(backup.SmallImage, 0);  // a file that cannot be read
  EXPECT_EQ(small.Count(), 2);
  EXPECT_EQ(backup.LargeImage, 1);

  // The ID is kept as written, leading space and parentheses included, because FindNodeById only
  // matches exactly.
  TNavigationNode& function = Record(" newAccount( 7 )");
  EXPECT_EQ(function.Type, "FUNCTION");
  EXPECT_EQ(function.HelpContext, 0);  // not a number
  // For a URL node the address is also the ID, and PanelName stays empty, while the PANEL node
  // above copies its ID into PanelName.
  TNavigationNode& web = Record("https://docs.example.test/start.html");
  EXPECT_EQ(web.URL, "https://docs.example.test/start.html");
  EXPECT_EQ(web.PanelName, "");
}

TEST_F(NavigationMenu, HiddenNodesStayInTheTreeAndOnlyFoldersWithChildrenExpand) {
  ASSERT_TRUE(LoadFixture());
  struct Case {
    std::string id;
    bool visible;
    bool expanded;
  };
  // Each case checks the record's Visible number and the tree node's own flag. Hidden nodes are
  // still found by ID, so they are built like any other node.
  for (const Case& c : std::vector<Case>{{"Tools & more", true, true},
                                          {"ChallengePanel", false, false},
                                          {"Leaf", true, false},  // EXPAND without children
                                          {"Voice", true, false},
                                          {"SessionsPanel", false, false},
                                          {"LogsPanel", false, false}}) {
    TNavigationNode& record = Record(c.id);
    EXPECT_EQ(record.Visible, c.visible ? 1 : 0) << c.id;
    EXPECT_EQ(record.Node->Visible(), c.visible) << c.id;
    EXPECT_EQ(record.Node->Expanded(), c.expanded) << c.id;
  }
}

TEST_F(NavigationMenu, LongTextsAreCutToTheirFieldsOnCharacterBoundaries) {
  // The ID is 62 + 2 + 100 = 164 bytes. The 127-byte cut keeps the 62 'p', the "é" and 63 'q'. A
  // 63-byte PanelName cut would end inside "é", so it stops at 62 bytes.
  const std::string id = std::string(62, 'p') + "\xC3\xA9" + std::string(100, 'q');  // "é" across byte 63
  install.write("long.xml", "<MENU><N ID=\"" + id + "\" TITLE=\"" + std::string(200, 't') +
                                "\" TYPE=\"PANEL\"/><N ID=\"" + std::string(300, 'u') + "\" TYPE=\"URL\"/></MENU>");
  ASSERT_TRUE(Load(install.file("long.xml")));
  const TNavigationNode* panel = NavigationRecord(tree.TopNode(0));
  EXPECT_EQ(panel->ID.size(), 127u);
  EXPECT_EQ(panel->Title.size(), 127u);
  EXPECT_EQ(panel->PanelName, std::string(62, 'p'));
  // The URL is filled from the ID after the ID is cut, so the 300-byte text comes out at 127 bytes
  // too.
  EXPECT_EQ(NavigationRecord(tree.TopNode(1))->URL.size(), 127u);  // cut with the ID first
}

// The fixture is loaded first, so a zero count shows that a failed load also empties a tree that
// was already filled.
TEST_F(NavigationMenu, AMissingMenuLeavesTheTreeEmpty) {
  ASSERT_TRUE(LoadFixture());
  EXPECT_FALSE(Load(install.file("xml/none.xml")));
  EXPECT_EQ(tree.TopCount(), 0);
  install.write("empty.xml", "");
  EXPECT_FALSE(Load(install.file("empty.xml")));
  EXPECT_EQ(tree.TopCount(), 0);
}

TEST_F(NavigationMenu, AMenuWithoutAnyElementLeavesTheTreeEmpty) {
  const std::vector<std::string> texts = {
      "\r\n", "<?xml version=\"1.0\"?>", "<!-- nothing here -->", "garbage without tags", "</closing>",
      "<", "\xEF\xBB\xBF"};
  // Each text is loaded over a freshly filled tree. Whatever the text is, a file without a single
  // element returns false and leaves no nodes.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(LoadFixture());
    install.write("broken.xml", text);
    EXPECT_FALSE(Load(install.file("broken.xml")));
    EXPECT_EQ(tree.TopCount(), 0);
  }
}

// The tree is A(outer) > B > A(inner), then two top-level nodes with ID S. The inner A wins, so a
// node's descendants are searched before the node itself. Between siblings, the first one wins.
TEST_F(NavigationMenu, NodesAreFoundByIdDescendantsFirstThenTheFirstSibling) {
  install.write("same.xml",
                "<MENU><N ID=\"A\" TITLE=\"outer\"><N ID=\"B\" TITLE=\"x\"><N ID=\"A\" TITLE=\"inner\"/></N></N>"
                "<N ID=\"S\" TITLE=\"first\"/><N ID=\"S\" TITLE=\"second\"/></MENU>");
  ASSERT_TRUE(Load(install.file("same.xml")));
  EXPECT_EQ(NavigationRecord(FindNodeById(tree, "A"))->Title, "inner");
  EXPECT_EQ(NavigationRecord(FindNodeById(tree, "S"))->Title, "first");
  // The match is case-sensitive.
  EXPECT_EQ(FindNodeById(tree, "a"), nullptr);  // exact match
  EXPECT_EQ(FindNodeById(tree, "missing"), nullptr);
}

TEST_F(NavigationMenu, NodesAreFoundByTheirPathOfTitlesAlsoWhenATitleHoldsASlash) {
  install.write("titles.xml",
                "<MENU><N ID=\"A\" TITLE=\"System\"><N ID=\"B\" TITLE=\"SSL\"/>"
                "<N ID=\"C\" TITLE=\"SSL/TLS Certificates\"/><N ID=\"D\" TITLE=\"Services\"/></N>"
                "<N ID=\"E\" TITLE=\"Services\"/></MENU>");
  ASSERT_TRUE(Load(install.file("titles.xml")));
  struct Case {
    const char* path;
    const char* id;  // nullptr: none
  };
  // A path starts at the top level, so "Services" finds E and "System/Services" finds D. "SSL/TLS
  // Certificates" matches as one whole title rather than as SSL's child. A trailing slash, a
  // difference in case, an empty path and an unknown title all give nullptr.
  const Case cases[] = {
      {"System", "A"},        {"System/Services", "D"}, {"Services", "E"},
      {"System/SSL", "B"},    {"System/SSL/TLS Certificates", "C"},
      {"System/", nullptr},   {"system/services", nullptr}, {"", nullptr}, {"System/Nothing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ui::TTreeNode* node = FindNodeByTitlePath(tree, c.path);
    if (!c.id) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NavigationRecord(node)->ID, c.id);
  }
}

TEST_F(NavigationMenu, TheExpandStateTextSurvivesARebuild) {
  ASSERT_TRUE(LoadFixture());
  FindNodeById(tree, "Voice")->Expand(false);
  FindNodeById(tree, "Tools & more")->Collapse(false);
  const std::string state = CollectTreeState(tree);
  // rfind(..., 0) == 0 checks that the text starts with this prefix. The text has one "ID=0|1;"
  // entry per node in tree order, hidden nodes such as ChallengePanel included.
  EXPECT_EQ(state.rfind("Tools & more=0;BackupPanel=0;ChallengePanel=0;", 0), 0u) << state;
  EXPECT_NE(state.find(";Voice=1;SIPPanel=0;Panel=0;"), std::string::npos) << state;

  // Loading again brings back the file's expand state, and applying the stored text must give back
  // exactly the same text.
  ASSERT_TRUE(LoadFixture());  // built again with the file's expand state
  EXPECT_TRUE(FindNodeById(tree, "Tools & more")->Expanded());
  ApplyTreeState(tree, state);
  EXPECT_EQ(CollectTreeState(tree), state);

  // Only whole entries count: "SIPPanel=1;" leaves a node "Panel" closed.
  ApplyTreeState(tree, "Voice=1;SIPPanel=1;");
  EXPECT_TRUE(FindNodeById(tree, "Voice")->Expanded());
  EXPECT_FALSE(FindNodeById(tree, "Panel")->Expanded());
  EXPECT_FALSE(FindNodeById(tree, "Tools & more")->Expanded());

  ApplyTreeState(tree, "");  // nothing stored: the tree stays as it is
  EXPECT_TRUE(FindNodeById(tree, "Voice")->Expanded());
}

// The name is upper-cased and its spaces trimmed. The argument loses one closing ")" and its
// leading spaces but keeps trailing ones. NodeFunctionNumber reads the leading integer of the
// argument and falls back to the given 0: "2,x" gives 2 and "kind" gives 0.
TEST(NodeFunctions, CommandTextsSplitIntoNameAndArguments) {
  struct Case {
    std::string text, name, arguments;
    int number;
  };
  for (const Case& c : std::vector<Case>{
           {"NEWACCOUNT(7)", "NEWACCOUNT", "7", 7},
           {" newAccount( 7 )", "NEWACCOUNT", "7 ", 7},
           {"NewDomain", "NEWDOMAIN", "", 0},
           {"NEWACCOUNT(2,x)", "NEWACCOUNT", "2,x", 2},
           {"NEWACCOUNT(kind)", "NEWACCOUNT", "kind", 0},
           {"NEWACCOUNT()", "NEWACCOUNT", "", 0},
           {"NEWACCOUNT(7", "NEWACCOUNT", "7", 7},  // no ")" to drop: the argument stays
           {"(3)", "", "3", 3},
           {"", "", "", 0},
       }) {
    const TNodeFunction f = ParseNodeFunction(c.text);
    EXPECT_EQ(f.Name, c.name) << c.text;
    EXPECT_EQ(f.Arguments, c.arguments) << c.text;
    EXPECT_EQ(NodeFunctionNumber(f, 0), c.number) << c.text;
  }
}

// An empty text gives 0. A number, spaces allowed, is used as the index without checking the list,
// so 17 passes. A file is appended, at 2 and then 3, whether it is relative with backslashes
// against the base or absolute with an empty base. "12abc" is not a number, so it is taken as a
// file, and because that file is missing it gives 0 and adds nothing.
TEST_F(NavigationMenu, ImageTextsAreIndexesOrFiles) {
  EXPECT_EQ(AddImageFromSpec(small, "", install.path().string()), 0);
  EXPECT_EQ(AddImageFromSpec(small, " 17 ", install.path().string()), 17);
  EXPECT_EQ(AddImageFromSpec(small, "xml\\images\\big.xpm", install.path().string()), 2);
  EXPECT_EQ(AddImageFromSpec(small, install.file("xml/images/big.xpm"), ""), 3);
  EXPECT_EQ(AddImageFromSpec(small, "12abc", install.path().string()), 0);  // a file that is not there
  EXPECT_EQ(small.Count(), 4);
}

}  // namespace
