#pragma once
// TIMServiceItemForm, the "Instant Messaging Service" dialog of the IM
// services page: one service's description, name, category and type
// (group "Service") and its namespace, module and browse mode (group
// "Other"). Made once at start-up and shown modally; Esc closes it as
// Cancel. On show the "Service:" edit has the focus with its text selected.
// The edits take at most 63 characters as typed; the three combos accept
// any typed text, their items are offers. The module's "..." picks a file
// with the console's file-open dialog ("All files (*.*)|*.*") and puts its
// full name into the module edit; Cancel there leaves the edit. "&OK" is
// enabled only while "Service:" holds more than blanks.
#include "ui/UI.h"

inline constexpr int kIMServiceEditLength = 63;

class TIMServiceItemForm : public ui::TForm {
 public:
  explicit TIMServiceItemForm(ui::TComponent* owner);
  ~TIMServiceItemForm() override;
  UI_CLASS(TIMServiceItemForm)

  // Empties the seven controls.
  void Clear();
  void FormShow(ui::TComponent* Sender);
  // The module's "...".
  void ItemButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* ServiceGroup = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TEdit* ServiceEdit = nullptr;
  ui::TComboBox* CategoryEdit = nullptr;
  ui::TComboBox* TypeEdit = nullptr;
  ui::TGroupBox* OtherGroup = nullptr;
  ui::TEdit* NSEdit = nullptr;
  ui::TEdit* ModuleEdit = nullptr;
  ui::TButton* ItemButton = nullptr;
  ui::TComboBox* BrowseEdit = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TIMServiceItemForm* IMServiceItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& IMServiceItemFormRow();
