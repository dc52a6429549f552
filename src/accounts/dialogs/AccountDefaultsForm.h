#pragma once
// TAccountDefaultsForm: the "Options" dialog that edits an account options
// file (AccountOptions.h) in two editors of option rows, "Domains"
// (DomainsEditor) and "Users" (AccountsEditor): the global "default.ini"
// (both sheets), a domain's "default.ini" and a group's options file
// ("Users" only).
//
// EditOptionsFile(file, sections, localOnly): sections bit 0 shows
// "Domains", bit 1 "Users" (the first shown is active). The schema is read
// from "xml\accountdefaults.xml" in the install folder; the values file is
// fetched from the server in remote mode unless localOnly, read locally
// otherwise. Both editors are filled and written whatever is shown, so a
// "Users"-only call keeps the file's domain lines. On OK the file becomes
// the account options' lines, then the domain options' lines, in schema
// order, only options with a value; lines whose names the schema lacks are
// not written back, and an empty result deletes the file (on the server in
// remote mode). True when OK was chosen and the file was stored.
//
// Refusals: a schema that cannot be read (missing, or without either
// section) and a values file that cannot be read or fetched show an error
// and open nothing, so the file is never rewritten from what the dialog
// did not know. A failed store shows an error and gives false.
//
// Made once, owned by the application; user-interface thread only.
#include <string>
#include <vector>

#include "accounts/dialogs/AccountOptions.h"
#include "ui/UI.h"

// The rows of one section: a caption and a value control each, under the
// titles "Option" and "Value". A pick-list row is a drop-down combo whose
// text may also be something that is no item (a stored index past the
// list shows as the number); a free-text row is an edit.
class TOptionsEditor : public ui::TPanel {
 public:
  explicit TOptionsEditor(ui::TComponent* owner);
  UI_CLASS(TOptionsEditor)

  void Clear();
  void AddRow(const TOptionDef& option, const std::string& shown);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  std::string Caption(int row) const;
  std::string Value(int row) const;
  void SetValue(int row, const std::string& text);
  // The value control of a row (a TComboBox or a TEdit).
  ui::TWinControl* ValueControl(int row) const;
  std::vector<std::string> Values() const;

 private:
  struct TRow {
    ui::TLabel* Caption = nullptr;
    ui::TComboBox* Pick = nullptr;
    ui::TEdit* Edit = nullptr;
  };
  std::vector<TRow> rows_;
};

class TAccountDefaultsForm : public ui::TForm {
 public:
  explicit TAccountDefaultsForm(ui::TComponent* owner);
  ~TAccountDefaultsForm() override;
  UI_CLASS(TAccountDefaultsForm)

  static constexpr int kDomainsSection = 1;
  static constexpr int kUsersSection = 2;

  bool EditOptionsFile(const std::string& fileName, int sections, bool localOnly);

  // The schema's path (server form): "xml\accountdefaults.xml" in the
  // install folder.
  static std::string SchemaFile();

  ui::TGroupBox* OptionsGroup = nullptr;
  ui::TPageControl* AccountsControl = nullptr;
  ui::TTabSheet* DomainsSheet = nullptr;
  ui::TTabSheet* UsersSheet = nullptr;
  TOptionsEditor* DomainsEditor = nullptr;
  TOptionsEditor* AccountsEditor = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  bool LoadOptions();
  bool SaveOptions();
  void ShowError(const std::string& text);

  std::string fileName_;
  bool remote_ = false;
  TOptionSchema schema_;
};

// The program's dialog, made (owned by the application) when there is none.
TAccountDefaultsForm& AccountDefaultsForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccountDefaultsFormRow();
