#pragma once
// Language files: one XML file that replaces the console's texts (the
// captions, hints and item lists of the controls of every form, the
// registered message texts and the navigation titles), the writing of such a
// file with the texts in force, and the scan of the installation's language
// folder for the files the Languages menu offers.
//
// File layout (written and read with the XML object tree, whose attribute
// values keep at most 255 bytes of their escaped form; longer values are cut):
//   <APPLICATION>
//     <FORMS>
//       <FORM ID="TConfigForm" CAPTION="...">      one per named component of
//         <ITEM ID="ApplyButton" CLASS="tbutton"    the application, in order;
//               CAPTION="Apply" HINT="..."/>        one ITEM per translatable
//       </FORM>                                     component the form owns
//     </FORMS>
//     <STRINGS><STRING ID="TStrings"> <ITEM ID="key" VALUE="text"/> ...
//     <MENUITEMS><MENU ID="TMenuItems"> <ITEM ID="node" TITLE="title"/> ...
//   </APPLICATION>
// A file offered in the Languages menu starts with a line holding
// "<?lang caption="..."?>"; the XML reader skips that line.
//
// What is translated, by the component's class name in lower case, and the
// CLASS written for it:
//   tlabel, tradiobutton, tbutton, tcheckbox, ttabsheet, tgroupbox  CAPTION
//   tmenuitem                                                       CAPTION
//   tdynpanel                      CAPTION (the bar's button caption)
//   tadvancedheaderlist            ITEMSTEXT (header sections, CR LF joined)
//   tcustomlistview, textlistviewmanagement, tdfsenhlistview,
//   tdfsextlistview                ITEMSTEXT (at most 16 column captions),
//                                  written with CLASS "tcustomlistview"
//   tcombobox                      ITEMSTEXT (the item lines)
// The exact class name decides; components of other classes, those without a
// name (nothing could find them again) and those whose text is empty are not
// written, and an item without an ID is not read. HINT is written when not empty.
//
// Reading is lenient and never fails a console:
// - An item is applied only to a component whose own kind is the one its
//   CLASS names; an item that names another kind changes nothing (the import
//   logs the first such item and the count).
// - A CAPTION (or a form's caption, or a node's TITLE) missing from the file
//   leaves the text as it is, so that a file cut short never blanks the
//   console; a missing HINT empties the hint (the writer leaves empty hints
//   out).
// - A combo box keeps its selected row (when the new list has it; else the
//   first row is selected), and its change event does not fire: the same
//   choice in other words is no change of the settings.
// - Header and column lines: split at line feeds, trimmed, empty lines
//   dropped; lines beyond the sections or columns are ignored.
// - A message text whose %s/%d sequence differs from the text in force (count
//   or kinds, in order) is not taken: the text in force stays.
// - Forms, components, keys and nodes the program does not have are ignored.
//
// Every function works on the user-interface thread; none throws for bad
// input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TXMLObject;

namespace ui {
class TComponent;
class TListView;
class TTreeView;
}  // namespace ui

inline constexpr int kLanguageListViewColumnsMax = 16;
// How deep ScanLanguageFiles goes below the language folder.
inline constexpr int kLanguageScanDepthMax = 16;
// How much of a file ScanLanguageFiles reads for its first line.
inline constexpr std::size_t kLanguageFirstLineMax = 4096;

// The CLASS a component is written with; empty for a component that is not
// translated.
std::string LanguageItemClass(const ui::TComponent& component);

// The number of columns of a list view, at most 16.
int CountListViewColumns(const ui::TListView& list);

// Appends the ITEM of `component` to `form` when the component is translated
// and its text is not empty.
void WriteComponentItem(TXMLObject& form, const ui::TComponent& component);
// Applies one ITEM; false (nothing changed) when its CLASS does not name the
// component's own kind.
bool ApplyComponentItem(ui::TComponent& component, const TXMLObject& item);

// True when the %s and %d sequences of both texts are the same, in order.
bool SameFormatSequences(std::string_view builtIn, std::string_view translated);

// Writes the language file of the application's components (`application`
// is the application, or any component whose owned components are the forms
// to write). With `withStrings` the registered message texts follow; a
// non-empty `menuItems` text (from CollectNavigationTitles) is appended
// unchanged. False, writing nothing, for an empty name or a failed write.
bool ExportLanguageFile(const std::string& fileName, const ui::TComponent& application, bool withStrings,
                        const std::string& menuItems);
// Reads a language file onto the application's components (and with
// `withStrings` the registered message texts). False when the name is empty or
// the file cannot be read or holds no element; true otherwise, also when
// parts of it did not apply.
bool ImportLanguageFile(const std::string& fileName, ui::TComponent& application, bool withStrings);

// The MENUITEMS text of a navigation tree: one ITEM (ID, TITLE) per node,
// every node's children before the node, top-level nodes in tree order.
std::string CollectNavigationTitles(const ui::TTreeView& tree);
// Applies the MENUITEMS part of a whole language file text to the node
// records (titles cut to 127 bytes). Gives the number of nodes renamed.
int ApplyNavigationTitles(std::string_view fileText, ui::TTreeView& tree);

// One file of the Languages menu.
struct TLanguageFile {
  std::string FileName;  // native path
  std::string Caption;
};
// The caption of a "<?lang caption=...?>" first line; empty when the line
// does not contain "<?lang " or names no caption.
std::string LanguageCaptionFromFirstLine(std::string_view line);
// The language files under `folder` (a native path): every file whose first
// line carries a caption, folders scanned where they are met (names in
// byte order; names starting with "." skipped; symbolic links to folders not
// followed; at most 16 levels deep). A missing folder gives none.
std::vector<TLanguageFile> ScanLanguageFiles(const std::string& folder);
