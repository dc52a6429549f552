// The FTP site, user and group, path permissions and task dialogs rendered
// with Qt: on every tab sheet each control lies inside its parent and shows
// its whole caption, the password edits hide their text, and a picture of
// each dialog is saved beside the build for a look.
#include <QLineEdit>

#include "QtFixture.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"

namespace {

using FTPDialogsRender = qtfixture::RenderedDialogs;

TEST_F(FTPDialogsRender, EveryFTPDialogShowsAllItsControls) {
  auto* site = app.CreateForm<TFTPServiceItemForm>();
  auto* user = app.CreateForm<TFTPUserForm>();
  auto* permissions = app.CreateForm<TFTPPermissionsForm>();
  auto* sync = app.CreateForm<TFTPSyncForm>();

  site->ClearService();
  site->Service.Name = "ftp.example.com";
  site->Service.Access = {{"alice", "pw", kFTPUserLocal, "Alice Example", "", "staff", {}, {}, ""}};
  site->Service.Groups = {{"staff", "Staff members", true, "", {}, {}, ""}};
  RenderDialog(*site, site->FTPControl, "ftp-site-dialog");

  user->ClearRecords();
  user->User.User = "alice";
  user->User.Pass = "secret";
  user->User.Permissions = {{"/pub/", true, true, true, true, true, true, true, true, true, true, 1024}};
  RenderDialog(*user, user->UserControl, "ftp-user-dialog", [&] {
    EXPECT_EQ(Widget<QLineEdit>(user->PassEdit)->echoMode(), QLineEdit::Password);
  });
  user->GroupMode = true;
  RenderDialog(*user, user->UserControl, "ftp-group-dialog");
  user->GroupMode = false;

  permissions->ClearEntry();
  RenderDialog(*permissions, nullptr, "ftp-permissions-dialog");

  sync->ClearTask();
  sync->Task.Pass = "secret";
  RenderDialog(*sync, nullptr, "ftp-sync-dialog", [&] {
    EXPECT_EQ(Widget<QLineEdit>(sync->PassEdit)->echoMode(), QLineEdit::Password);
  });
}

}  // namespace
