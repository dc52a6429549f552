#pragma once
// What the small value dialogs of the content-filter editor share: a fixed
// dialog frame centred on the screen, OK (default, modal result OK) and
// Cancel (modal result Cancel) at the bottom right, Escape closing as
// Cancel; and the one instance of each dialog, made at start-up through the
// console's table of forms (or here, on first use, when the program has
// none). User-interface thread only.
#include <string>

#include "ui/UI.h"

class TValueDialogForm : public ui::TForm {
 public:
  explicit TValueDialogForm(ui::TComponent* owner);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);

  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 protected:
  // Sets the client size and places the two buttons along the bottom.
  void Layout(const std::string& name, const std::string& caption, int width, int height);
  // Focuses `control` when it can take the focus.
  static void Focus(ui::TWinControl* control);
};

// The application's dialog of class F, made when there is none yet.
template <class F>
F* ValueDialog() {
  ui::TApplication& app = ui::Application();
  for (int i = 0; i < app.FormCount(); ++i) {
    if (auto* form = dynamic_cast<F*>(app.Forms(i))) return form;
  }
  return app.CreateForm<F>();
}
