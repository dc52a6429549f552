// The connect dialog and the connection manager rendered with Qt: every
// control inside its dialog, and the saved password form (its first byte
// 255, not UTF-8) kept as it is while its edit shows it and the dialog closes.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "QtFixture.h"
#include "console/ConnectionList.h"
#include "console/ConsoleStartup.h"
#include "console/forms/ConnMgrForm.h"
#include "console/forms/ConnectForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

struct ConnectDialogRender : qtfixture::Rendered {
  ConnectDialogRender() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    // Test programs run side by side: none of them is a second console.
    app.SetInstanceGuard(nullptr);
  }
  ~ConnectDialogRender() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
    SetConsolePreferenceStore(nullptr);
  }
  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
};

void ConnectFormRenderExpectInside(ui::TWinControl* parent, const std::string& form) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    EXPECT_GE(c->Left(), 0) << form << ": " << c->Name();
    EXPECT_GE(c->Top(), 0) << form << ": " << c->Name();
    EXPECT_LE(c->Left() + c->Width(), parent->Width()) << form << ": " << c->Name();
    EXPECT_LE(c->Top() + c->Height(), parent->Height()) << form << ": " << c->Name();
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) ConnectFormRenderExpectInside(w, form);
  }
}

TEST_F(ConnectDialogRender, TheDialogsFitAndTheSavedPasswordStaysAByteString) {
  testsupport::MakeMainWindow(app);
  auto* dialog = app.CreateForm<TConnectForm>();
  auto* manager = app.CreateForm<TConnMgrForm>();
  ConnectFormRenderExpectInside(dialog, "TConnectForm");
  ConnectFormRenderExpectInside(manager, "TConnMgrForm");

  const std::string saved = SavedPasswordForm("secret");
  dialog->GivenPassword = saved;
  dialog->HostEdit->SetText("mail.example.org");
  dialog->AdminEdit->SetText("admin");
  QTimer::singleShot(0, [&] {
    auto* edit = Widget<QLineEdit>(dialog->PasswordEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->PasswordEdit->Text(), saved);
    EXPECT_TRUE(uiqt::SaveScreenshot(*dialog, std::string(CORVANE_BINARY_DIR) + "/connect-dialog.png"));
    QTest::mouseClick(Widget<QPushButton>(dialog->OKButton), Qt::LeftButton);
  });
  bool connectNow = true;
  EXPECT_TRUE(dialog->ShowForEntry(connectNow));
  EXPECT_FALSE(connectNow);
  EXPECT_EQ(dialog->PasswordEdit->Text(), saved);
  EXPECT_EQ(static_cast<unsigned char>(dialog->PasswordEdit->Text()[0]), 255);
}

}  // namespace
