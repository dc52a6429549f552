#pragma once
// The navigation tree's data: the node record every tree node carries, the
// reading of the installation's "menu.xml" into a tree of the form model, the
// lookup of nodes by ID, the expand-state text kept in the preferences
// ("MenuState") and the FUNCTION command texts. Nothing here needs a display
// or the main window; the window (ConfigFormNavigation.cpp) puts it on screen.
//
// "menu.xml": the first top-level element is the root; every element below it
// is a node, its child elements are the node's children, to any depth (the
// XML reader stops at 256 levels). Attributes, values entity-decoded:
//   ID          node identifier: the panel name for TYPE "PANEL", the address
//               for "URL", the command for "FUNCTION"
//   TITLE       the text shown
//   SMALLIMAGE, LARGEIMAGE  an image index, or a bitmap file (AddImageFromSpec)
//   HELPID      help context number (0 when empty or not a number)
//   TYPE        "PANEL", "URL", "FUNCTION" (any case); anything else, or none,
//               is a folder that shows its children ("LIST" marks folders the
//               toolbar offers)
//   INVISIBLE   "TRUE" (any case) hides the node
//   EXPAND      "TRUE" (any case) expands a node that has children
// Texts longer than their record field are cut on a UTF-8 character boundary:
// ID, TITLE and TYPE at 127 bytes, the panel name at 63, the URL at 255.
//
// Ownership: each tree node owns its record (TTreeNode::Record); pointers
// handed out here live as long as the node. Nothing here throws for bad
// input. User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>

class TXMLObject;

namespace ui {
class TImageList;
class TTreeNode;
class TTreeView;
}  // namespace ui

inline constexpr std::size_t kNodeTextMax = 127;
inline constexpr std::size_t kNodePanelNameMax = 63;
inline constexpr std::size_t kNodeURLMax = 255;

// One navigation node's record, fields in the order the tree keeps them.
struct TNavigationNode {
  std::string ID;
  std::string Title;
  std::string Type;  // upper-cased
  std::int32_t SmallImage = 0;
  std::int32_t LargeImage = 0;
  std::int32_t HelpContext = 0;
  std::string PanelName;  // only for TYPE "PANEL"
  std::string URL;        // only for TYPE "URL"
  ui::TTreeNode* Node = nullptr;  // the node that carries this record
  std::uint8_t Visible = 1;       // 1 shown; 0 hidden (also left out of children lists)
};

// The record of a navigation node; nullptr for none or a node without one.
TNavigationNode* NavigationRecord(const ui::TTreeNode* node);

// Gives the image index for an image attribute's text (large: LARGEIMAGE).
using TNodeImageResolver = std::function<std::int32_t(const std::string& spec, bool large)>;

// An image index from an attribute text: a decimal number is the index
// itself; any other non-empty text names an image file, which is appended to
// `list` (its new index is given; 0 when it cannot be read); empty gives 0.
// A relative file name is taken under `baseFolder` (a native folder path;
// empty: the current folder).
std::int32_t AddImageFromSpec(ui::TImageList& list, const std::string& spec, const std::string& baseFolder);

// Appends one node per child element of `element` under `parent` (nullptr:
// top-level nodes), recursively, in document order. Each node's text is its
// TITLE and its image indexes are the record's small image.
void AddNavigationNodes(const TXMLObject& element, ui::TTreeNode* parent, ui::TTreeView& tree,
                        const TNodeImageResolver& images);

// Reads "menu.xml" (a native file name) into `tree`, after clearing it, inside
// one tree update. A missing or unreadable file leaves the tree empty; false
// then. A failure while adding keeps the nodes added so far.
bool LoadNavigationMenu(const std::string& fileName, ui::TTreeView& tree, const TNodeImageResolver& images);

// The first node whose ID equals `id` exactly: each top-level subtree in
// order, and within a subtree a node's children (by the same rule) before the
// node itself; nullptr when none.
ui::TTreeNode* FindNodeById(const ui::TTreeView& tree, const std::string& id);
// The node a path of titles from the top names, "/" between them ("System/
// Services"); a title that holds "/" itself ("SSL/TLS Certificates") is
// matched whole. Titles compare exactly; the first match in tree order wins;
// nullptr when none.
ui::TTreeNode* FindNodeByTitlePath(const ui::TTreeView& tree, const std::string& path);
// Shows or hides a node of the menu and keeps its record's visibility (the
// children list leaves hidden nodes out); a node without a record, or none,
// is left alone.
void SetNodeShown(ui::TTreeNode* node, bool visible);

// The expand state as "ID=1;" (expanded) or "ID=0;" for every node in
// pre-order.
std::string CollectTreeState(const ui::TTreeView& tree);
// Expands every node whose "ID=1;" entry the text holds and collapses every
// other node, inside one tree update. An empty text changes nothing.
void ApplyTreeState(ui::TTreeView& tree, const std::string& state);

// A FUNCTION node's command: "NAME" or "NAME(arguments)".
struct TNodeFunction {
  std::string Name;       // the text before the first "(", trimmed, upper-cased
  std::string Arguments;  // the text after it, trimmed, without its closing ")"
};
TNodeFunction ParseNodeFunction(const std::string& text);
// The `index`-th ","-separated argument (0-based) as a decimal number; 0 when
// it is missing or not a number.
std::int32_t NodeFunctionNumber(const TNodeFunction& function, int index);
