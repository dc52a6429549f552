/*
 * Writes and reads language files, which are XML holding the texts of the console's forms, its
 * string table and its navigation node titles. Export walks each named form of the application and
 * writes one ITEM for each named component whose class has a row in kClassRows, with its texts
 * taken by TextOf. Import finds the form by class name and the component by name, and
 * ApplyComponentItem writes the texts back only when the item's CLASS equals that row's Written
 * name. CollectNavigationTitles builds a MENUITEMS fragment, which export splices into APPLICATION
 * and ApplyNavigationTitles reads back. ScanLanguageFiles walks a folder tree for files whose
 * first line has a "<?lang" tag with a caption.
 */
#include "console/LanguageFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "console/NavigationTree.h"
#include "console/TLocalizationStrings.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedHeaderList.h"
#include "ui/components/DynPanel.h"

using namespace ui;

namespace {

// How a class is translated.
enum class TKind { None, Caption, MenuItem, DynPanel, HeaderList, ListView, ComboBox };

// Links a component class to the CLASS name written for it and to the way its texts are read and
// set.
struct TClassRow {
  const char* ClassName;  // lower case, as the component gives it
  const char* Written;    // the CLASS written for it
  TKind Kind;
};

// The four list view classes all write "tcustomlistview". Because ApplyComponentItem compares
// CLASS with Written and not with the class name, an item written from any of them applies to any
// other.
const TClassRow kClassRows[] = {
    {"tlabel", "tlabel", TKind::Caption},
    {"tradiobutton", "tradiobutton", TKind::Caption},
    {"tbutton", "tbutton", TKind::Caption},
    {"tcheckbox", "tcheckbox", TKind::Caption},
    {"ttabsheet", "ttabsheet", TKind::Caption},
    {"tgroupbox", "tgroupbox", TKind::Caption},
    {"tmenuitem", "tmenuitem", TKind::MenuItem},
    {"tdynpanel", "tdynpanel", TKind::DynPanel},
    {"tadvancedheaderlist", "tadvancedheaderlist", TKind::HeaderList},
    {"tcustomlistview", "tcustomlistview", TKind::ListView},
    {"textlistviewmanagement", "tcustomlistview", TKind::ListView},
    {"tdfsenhlistview", "tcustomlistview", TKind::ListView},
    {"tdfsextlistview", "tcustomlistview", TKind::ListView},
    {"tcombobox", "tcombobox", TKind::ComboBox},
};

// The class name is lowered first, so "TLabel" matches "tlabel". A class with no row, a subclass
// under its own name included, gives nullptr and is neither written nor applied.
const TClassRow* RowOf(const TComponent& component) {
  const std::string name = LowerCase(component.ClassName());
  for (const TClassRow& row : kClassRows)
    if (name == row.ClassName) return &row;
  return nullptr;
}

// Entries are joined with CR LF and only the whole result is trimmed, so an empty entry in the
// middle stays as an empty line: {"Name", "", "Size"} gives "Name\r\n\r\nSize".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return Trim(out);
}

// Lines split at line feeds, each trimmed, empty ones dropped.
std::vector<std::string> NonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(text))
    if (std::string trimmed = Trim(line); !trimmed.empty()) lines.push_back(std::move(trimmed));
  return lines;
}

