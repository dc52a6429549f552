#pragma once
// TSplashForm: the small window shown while the console starts. The main
// block creates it (owned by the application, but never the main form) and
// shows it unless the splash rule suppresses it; the main window's first
// timer tick closes it.
//
// SplashForm() gives the one that exists, nullptr when none.
#include "ui/UI.h"

class TSplashForm : public ui::TForm {
 public:
  explicit TSplashForm(ui::TComponent* owner);
  ~TSplashForm() override;
  UI_CLASS(TSplashForm)

  ui::TPanel* SplashPanel = nullptr;
  ui::TLabel* TitleLabel = nullptr;
};

TSplashForm* SplashForm();

// The product's title as the splash shows it (the About window shows it the
// same way): a centred bold navy label named TitleLabel, 32 high at y 72.
ui::TLabel* MakeProductTitleLabel(ui::TComponent& owner, ui::TWinControl* parent, int width);
