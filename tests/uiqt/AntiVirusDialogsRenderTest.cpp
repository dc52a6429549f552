// The external scanner dialog of the anti-virus page rendered with Qt: each
// control lies inside the dialog and shows its whole caption, with a program
// scanner and with a library one, and a picture is saved beside the build.
// (The page itself is rendered with every other page by PagesFit.)
#include "QtFixture.h"
#include "antispam/forms/AVExternalForm.h"

namespace {

using AntiVirusDialogsRender = qtfixture::RenderedDialogs;

TEST_F(AntiVirusDialogsRender, TheScannerDialogShowsAllItsControls) {
  auto* dialog = app.CreateForm<TAVExternalForm>();
  dialog->Filter.Application = "/usr/bin/clamscan";
  dialog->Filter.Parameters = "--no-summary --infected %s";
  dialog->Filter.ReturnValues = "1";
  RenderDialog(*dialog, nullptr, "av-external-dialog", [&] {
    EXPECT_TRUE(dialog->ParamEdit->Enabled());
    EXPECT_TRUE(dialog->ReturnValues->Checked());
  });
  dialog->Filter.ExecType = 2;
  dialog->Filter.DeleteCheck = true;
  RenderDialog(*dialog, nullptr, "av-external-library-dialog", [&] {
    EXPECT_FALSE(dialog->ParamEdit->Enabled());
    EXPECT_FALSE(dialog->ReturnValuesEdit->Enabled());
  });
}

}  // namespace
