#pragma once
// TExternalFilterItemForm, the "External Filter" dialog of the external
// filters page: title, module (the plug-in library, with "..." choosing a
// file), message, SMTP message, each at most 63 characters, and the
// "Enabled" box. Made once at start-up and shown modally; Esc closes it as
// Cancel. On show the title edit has the focus with its text selected.
#include "ui/Dialogs.h"
#include "ui/UI.h"

class TExternalFilterItemForm : public ui::TForm {
 public:
  explicit TExternalFilterItemForm(ui::TComponent* owner);
  ~TExternalFilterItemForm() override;
  UI_CLASS(TExternalFilterItemForm)

  // Empties the four edits and ticks "Enabled" (before an Add).
  void Clear();
  void FormShow(ui::TComponent* Sender);
  // The "..." button: a chosen file's full name replaces the module.
  void ItemButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* FilterGroup = nullptr;
  ui::TEdit* TitleEdit = nullptr;
  ui::TEdit* ModuleEdit = nullptr;
  ui::TButton* ItemButton = nullptr;
  ui::TEdit* MessageEdit = nullptr;
  ui::TEdit* SMTPMessageEdit = nullptr;
  ui::TCheckBox* EnabledBox = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TExternalFilterItemForm* ExternalFilterItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ExternalFilterItemFormRow();
