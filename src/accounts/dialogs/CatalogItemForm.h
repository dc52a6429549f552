#pragma once
// TCatalogItemForm, the "Catalog Item" dialog: one catalog of a catalog
// account (CatalogItem.h) with its item list, opened by the "Catalogs"
// dialog (CatalogForm.h), which passes the catalog in Item and takes it back
// after OK.
//
// Enabling: "Folder" enables the folder edit, its "...", "Allow
// subdirectories" and "Folder Tarnwick Data Package"; the package box alone
// enables "Package file name:". A ticked package box disables every items
// control (a data package has no item list) but keeps the items, which are
// still written.
//
// Items: one line each, item name "|" file name, CR LF. Browsing shows the
// selected row; "&Add" and "&Edit" enter editing, and the same button
// pressed again commits: an addition is refused with the duplicity warning
// when the item name is empty or a line already starts with it and "|"
// (without regard to case), and is made only when both fields are filled; a
// change is taken as typed. A click on the list cancels editing. Blank item
// lines are dropped when the dialog lists them, so row n is item n.
//
// OK: a name that is blank ("Catalog name must not be blank.") or that
// another catalog of the list carries (IsDuplicate; the duplicity warning)
// keeps the dialog open with everything typed; an accepted name commits a
// pending item addition or change and closes. The text fields are cut to
// their capacity.
//
// Made once; the user-interface thread only.
#include <functional>
#include <string>

#include "delivery/CatalogItem.h"
#include "ui/UI.h"

class TCatalogItemForm : public ui::TForm {
 public:
  explicit TCatalogItemForm(ui::TComponent* owner);
  ~TCatalogItemForm() override;
  UI_CLASS(TCatalogItemForm)

  TCatalogItem Item;
  // True when another catalog has the name (set by the list dialog).
  std::function<bool(const std::string& name)> IsDuplicate;

  void FormShow();
  void UpdateEnabled();
  void ItemAddClick();
  void ItemEditClick();
  void ItemDeleteClick();
  void ItemsListClick();
  void FolderButtonClick();
  void FileButtonClick();
  void FormCloseQuery(bool& canClose);
  bool ItemEditing() const { return editing_; }

  ui::TEdit* NameEdit = nullptr;
  ui::TEdit* PasswordEdit = nullptr;
  ui::TCheckBox* FolderBox = nullptr;
  ui::TEdit* FolderEdit = nullptr;
  ui::TButton* FolderButton = nullptr;
  ui::TCheckBox* RecursiveBox = nullptr;
  ui::TCheckBox* PackageBox = nullptr;
  ui::TEdit* PackageNameEdit = nullptr;
  ui::TListView* ItemsList = nullptr;
  ui::TEdit* ItemEdit = nullptr;
  ui::TEdit* FileEdit = nullptr;
  ui::TButton* FileButton = nullptr;
  ui::TButton* ItemAddButton = nullptr;
  ui::TButton* ItemEditButton = nullptr;
  ui::TButton* ItemDeleteButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void ListItems();
  void ShowItem(int index);
  void LeaveEditing();

  bool editing_ = false;
  bool adding_ = false;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TCatalogItemForm& CatalogItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& CatalogItemFormRow();
