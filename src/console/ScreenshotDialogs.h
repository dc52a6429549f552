#pragma once
// TScreenshotDialogs: the dialogs of a console that renders a picture of its
// window and ends (--screenshot), with nobody to answer them. A message box
// prints one line to `out` (standard error in the program),
//   console: message box "TITLE": TEXT
// with the title the box would show (ui::MessageBoxTitle: its caption, or
// the application's title for a box with none), and takes its default
// answer; file dialogs and modal forms cancel, as ui::NullDialogs does.
// The application and the stream must outlive the dialogs.
#include <cstdio>

#include "ui/Application.h"
#include "ui/Services.h"

class TScreenshotDialogs : public ui::NullDialogs {
 public:
  explicit TScreenshotDialogs(const ui::TApplication& app, std::FILE* out = stderr) : app_(app), out_(out) {}
  ui::TModalResult MessageBox(const ui::TMessageBoxRequest& r) override;

 private:
  const ui::TApplication& app_;
  std::FILE* out_;
};
