/*
 * Builds the About window and fills its text each time it is shown, from the console's version
 * and, in remote mode, the connected server's version. The picture panel and the title label on it
 * both open the product page through the page host. A single module pointer gives the live window
 * to AboutForm().
 */
#include "pages/tools/AboutForm.h"

#include "console/ConsoleStartup.h"
#include "console/NewVersionCheck.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/SplashForm.h"
#include "store/remote/RemoteCommands.h"

using namespace ui;

namespace {
// Set by the constructor and cleared by the destructor of the same window, so AboutForm() returns
// nullptr before creation and after destruction.
TAboutForm* aboutFormInstance = nullptr;
// The web link of the product page (WWWLabelClick).
constexpr int kProductPageTag = 6;
constexpr char kProductName[] = "Corvane DezaZizuvi";
constexpr char kLegalNotice[] = "Copyright (C) Corvane. All rights reserved.";
}  // namespace

TAboutForm* AboutForm() { return aboutFormInstance; }

// For a server version "X" the result is the console's version followed by " (X)"; an empty server
// version leaves the console's version alone.
std::string AboutVersionText(const std::string& serverVersion) {
  std::string text = kConsoleVersion;
  if (!serverVersion.empty()) text += " (" + serverVersion + ")";
  return text;
}

TAboutForm::TAboutForm(TComponent* owner) : TForm(owner) {
  SetName("AboutForm");
  SetCaption(std::string("About ") + kProductName);
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 440, 320);
  KeyPreview = true;

  // The same picture as the splash window.
  Image = Make<TPanel>("Image", this);
  Image->SetAlign(alTop);
  Image->SetHeight(180);
  Image->SetSingleBorder(true);
  Image->SetBevelOuter(bvNone);
  Image->SetColor(clWhite);
  Image->SetCursor(crHandPoint);
  Image->Tag = kProductPageTag;
  Image->OnClick = [this](TComponent* s) { ImageClick(s); };
  TitleLabel = MakeProductTitleLabel(*this, Image, 422);
  TitleLabel->SetCursor(crHandPoint);
  TitleLabel->OnClick = [this](TComponent* s) { ImageClick(s); };

  TextPanel = Make<TPanel>("TextPanel", this);
  TextPanel->SetBounds(0, 180, 440, 94);
  TextPanel->SetBevelOuter(bvNone);
  MemoText = Make<TMemo>("MemoText", TextPanel);
  MemoText->SetBounds(10, 10, 420, 74);
  MemoText->SetReadOnly(true);
  MemoText->SetWordWrap(true);

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->Cancel = true;  // Esc closes the window
  OKButton->SetBounds(182, 282, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  aboutFormInstance = this;
}

TAboutForm::~TAboutForm() {
  // Only the registered window clears the pointer, so destroying another instance leaves the
  // registered one reachable.
  if (aboutFormInstance == this) aboutFormInstance = nullptr;
}

void TAboutForm::FormShow(TComponent*) {
  const std::string server = RemoteMode ? ConnectedServerVersion() : std::string();
  MemoText->SetText(std::string(kProductName) + " " + AboutVersionText(server) + "\r\n" + kLegalNotice);
}

// Image is passed even when the title label was clicked, so both clicks use the panel's Tag.
void TAboutForm::ImageClick(TComponent*) { PageHost().WWWLabelClick(Image); }

const TPageRow& AboutFormRow() {
  static const TPageRow row{.FormName = "TAboutForm", .CreationRank = 7, .Factory = MakeConsoleForm<TAboutForm>};
  return row;
}
