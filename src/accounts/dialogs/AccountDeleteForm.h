#pragma once
// TAccountDeleteForm: the question the accounts tree asks before it deletes
// a domain or an account: "Are you sure to remove this item?" with a path
// line (the domain's name, or a user's mailbox folder) and the box "Delete
// all associated data". Yes deletes this item, No skips it, All deletes it
// and every further one without asking, Cancel (and Esc) stops.
//
// DeleteData is the box's state as the administrator left it: it starts off
// with the program, every close stores the box into it (also on Cancel),
// and every show ticks the box from it, so the last choice carries over for
// the rest of the run. It is never stored anywhere: deleting mail is not a
// choice a console start should inherit.
//
// With the settings' safe delete confirmation on, "&No" has the focus when
// the dialog shows, so Enter answers No; every close moves the focus back
// to "&Yes". The path line is emptied on every close.
//
// Made once; Ask shows it modally. The user-interface thread only.
#include <string>

#include "ui/UI.h"

class TAccountDeleteForm : public ui::TForm {
 public:
  explicit TAccountDeleteForm(ui::TComponent* owner);
  ~TAccountDeleteForm() override;
  UI_CLASS(TAccountDeleteForm)

  // Shows the question with the path line; mrYes, mrNo, mrAll or mrCancel.
  ui::TModalResult Ask(const std::string& path);

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);

  bool DeleteData = false;

  ui::TLabel* TextLabel = nullptr;
  ui::TLabel* Path = nullptr;
  ui::TCheckBox* DeleteDataBox = nullptr;
  ui::TButton* YesButton = nullptr;
  ui::TButton* NoButton = nullptr;
  ui::TButton* AllButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TAccountDeleteForm& AccountDeleteForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccountDeleteFormRow();
