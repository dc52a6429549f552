/*
 * Turns the elements of "menu.xml" into tree nodes, each carrying a TNavigationNode record.
 * LoadNavigationMenu clears the tree, parses the file and hands the root element to
 * AddNavigationNodes. That function reads each element with ReadNodeRecord, asks the resolver for
 * image indexes and recurses into child elements. The lookups, the expand-state text and the
 * FUNCTION parsing only read the records and node texts the loader left, so nothing here keeps
 * state of its own.
 */
#include "console/NavigationTree.h"

#include <cstdint>
#include <exception>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "ui/ImageList.h"
#include "ui/TreeView.h"

namespace {

std::string NavigationTreeCut(const std::string& text, std::size_t max) { return text.substr(0, Utf8CutLength(text, max)); }

// A whole text that is a decimal number within 32 bits.
bool DecimalNumber(const std::string& text, std::int32_t& value) {
  int64_t parsed = 0;
  // Parses into 64 bits first, so a value such as "3000000000" is caught by the range check
  // instead of wrapping; on failure value is left untouched.
  if (!ParseWholeNumber(text, parsed) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<std::int32_t>(parsed);
  return true;
}

std::int32_t DecimalOrZero(const std::string& text) {
  std::int32_t value = 0;
  // Trims before parsing, so " 12 " gives 12; text that ParseWholeNumber rejects, or a number
  // outside 32 bits, gives 0.
  return DecimalNumber(Trim(text), value) ? value : 0;
}

TNavigationNode ReadNodeRecord(const TXMLObject& element) {
  TNavigationNode record;
  record.ID = NavigationTreeCut(element.GetAttribute("ID", true), kNodeTextMax);
  record.Title = NavigationTreeCut(element.GetAttribute("TITLE", true), kNodeTextMax);
  record.HelpContext = DecimalOrZero(element.GetAttribute("HELPID", true));
  record.Type = NavigationTreeCut(UpperCase(element.GetAttribute("TYPE", true)), kNodeTextMax);
  // Type is already upper-cased, so "panel" and "Panel" both take this branch; the panel name and
  // the URL are copies of the ID, cut to their own limits.
  if (record.Type == "PANEL") record.PanelName = NavigationTreeCut(record.ID, kNodePanelNameMax);
  if (record.Type == "URL") record.URL = NavigationTreeCut(record.ID, kNodeURLMax);
  record.Visible = SameText(element.GetAttribute("INVISIBLE", true), "TRUE") ? 0 : 1;
  return record;
}

// Searches children before the node itself, so in a subtree holding the same ID twice the deeper
// match wins; nodes without a record are passed over.
ui::TTreeNode* FindInSubtree(ui::TTreeNode* node, const std::string& id) {
  for (int i = 0; i < node->Count(); ++i)
    if (ui::TTreeNode* found = FindInSubtree(node->Item(i), id)) return found;
  const TNavigationNode* record = NavigationRecord(node);
  return record && record->ID == id ? node : nullptr;
}

// Whether the state text marks `id` expanded. The entry must start the text
// or follow a ";", so that "SIPPanel=1;" does not expand a node "Panel".
bool MarkedExpanded(const std::string& state, const std::string& id) {
  const std::string entry = id + "=1;";
  // Resumes one past each hit: in "SIPPanel=1;Panel=0;" the entry "Panel=1;" is found at 3 after a
  // 'P', skipped, and not found again.
  for (std::size_t at = state.find(entry); at != std::string::npos; at = state.find(entry, at + 1))
    if (at == 0 || state[at - 1] == ';') return true;
  return false;
}

}  // namespace

TNavigationNode* NavigationRecord(const ui::TTreeNode* node) {
  return node ? const_cast<ui::TTreeNode*>(node)->RecordAs<TNavigationNode>() : nullptr;
}

std::int32_t AddImageFromSpec(ui::TImageList& list, const std::string& spec, const std::string& baseFolder) {
  const std::string text = Trim(spec);
  if (text.empty()) return 0;
  std::int32_t index = 0;
  if (DecimalNumber(text, index)) return index;
  // The menu and the wizard descriptions belong to the installation; the
  // image files they name are theirs to choose.
  std::string path = NativePath(text);
  // A relative name is joined to baseFolder with a "/" unless the folder already ends in one, so
  // "images" and "logo.bmp" give "images/logo.bmp".
  if (!IsAbsolutePath(text) && !baseFolder.empty())
    path = baseFolder + (baseFolder.back() == '/' ? "" : "/") + path;
  const int added = list.AddFromFile(path);
  return added < 0 ? 0 : added;
}

void AddNavigationNodes(const TXMLObject& element, ui::TTreeNode* parent, ui::TTreeView& tree,
                        const TNodeImageResolver& images) {
  for (const auto& child : element.Children()) {
    TNavigationNode record = ReadNodeRecord(*child);
    if (images) {
      record.SmallImage = images(child->GetAttribute("SMALLIMAGE", true), false);
      record.LargeImage = images(child->GetAttribute("LARGEIMAGE", true), true);
    }
    ui::TTreeNode* node = tree.AddChild(parent, record.Title);
    node->SetImageIndex(record.SmallImage);
    node->SetSelectedIndex(record.SmallImage);
    // The record points back to its node before it moves into the node; visible is read first
    // because record is moved-from afterwards.
    record.Node = node;
    const bool visible = record.Visible != 0;
    node->Record = std::move(record);
    if (!child->Children().empty()) {
      // Children exist before EXPAND is applied, and the node is hidden only after its whole
      // subtree is built.
      AddNavigationNodes(*child, node, tree, images);
      if (SameText(child->GetAttribute("EXPAND", true), "TRUE")) node->Expand(false);
    }
    if (!visible) node->SetVisible(false);
  }
}

bool LoadNavigationMenu(const std::string& fileName, ui::TTreeView& tree, const TNodeImageResolver& images) {
  tree.BeginUpdate();
  tree.Clear();
  TXMLObject document;
  // A file without any element (a blank line, a bare declaration, a comment,
  // stray text) has no root: it counts as unreadable and leaves the tree empty.
  const bool parsed = document.LoadFromFile(fileName) || !document.Children().empty();
  const bool loaded = parsed && !document.Children().empty();
  if (loaded) {
    try {
      AddNavigationNodes(*document.Children().front(), nullptr, tree, images);
    } catch (const std::exception&) {
      // What was added stays; the rest of the menu is dropped.
    }
  }
  tree.EndUpdate();
  // True whenever a root element was found, even when an exception cut the menu short.
  return loaded;
}

void SetNodeShown(ui::TTreeNode* node, bool visible) {
  TNavigationNode* record = NavigationRecord(node);
  if (!record) return;
  node->SetVisible(visible);
  record->Visible = visible ? 1 : 0;
}

ui::TTreeNode* FindNodeById(const ui::TTreeView& tree, const std::string& id) {
  for (int i = 0; i < tree.TopCount(); ++i)
    if (ui::TTreeNode* found = FindInSubtree(tree.TopNode(i), id)) return found;
  return nullptr;
}

namespace {

ui::TTreeNode* MatchTitlePath(ui::TTreeNode* node, std::string_view path) {
  const std::string& title = node->Text();
  // The title must be non-empty and must start the path. A node titled "SSL/TLS Certificates"
  // matches "SSL/TLS Certificates/Keys" whole; then "/" must follow, and "Keys" is searched among
  // its children.
  if (title.empty() || path.substr(0, title.size()) != title) return nullptr;
  if (path.size() == title.size()) return node;
  if (path[title.size()] != '/') return nullptr;
  const std::string_view rest = path.substr(title.size() + 1);
  for (int i = 0; i < node->Count(); ++i)
    if (ui::TTreeNode* found = MatchTitlePath(node->Item(i), rest)) return found;
  return nullptr;
}

}  // namespace

ui::TTreeNode* FindNodeByTitlePath(const ui::TTreeView& tree, const std::string& path) {
  for (int i = 0; i < tree.TopCount(); ++i)
    if (ui::TTreeNode* found = MatchTitlePath(tree.TopNode(i), path)) return found;
  return nullptr;
}

std::string CollectTreeState(const ui::TTreeView& tree) {
  std::string state;
  tree.ForEachNode([&state](ui::TTreeNode* node) {
    const TNavigationNode* record = NavigationRecord(node);
    // A node without a record is written under its shown text, and ApplyTreeState looks it up the
    // same way.
    state += (record ? record->ID : node->Text()) + (node->Expanded() ? "=1;" : "=0;");
  });
  return state;
}

void ApplyTreeState(ui::TTreeView& tree, const std::string& state) {
  if (state.empty()) return;
  tree.BeginUpdate();
  tree.ForEachNode([&state](ui::TTreeNode* node) {
    const TNavigationNode* record = NavigationRecord(node);
    // Every node is set, so a node with no "=1;" entry, including one missing from the text, is
    // collapsed.
    node->SetExpanded(MarkedExpanded(state, record ? record->ID : node->Text()));
  });
  tree.EndUpdate();
}

TNodeFunction ParseNodeFunction(const std::string& text) {
  TNodeFunction function;
  const std::size_t open = text.find('(');
  // Without "(" substr takes the whole text, so "help" gives Name "HELP" and empty Arguments;
  // "newaccount( 7, 2 )" gives "NEWACCOUNT" and "7, 2".
  function.Name = UpperCase(Trim(text.substr(0, open)));
  if (open == std::string::npos) return function;
  function.Arguments = Trim(text.substr(open + 1));
  // Only a closing parenthesis goes: "NEWACCOUNT(7" keeps its argument.
  if (!function.Arguments.empty() && function.Arguments.back() == ')') function.Arguments.pop_back();
  return function;
}

std::int32_t NodeFunctionNumber(const TNodeFunction& function, int index) {
  return DecimalOrZero(GetToken(function.Arguments, index, ','));
}