// The text and hint a component is written with.
void TextOf(const TComponent& component, TKind kind, std::string& text, std::string& hint) {
  text.clear();
  hint.clear();
  if (auto* control = dynamic_cast<const TControl*>(&component)) hint = control->Hint();
  switch (kind) {
    case TKind::Caption:
      // The cast relies on every Caption row in kClassRows naming a control class.
      text = static_cast<const TControl&>(component).Caption();
      break;
    case TKind::MenuItem: {
      const auto& item = static_cast<const TMenuItem&>(component);
      text = item.Caption();
      hint = item.Hint();
      break;
    }
    case TKind::DynPanel:
      text = static_cast<const TDynPanel&>(component).ButtonCaption();
      break;
    case TKind::HeaderList: {
      std::vector<std::string> lines;
      for (const THeaderSection& s : static_cast<const TAdvancedHeaderList&>(component).HeaderSections())
        lines.push_back(s.Text);
      text = JoinLines(lines);
      break;
    }
    case TKind::ListView: {
      const auto& list = static_cast<const TListView&>(component);
      std::vector<std::string> lines;
      // At most kLanguageListViewColumnsMax column captions are written, the same limit that
      // applying uses.
      for (int i = 0; i < CountListViewColumns(list); ++i) lines.push_back(list.Column(i).Caption);
      text = JoinLines(lines);
      break;
    }
    case TKind::ComboBox:
      text = Trim(static_cast<const TComboBox&>(component).ItemsText());
      break;
    case TKind::None:
      break;
  }
}

// A combo box takes the new lines without announcing a change: the row that
// was chosen stays chosen (the same setting in other words).
void ReplaceComboItems(TComboBox& box, const std::string& text) {
  // The chosen row is kept by position. If the new text has fewer rows, or nothing was chosen
  // (-1), the first row is chosen: chosen 4 with 3 new rows gives 0.
  const int chosen = box.ItemIndex();
  // The handler is moved out and put back afterwards, so neither SetItemsText nor SetItemIndex
  // runs it.
  TNotifyEvent onChange = std::move(box.OnChange);
  box.OnChange = nullptr;
  box.SetItemsText(text);
  if (box.Count() > 0) box.SetItemIndex(chosen >= 0 && chosen < box.Count() ? chosen : 0);
  box.OnChange = std::move(onChange);
}

// The sequence of %s and %d of a text ("%%" is a literal).
std::string FormatSequence(std::string_view text) {
  // Example: "%d of %s (100%%)" gives "ds". A '%' as the last character is never looked at, and
  // "%x" adds nothing.
  std::string kinds;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    const char next = text[i + 1];
    if (next == 's' || next == 'd') kinds += next;
    // Skipping the character after the '%' makes "%%s" a literal percent sign followed by 's'
    // rather than a %s.
    if (next == 's' || next == 'd' || next == '%') ++i;
  }
  return kinds;
}

// Children are walked before the node itself, so nested nodes come before their parent in the
// menu. A node without a record adds no item, but its children are still walked. The recursion
// depth follows the tree's depth.
void CollectTitles(const TTreeNode& node, TXMLObject& menu) {
  for (int i = 0; i < node.Count(); ++i) CollectTitles(*node.Item(i), menu);
  if (const TNavigationNode* record = NavigationRecord(&node)) {
    TXMLObject* item = menu.AddChild("ITEM");
    item->AddAttribute("ID", record->ID, true);
    item->AddAttribute("TITLE", record->Title, true);
  }
}

}  // namespace

std::string LanguageItemClass(const TComponent& component) {
  const TClassRow* row = RowOf(component);
  return row ? row->Written : std::string();
}

// The count is capped at kLanguageListViewColumnsMax, so writing and applying never touch columns
// beyond that limit.
int CountListViewColumns(const TListView& list) {
  return std::min(list.ColumnCount(), kLanguageListViewColumnsMax);
}

void WriteComponentItem(TXMLObject& form, const TComponent& component) {
  const TClassRow* row = RowOf(component);
  // A component without a name cannot be found again: its item would go to
  // whichever nameless component comes first.
  if (!row || component.Name().empty()) return;
  std::string text, hint;
  TextOf(component, row->Kind, text, hint);
  // A component whose text is empty gets no item, even when it has a hint.
  if (text.empty()) return;
  TXMLObject* item = form.AddChild("ITEM");
  item->AddAttribute("ID", component.Name(), true);
  item->AddAttribute("CLASS", row->Written, true);
  // List kinds carry their lines in ITEMSTEXT and all other kinds carry CAPTION. HINT is written
  // even when it is empty.
  const bool itemsText = row->Kind == TKind::HeaderList || row->Kind == TKind::ListView ||
                         row->Kind == TKind::ComboBox;
  item->AddAttribute(itemsText ? "ITEMSTEXT" : "CAPTION", text, true);
  item->AddAttribute("HINT", hint, true);
}

