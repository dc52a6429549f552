// The FTP site, user and group, path permissions and task dialogs rendered
// with Qt: on every tab sheet each control lies inside its parent and shows
// its whole caption, the password edits hide their text, and a picture of
// each dialog is saved beside the build for a look.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "QtFixture.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"

namespace {

// How wide a control must be for its caption; 0 for kinds whose caption
// does not set a width.
int FTPRenderNeededWidth(QWidget* widget, const std::string& caption) {
  if (caption.empty() || !widget) return 0;
  QString text = QString::fromStdString(caption);
  text.remove('&');
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->fontMetrics().horizontalAdvance(text);
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  if (qobject_cast<QPushButton*>(widget)) return widget->fontMetrics().horizontalAdvance(text) + 8;
  return 0;
}

void FTPRenderCheck(ui::TWinControl* parent, const std::string& where, std::vector<std::string>& problems) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string name = where + ": " + (c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name());
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > parent->Width() ||
        c->Top() + c->Height() > parent->Height())
      problems.push_back(name + " lies outside its parent");
    if (const int needed = FTPRenderNeededWidth(uiqt::WidgetOf(*c), c->Caption()); needed > c->Width())
      problems.push_back(name + " is " + std::to_string(c->Width()) + " wide for " + std::to_string(needed));
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) {
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(w))
        if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet) continue;
      FTPRenderCheck(w, where, problems);
    }
  }
}

struct FTPDialogsRender : qtfixture::Rendered {
  // Shows the dialog modally, checks every tab of `pages` (or the dialog
  // alone), saves its picture and cancels it.
  void RenderDialog(ui::TForm& dialog, ui::TPageControl* pages, const std::string& picture,
                    const std::function<void()>& more = {}) {
    std::vector<std::string> problems;
    QTimer::singleShot(0, [&] {
      const int sheets = pages ? pages->PageCount() : 1;
      for (int i = 0; i < sheets; ++i) {
        if (pages) {
          if (!pages->Pages(i)->TabVisible()) continue;
          pages->SetActivePageIndex(i);
          QApplication::processEvents();
        }
        FTPRenderCheck(&dialog, picture + (pages ? " " + pages->Pages(i)->Caption() : std::string()), problems);
      }
      if (more) more();
      if (pages) pages->SetActivePageIndex(0);
      EXPECT_TRUE(uiqt::SaveScreenshot(dialog, std::string(CORVANE_BINARY_DIR) + "/" + picture + ".png"));
      dialog.SetModalResult(ui::mrCancel);
    });
    dialog.ShowModal();
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
  }
};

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
