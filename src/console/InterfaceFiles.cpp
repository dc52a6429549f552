/*
 * Reads an interface XML file and applies each child of its root element to the console. NODE
 * items go to the SetNodeVisible callback; CONTROL, MENUITEM and SHEET items are looked up through
 * FindComponent, then shown or hidden, and a control is also moved and sized. ApplyInterfaceFileAt
 * loads the document and passes every root child to ApplyItem, which adds to a shared counter only
 * when the item reached a target. InterfaceFilePath builds a path only from a name that
 * IsPlainInterfaceFileName accepts. The mode functions map modes 0 to 2 onto the three file names
 * and back.
 */
#include "console/InterfaceFiles.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <memory>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/Numbers.h"
#include "ui/UI.h"

namespace {

// A whole decimal number (optional sign); 0 for anything else.
int NumberOrZero(const std::string& text) {
  // The range check keeps an out-of-range number from being narrowed: "3000000000" parses but
  // gives 0, while "-5" gives -5.
  int64_t value = 0;
  return ParseWholeNumber(text, value) && value >= INT32_MIN && value <= INT32_MAX ? static_cast<int>(value) : 0;
}

// `applied` is only ever incremented, once per item that reached its target, so the caller's
// counter sums over all items.
void ApplyItem(const TXMLObject& item, bool force, bool forcedVisible, const TInterfaceTargets& targets, int& applied) {
  const std::string type = UpperCase(item.GetAttribute("TYPE", true));
  const std::string id = item.GetAttribute("ID", true);
  if (id.empty()) return;
  // With `force` the INVISIBLE attribute is ignored and every item gets `forcedVisible`.
  const bool visible = force ? forcedVisible : !SameText(item.GetAttribute("INVISIBLE", true), "TRUE");

  if (type == "NODE") {
    // A NODE counts as applied whenever the callback exists, because whether the ID named a node
    // is not reported back.
    if (targets.SetNodeVisible) {
      targets.SetNodeVisible(id, visible);
      ++applied;
    }
    return;
  }
  if (type != "CONTROL" && type != "MENUITEM" && type != "SHEET") return;
  // A missing FindComponent callback is treated like an ID that names nothing.
  ui::TComponent* component = targets.FindComponent ? targets.FindComponent(id) : nullptr;
  if (!component) return;

  if (type == "CONTROL") {
    // A tab sheet or a menu item is not a control here: the item names the
    // wrong kind and is skipped.
    auto* control = dynamic_cast<ui::TControl*>(component);
    if (!control) return;
    control->SetVisible(visible);
    // An absent or empty attribute keeps the current value, so LEFT="" leaves Left() unchanged
    // while LEFT="abc" moves the control to 0.
    auto number = [&](const char* name, int current) {
      const std::string text = item.GetAttribute(name, true);
      return text.empty() ? current : NumberOrZero(text);
    };
    control->SetLeft(number("LEFT", control->Left()));
    control->SetTop(number("TOP", control->Top()));
    control->SetWidth(number("WIDTH", control->Width()));
    control->SetHeight(number("HEIGHT", control->Height()));
  } else if (type == "MENUITEM") {
    auto* menuItem = dynamic_cast<ui::TMenuItem*>(component);
    if (!menuItem) return;
    menuItem->SetVisible(visible);
  } else {
    auto* sheet = dynamic_cast<ui::TTabSheet*>(component);
    if (!sheet) return;
    sheet->SetTabVisible(visible);
  }
  ++applied;
}

}  // namespace

bool IsPlainInterfaceFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

std::string InterfaceFilePath(const std::string& installFolder, const std::string& name) {
  std::string file = name.empty() ? kAdvancedInterfaceFile : name;
  if (!IsPlainInterfaceFileName(file)) {
    WriteLog(LogThreadId(), LogError, "Console", kLogDetail,
             "Interface file name refused (not a file of the interface folder): " + name + "; using " +
                 kAdvancedInterfaceFile);
    file = kAdvancedInterfaceFile;
  }
  // installFolder is joined as it is, so it must end with a separator: "C:\App\" and "basic.xml"
  // give "C:\App\xml\interface\basic.xml".
  return installFolder + "xml\\interface\\" + file;
}

int ApplyInterfaceFileAt(const std::string& path, bool force, bool forcedVisible, const TInterfaceTargets& targets) {
  TXMLObject document;
  // The result of LoadFromFile is not checked; only whether a root element was read decides what
  // happens.
  document.LoadFromFile(NativePath(path));  // a file cut by the depth limit keeps what was read
  if (document.Children().empty()) return 0;
  const TXMLObject& root = *document.Children().front();
  int applied = 0;
  for (const std::unique_ptr<TXMLObject>& item : root.Children()) {
    // One item that fails is skipped; the others still apply.
    try {
      ApplyItem(*item, force, forcedVisible, targets, applied);
    } catch (const std::exception&) {
    }
  }
  return applied;
}

std::string InterfaceModeFileName(int mode) {
  switch (mode) {
    case 0: return kAdvancedInterfaceFile;
    case 1: return kBasicInterfaceFile;
    case 2: return kCustomInterfaceFile;
    default: return {};
  }
}

// The comparison is exact and case-sensitive: "Basic.xml", an unknown name and the advanced file
// name all give 0.
int InterfaceModeOfFileName(const std::string& name) {
  if (name == kBasicInterfaceFile) return 1;
  if (name == kCustomInterfaceFile) return 2;
  return 0;
}
