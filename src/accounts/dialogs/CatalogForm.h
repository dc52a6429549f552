#pragma once
// TCatalogForm, the "Catalogs" dialog behind the catalog page's
// "Catalogs...": the catalogs of one catalog file (CatalogItem.h), each
// edited in the "Catalog Item" dialog (CatalogItemForm.h).
//
// Each show reads the file anew (locally, or from the server); a missing
// file is an empty list. Changes stay in Catalogs until OK writes the whole
// file (locally replacing it, remotely putting it); Cancel forgets them. A
// read or fetch that failed leaves the list empty and read-only, and OK
// writes nothing, so a file that could not be read is never replaced. A
// write that fails shows the file error ("File I/O operation error..."
// locally, "Remote operation error..." remotely) and keeps the dialog open.
//
// Catalog names are unique without regard to case: the item dialog asks
// IsDuplicate, which leaves out the catalog being edited, so renaming one to
// its own name in another case is allowed. The delete question has "No" as
// its default while the settings' safe delete confirmation is on.
//
// Made once; the user-interface thread only.
#include <string>
#include <vector>

#include "delivery/CatalogItem.h"
#include "ui/UI.h"

class TCatalogForm : public ui::TForm {
 public:
  explicit TCatalogForm(ui::TComponent* owner);
  ~TCatalogForm() override;
  UI_CLASS(TCatalogForm)

  // Shows the dialog for the catalog file (a server path); true on OK, once
  // the file was written.
  bool Execute(const std::string& fileName);

  bool IsDuplicate(const std::string& name) const;

  void FormShow();
  void AddButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void FormCloseQuery(bool& canClose);

  std::vector<TCatalogItem> Catalogs;
  bool Remote = false;
  bool ReadOnly() const { return readOnly_; }

  ui::TListBox* CatalogList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void ListCatalogs();
  void UpdateButtons();

  std::string fileName_;
  int editing_ = -1;  // the catalog the item dialog edits; -1 while adding
  bool readOnly_ = false;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TCatalogForm& CatalogForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& CatalogFormRow();
