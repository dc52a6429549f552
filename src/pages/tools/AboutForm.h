#pragma once
// TAboutForm, the "About" window of Help -> "About...": the splash window's
// picture (a click opens the product page), the product name with the
// console's version and, in remote mode, the connected server's version in
// brackets, and the legal notice. Made once at start-up, shown modally; Esc
// and "&OK" close it. The server's version is the one the last login read,
// so after a disconnect it is shown again only once remote mode is back.
#include <string>

#include "ui/UI.h"

class TAboutForm : public ui::TForm {
 public:
  explicit TAboutForm(ui::TComponent* owner);
  ~TAboutForm() override;
  UI_CLASS(TAboutForm)

  void FormShow(ui::TComponent* Sender);
  void ImageClick(ui::TComponent* Sender);

  // The picture: the splash window's look, Tag 6 (the product page).
  ui::TPanel* Image = nullptr;
  ui::TLabel* TitleLabel = nullptr;
  ui::TPanel* TextPanel = nullptr;
  ui::TMemo* MemoText = nullptr;
  ui::TButton* OKButton = nullptr;
};

// The version line the window shows: the console's version, and the
// server's in brackets when `serverVersion` is not empty.
std::string AboutVersionText(const std::string& serverVersion);

TAboutForm* AboutForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AboutFormRow();
