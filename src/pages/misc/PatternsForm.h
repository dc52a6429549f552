#pragma once
// TPatternsForm, the "Patterns" page: the named pattern groups of
// "groups.dat" (PatternsFile.h) as a data-file page that writes the file at
// once after every change (DataFilePage.h) without marking the settings
// changed: Apply is not involved. Its content panel goes into the main
// window's "PatternsPanel". Columns "Pattern" (the name) and "Items" (the
// items joined by "; ", cut to 127 characters), sorted by a click on a column
// header, column layout kept in the console preferences. Groups are added
// and edited in the pattern dialog below; nothing is validated.
//
// TPatternItemForm, the "Pattern" dialog (a sizeable tool window): "Name:"
// and "Items:", one item a line. It works on the group it is given; without
// one it makes a new empty group and hands it back on OK. OK stores the name
// cut to 255 bytes and every line of the memo followed by CR LF; Cancel and
// Esc change nothing.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/misc/PatternsFile.h"

class TPatternItemForm : public ui::TForm {
 public:
  explicit TPatternItemForm(ui::TComponent* owner);
  ~TPatternItemForm() override;
  UI_CLASS(TPatternItemForm)

  // Shows the dialog on `group`; with nullptr on a new empty group, which is
  // handed back in `created` on OK. True on OK.
  bool Execute(TGroupObject* group, std::unique_ptr<TGroupObject>* created = nullptr);
  void FormShow(ui::TComponent* Sender);

  ui::TGroupBox* PatternGroup = nullptr;
  ui::TEdit* NameEdit = nullptr;
  ui::TMemo* ItemsMemo = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TPatternItemForm* PatternItemForm();

class TPatternsForm : public TDataFilePage<TGroupObject> {
 public:
  explicit TPatternsForm(ui::TComponent* owner);
  UI_CLASS(TPatternsForm)

 protected:
  // The file is blocks, not lines.
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<TGroupObject> ParseLine(const std::string&) const override { return nullptr; }
  std::string FormatLine(const TGroupObject& row) const override { return PatternGroupBlock(row); }
  bool AddRow(std::unique_ptr<TGroupObject>& row) override;
  bool EditRow(TGroupObject& row) override;
  void DisplayRow(TGroupObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;
  // The file is written at once; Apply is not involved.
  void AfterSave() override {}

 private:
  TPatternItemForm& ItemDialog();
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& PatternsFormRow();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& PatternItemFormRow();
