/*
 * Builds the borderless, stay-on-top start-up window: a white client panel holding the product
 * title. It records itself so that SplashForm() can find it until it is destroyed.
 */
#include "console/forms/SplashForm.h"

#include "foundation/Product.h"

using namespace ui;

namespace {
TSplashForm* g_splash = nullptr;
}  // namespace

TSplashForm* SplashForm() { return g_splash; }

TSplashForm::TSplashForm(TComponent* owner) : TForm(owner) {
  SetName("SplashForm");
  SetBorderStyle(bsNone);
  Position = poScreenCenter;
  FormStyle = fsStayOnTop;
  SetBounds(0, 0, 440, 180);

  SplashPanel = Make<TPanel>("SplashPanel", this);
  SplashPanel->SetAlign(alClient);
  SplashPanel->SetSingleBorder(true);
  SplashPanel->SetBevelOuter(bvNone);
  SplashPanel->SetColor(clWhite);

  TitleLabel = MakeProductTitleLabel(*this, SplashPanel, 424);

  g_splash = this;
}

TSplashForm::~TSplashForm() {
  // Clears the pointer only while it still names this window, so destroying an older splash after
  // a newer one was made leaves the newer one reachable.
  if (g_splash == this) g_splash = nullptr;
}

TLabel* MakeProductTitleLabel(TComponent& owner, TWinControl* parent, int width) {
  auto* label = owner.Make<TLabel>("TitleLabel", parent);
  label->SetBounds(8, 72, width, 32);
  label->SetAlignment(taCenter);
  TFont title;
  title.Bold = true;
  title.Size = 14;
  title.Color = clNavy;
  label->SetFont(title);
  label->SetCaption(product::kTitle);
  return label;
}
