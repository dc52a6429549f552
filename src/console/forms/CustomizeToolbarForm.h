#pragma once
// TCustomizeToolbarForm: "Tool Bar Customization", the dialog that composes
// the custom toolbar's item text (console/ToolbarItems.h).
//
// The caller puts the text into ToolbarText and shows the dialog modally; on
// mrOk ToolbarText holds the new text, one line per item of the selected list
// (caption;index[|MENUIMAGES];TYPE;value, CR LF), a divider written with the
// caption "Divider" (the ToolbarDivider text) and index -1. Cancel or Escape
// leaves ToolbarText as it was given.
//
// Source list (MenuType): "Menu items" lists the visible navigation nodes of
// the main window in pre-order (the children of a hidden node are not
// listed) with their small images; "Functions" lists the FUNCTION lines of
// the DefaultToolbar text with the main window's ImageList. A node keeps its
// own TYPE, so a folder marked LIST in "menu.xml" becomes a LIST button.
// The selected list shows copies of the pictures in the dialog's own image
// list.
//
// Buttons follow UpdateToolbarButtons: Remove while a selected-list item is
// selected, Add while a source item is, Up and Down with Remove and not on
// the first or last item.
//
// CustomizeToolbarForm() gives the one that exists, nullptr when none.
// User-interface thread only.
#include <memory>
#include <string>
#include <vector>

#include "console/ToolbarItems.h"
#include "ui/UI.h"

class TCustomizeToolbarForm : public ui::TForm {
 public:
  explicit TCustomizeToolbarForm(ui::TComponent* owner);
  ~TCustomizeToolbarForm() override;
  UI_CLASS(TCustomizeToolbarForm)

  // In: the main window's text; out on OK: the composed text.
  std::string ToolbarText;

  void FormShow(ui::TComponent* Sender);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);
  void MenuTypeChange(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void RemoveButtonClick(ui::TComponent* Sender);
  void UpButtonClick(ui::TComponent* Sender);
  void DownButtonClick(ui::TComponent* Sender);
  void DividerButtonClick(ui::TComponent* Sender);
  void ListViewClick(ui::TComponent* Sender);
  void OKButtonClick(ui::TComponent* Sender);

  void FillSourceList();
  void FillSelectedList();
  // `images` is where the picture at `imageIndex` is copied from (may be null).
  void AddSelectedItem(const std::string& caption, const std::string& type, int imageIndex, ui::TImageList* images,
                       const std::string& value);
  void UpdateToolbarButtons();

  // The item behind a row of either list; nullptr for none.
  const TToolbarItem* ItemOf(const ui::TListItem* row) const;

  ui::TComboBox* MenuType = nullptr;
  ui::TListView* ListView = nullptr;
  ui::TListView* ComboView = nullptr;
  ui::TImageList* ComboImages = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TButton* RemoveButton = nullptr;
  ui::TButton* UpButton = nullptr;
  ui::TButton* DownButton = nullptr;
  ui::TButton* DividerButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void MoveSelected(int step);

  // The rows' items; a row's Data points at its entry.
  std::vector<std::unique_ptr<TToolbarItem>> sourceItems_;
  std::vector<std::unique_ptr<TToolbarItem>> selectedItems_;
};

TCustomizeToolbarForm* CustomizeToolbarForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& CustomizeToolbarFormRow();