// Returns false only for a class with no row or a CLASS mismatch, and true even when nothing
// changed. ImportLanguageFile counts each false as a mismatch.
bool ApplyComponentItem(TComponent& component, const TXMLObject& item) {
  const TClassRow* row = RowOf(component);
  // The component is used only as the kind it is: an item that names another
  // kind (a mistake of the translator, or a file of another version) is left
  // out rather than forcing a label's texts onto a list.
  if (!row || item.GetAttribute("CLASS", true) != row->Written) return false;
  const std::string caption = item.GetAttribute("CAPTION", true);
  const bool hasCaption = !caption.empty();
  const std::string hint = item.GetAttribute("HINT", true);
  const std::string itemsText = item.GetAttribute("ITEMSTEXT", true);
  auto* control = dynamic_cast<TControl*>(&component);
  // Unlike the caption, the hint is set even when HINT is empty, so an item with an empty HINT
  // clears the control's hint.
  if (control) control->SetHint(hint);
  switch (row->Kind) {
    case TKind::Caption:
      if (hasCaption) control->SetCaption(caption);
      break;
    case TKind::MenuItem: {
      auto& menuItem = static_cast<TMenuItem&>(component);
      if (hasCaption) menuItem.SetCaption(caption);
      menuItem.SetHint(hint);
      break;
    }
    case TKind::DynPanel:
      if (hasCaption) static_cast<TDynPanel&>(component).SetButtonCaption(caption);
      break;
    case TKind::HeaderList: {
      auto& list = static_cast<TAdvancedHeaderList&>(component);
      // The sections are copied and only the first min(lines, sections) texts are replaced, so the
      // number of sections never changes and the rest keep their texts.
      std::vector<THeaderSection> sections = list.HeaderSections();
      const std::vector<std::string> lines = NonEmptyLines(itemsText);
      for (std::size_t i = 0; i < lines.size() && i < sections.size(); ++i) sections[i].Text = lines[i];
      list.SetHeaderSections(std::move(sections));
      break;
    }
    case TKind::ListView: {
      auto& list = static_cast<TListView&>(component);
      const std::vector<std::string> lines = NonEmptyLines(itemsText);
      const int columns = CountListViewColumns(list);
      // Captions are set only for columns below both the capped column count and the number of
      // non-empty lines.
      for (int i = 0; i < columns && i < static_cast<int>(lines.size()); ++i)
        list.SetColumnCaption(i, lines[static_cast<std::size_t>(i)]);
      break;
    }
    case TKind::ComboBox:
      // An empty ITEMSTEXT leaves the list and its chosen row as they are.
      if (!itemsText.empty()) ReplaceComboItems(static_cast<TComboBox&>(component), itemsText);
      break;
    case TKind::None:
      break;
  }
  return true;
}

// Both the kinds and their order must agree: "%s %d" against "%d %s" is false, and "%s files"
// against "%d files" is false.
bool SameFormatSequences(std::string_view builtIn, std::string_view translated) {
  return FormatSequence(builtIn) == FormatSequence(translated);
}

