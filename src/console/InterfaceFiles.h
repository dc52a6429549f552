#pragma once
// Interface files: small XML files that say which controls, menu items, tab
// sheets and navigation nodes of the console are hidden, and where controls
// sit. They live in the install folder's "xml\interface\" folder; the one in
// use is named by the server's settings record ("advanced.xml" when empty).
//
// Format: the first top-level element is the root; every child element of it
// (whatever its name) is one item with the attributes
//   TYPE       "CONTROL", "MENUITEM", "SHEET" or "NODE" (any case)
//   ID         a component path ("Name" of the main window, "Form.Name" of
//              another form) or, for NODE, a navigation node ID
//   INVISIBLE  "TRUE" (any case) hides the item; anything else shows it
//   LEFT, TOP, WIDTH, HEIGHT  CONTROL only: decimal numbers, each applied
//              when present and not empty (a non-number gives 0)
// Items with an empty ID, of another TYPE, naming nothing, or naming a
// component of another kind than TYPE says are skipped.
//
// Names. The name comes from the settings record, which a remote server
// sends, so it never steers the console to a file outside the interface
// folder: only a plain file name (no "/", "\" or ":", not "." or "..", no
// control characters) is used; any other name is refused with a line in the
// error log and "advanced.xml" is used in its place.
//
// Nothing here throws or shows a message: a missing or empty file applies
// nothing. User-interface thread only.
#include <functional>
#include <string>

namespace ui {
class TComponent;
}

inline constexpr const char* kAdvancedInterfaceFile = "advanced.xml";
inline constexpr const char* kBasicInterfaceFile = "basic.xml";
inline constexpr const char* kCustomInterfaceFile = "custom.xml";

// What an interface file acts on.
struct TInterfaceTargets {
  // The component an ID names; nullptr when none.
  std::function<ui::TComponent*(const std::string& path)> FindComponent;
  // Shows or hides the navigation node with the ID (nothing when none).
  std::function<void(const std::string& nodeId, bool visible)> SetNodeVisible;
};


// True for a name that may be used as an interface file name.
bool IsPlainInterfaceFileName(const std::string& name);
// The server path of the file a stored name stands for: empty gives
// "advanced.xml"; a name that is not plain is refused (logged) and gives
// "advanced.xml" as well; all under installFolder + "xml\interface\".
std::string InterfaceFilePath(const std::string& installFolder, const std::string& name);

// Applies the file at `path` (a server path). With `force` every listed item
// gets `forcedVisible` instead of what INVISIBLE says. Returns the number of items that named something and were
// applied.
int ApplyInterfaceFileAt(const std::string& path, bool force, bool forcedVisible, const TInterfaceTargets& targets);

// The file name of an interface mode (0 Advanced, 1 Basic, 2 Custom); empty
// for any other mode.
std::string InterfaceModeFileName(int mode);
// The mode a stored name selects: 1 for exactly "basic.xml", 2 for exactly
// "custom.xml", else 0.
int InterfaceModeOfFileName(const std::string& name);
