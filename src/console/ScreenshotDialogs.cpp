/*
 * Logs each message box as one line to the stream and answers with its default.
 */
#include "console/ScreenshotDialogs.h"

ui::TModalResult TScreenshotDialogs::MessageBox(const ui::TMessageBoxRequest& r) {
  std::fprintf(out_, "console: message box \"%s\": %s\n", ui::MessageBoxTitle(app_, r).c_str(), r.Text.c_str());
  std::fflush(out_);
  return ui::DefaultAnswer(r);
}