bool ExportLanguageFile(const std::string& fileName, const TComponent& application, bool withStrings,
                        const std::string& menuItems) {
  if (fileName.empty()) return false;
  TXMLObject document;
  TXMLObject* root = document.AddChild("APPLICATION");
  TXMLObject* forms = root->AddChild("FORMS");
  // An exception stops the remaining forms, but the forms already added stay in the document and
  // are saved.
  try {
    for (int i = 0; i < application.ComponentCount(); ++i) {
      const TComponent* form = application.Components(i);
      if (form->Name().empty()) continue;
      TXMLObject* element = forms->AddChild("FORM");
      // The form is identified by its class name, not its Name; import matches on ClassName and
      // takes the first form of that class.
      element->AddAttribute("ID", form->ClassName(), true);
      if (auto* control = dynamic_cast<const TControl*>(form)) element->AddAttribute("CAPTION", control->Caption(), true);
      for (int j = 0; j < form->ComponentCount(); ++j) WriteComponentItem(*element, *form->Components(j));
    }
  } catch (...) {
    // A form that cannot be walked ends the forms part; the rest is written.
    LogCaughtException("Writing the forms of a language file");
  }
  if (withStrings) {
    // This is the STRINGS/STRING element with ID "TStrings", the same element that import looks up
    // before ReadStringItems.
    TXMLObject* strings = root->AddChild("STRINGS")->AddChild("STRING");
    strings->AddAttribute("ID", "TStrings", true);
    WriteStringItems(strings);
  }
  std::string text = document.SaveToString(true, false);
  if (!menuItems.empty()) {
    // The menu items text is already XML: it goes in as it is, as the last
    // content of APPLICATION.
    const std::string closing = "</APPLICATION>";
    // The fragment goes before the last closing tag. Without that tag the fragment is not written,
    // but the rest of the file is still saved.
    const std::size_t at = text.rfind(closing);
    if (at != std::string::npos) text.insert(at, menuItems);
  }
  // The XML declaration is written by hand in front of the text, and the result of the save is
  // returned.
  return SaveStringToFile("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + text, fileName);
}

bool ImportLanguageFile(const std::string& fileName, TComponent& application, bool withStrings) {
  if (fileName.empty()) return false;
  TXMLObject document;
  // A file cut by the nesting limit still applies what was read.
  (void)document.LoadFromFile(fileName);
  // Only a file with no element gives false; a file whose forms match nothing still gives true.
  if (document.Children().empty()) return false;
  int mismatched = 0;
  std::string firstMismatch;
  try {
    const TXMLObject* root = document.FindChild("APPLICATION");
    const TXMLObject* forms = root ? root->FindChild("FORMS") : nullptr;
    // This static empty list gives the loop something to walk when FORMS is absent.
    static const TXMLChildren kNone;
    for (const auto& formElement : forms ? forms->Children() : kNone) {
      const std::string classId = formElement->GetAttribute("ID", true);
      TComponent* form = nullptr;
      // The first component whose class name equals the ID exactly, in the same letter case, is
      // used; a form that matches nothing is passed over without a log line.
      for (int i = 0; i < application.ComponentCount() && !form; ++i)
        if (application.Components(i)->ClassName() == classId) form = application.Components(i);
      if (!form) continue;
      const std::string formCaption = formElement->GetAttribute("CAPTION", true);
      if (auto* control = dynamic_cast<TControl*>(form); control && !formCaption.empty())
        control->SetCaption(formCaption);
      for (const auto& item : formElement->Children()) {
        const std::string id = item->GetAttribute("ID", true);
        if (id.empty()) continue;
        TComponent* component = nullptr;
        for (int j = 0; j < form->ComponentCount() && !component; ++j)
          if (form->Components(j)->Name() == id) component = form->Components(j);
        // A component that is not found is passed over silently; only a found component whose
        // CLASS does not match is counted.
        if (!component || ApplyComponentItem(*component, *item)) continue;
        // The post-increment makes only the first mismatch fill firstMismatch; later ones only
        // raise the count.
        if (mismatched++ == 0) firstMismatch = classId + "." + id + " (" + item->GetAttribute("CLASS", true) + ")";
      }
    }
    if (withStrings) {
      const TXMLObject* strings = root ? root->FindChild("STRINGS") : nullptr;
      const TXMLObject* table = strings ? strings->FindChild("STRING") : nullptr;
      // `table` may be null when the file has no strings part. The comparison only passes on
      // whether a translation keeps the built-in text's %s and %d sequence.
      ReadStringItems(table, nullptr, [](std::string_view current, std::string_view text) {
        return SameFormatSequences(current, text);
      });
    }
  } catch (...) {
    LogCaughtException("Reading a language file");
  }
  // All mismatches are reported in one log line, with their count and the first one.
  if (mismatched > 0)
    WriteLog(LogThreadId(), LogError, "Console", kLogDetail,
             "Language file " + fileName + ": " + std::to_string(mismatched) +
                 " item(s) name a kind their component is not, first " + firstMismatch);
  return true;
}

std::string CollectNavigationTitles(const TTreeView& tree) {
  TXMLObject root;
  // The fragment's first element is MENUITEMS. Export splices it into APPLICATION, which is where
  // ApplyNavigationTitles looks for it, under the document's first element.
  TXMLObject* menu = root.AddChild("MENUITEMS")->AddChild("MENU");
  menu->AddAttribute("ID", "TMenuItems", true);
  for (int i = 0; i < tree.TopCount(); ++i) CollectTitles(*tree.TopNode(i), *menu);
  return root.SaveToString(true, false);
}

int ApplyNavigationTitles(std::string_view fileText, TTreeView& tree) {
  TXMLObject document;
  (void)document.LoadFromString(fileText);
  if (document.Children().empty()) return 0;
  const TXMLObject* items = document.Children().front()->FindChild("MENUITEMS");
  const TXMLObject* menu = items ? items->FindChild("MENU") : nullptr;
  if (!menu) return 0;
  int renamed = 0;
  for (const auto& item : menu->Children()) {
    // An item whose ID names no node, or a node without a record, renames nothing, and neither
    // does an empty TITLE.
    TNavigationNode* record = NavigationRecord(FindNodeById(tree, item->GetAttribute("ID", true)));
    std::string title = item->GetAttribute("TITLE", true);
    if (!record || title.empty()) continue;
    // The title is cut to the length Utf8CutLength gives for kNodeTextMax before it is stored.
    title.resize(Utf8CutLength(title, kNodeTextMax));
    record->Title = std::move(title);
    ++renamed;
  }
  return renamed;
}

std::string LanguageCaptionFromFirstLine(std::string_view line) {
  // Only the first "<?lang " (with the space) counts; a line without one gives an empty caption,
  // and ScanFolder leaves that file out.
  const std::size_t at = line.find("<?lang ");
  if (at == std::string_view::npos) return {};
  // The attribute is read from the tag that starts there.
  return GetTagAttribute(line.substr(at), "caption");
}

namespace {

// Entries are gathered first and then sorted by file name in byte order, so the result does not
// depend on the order the directory gives. A read error ends the gathering and keeps what was
// read.
void ScanFolder(const std::filesystem::path& folder, int depth, std::vector<TLanguageFile>& out) {
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Names starting with '.' are skipped: hidden files and folders, and "." and ".." if they
    // appear.
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    // A linked folder is never entered, which keeps links from leading the scan in a loop; linked
    // files are still read. Subfolders are entered only while depth is below
    // kLanguageScanDepthMax.
    if (entry.is_symlink(typeError) && entry.is_directory(typeError)) continue;
    if (entry.is_directory(typeError)) {
      if (depth < kLanguageScanDepthMax) ScanFolder(entry.path(), depth + 1, out);
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    if (!file) continue;
    // At most kLanguageFirstLineMax bytes are read, so the tag must lie within that many bytes of
    // the start. gcount then trims the buffer for shorter files.
    std::string line(kLanguageFirstLineMax, '\0');
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    line = line.substr(0, line.find('\n'));
    const std::string caption = LanguageCaptionFromFirstLine(line);
    if (!caption.empty()) out.push_back({entry.path().string(), caption});
  }
}

}  // namespace

std::vector<TLanguageFile> ScanLanguageFiles(const std::string& folder) {
  std::vector<TLanguageFile> files;
  // An empty folder name scans nothing and gives an empty list.
  if (!folder.empty()) ScanFolder(folder, 0, files);
  return files;
}
