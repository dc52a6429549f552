// The "Options" dialog built from a schema and the user page's "Groups"
// panel, rendered with Qt: every option row shows its whole caption inside
// the editor, a pick list shows its chosen item, the groups list shows its
// columns and rows; a picture of each is saved beside the build.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <string>
#include <vector>

#include "QtFixture.h"
#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/pages/UserGroupsForm.h"
#include "console/MessageTexts.h"
#include "console/TLocalizationStrings.h"
#include "store/settings/ServerPaths.h"
#include "support/TestInstallation.h"

namespace {

// Registers the account-default strings on the first call only, because the static local's
// initializer runs once per process. Every later call, from this test or any other, skips the
// registration.
void AccountDefaultsRenderTexts() {
  static const bool registered = [] {
    RegisterAccountDefaultStrings();
    return true;
  }();
  (void)registered;
}

// Fixture: a rendered Qt form plus a test installation. The constructor creates the config folder
// before any test body writes into it.
struct AccountDefaultsRender : qtfixture::Rendered {
  AccountDefaultsRender() { install.WithConfigFolder(); }
  testsupport::TestInstallation install;
};

// Writes a schema with two domain options and three user options, plus a defaults file for three
// of them. It then opens the dialog modally and inspects it from a timer while the modal loop
// runs.
TEST_F(AccountDefaultsRender, TheDialogShowsEveryOptionOfTheSchema) {
  AccountDefaultsRenderTexts();
  install.Write("xml/accountdefaults.xml",
                "<D><OBJECTS><DOMAIN>"
                "<A name=\"DomainDiskQuota\" type=\"text\" label=\"AD_D_DiskQuota\"/>"
                "<B name=\"DomainNotifyBeforeExpirationValue\" type=\"text\" label=\"AD_D_NotifyBeforeExpvalue\"/>"
                "</DOMAIN><USER>"
                "<C name=\"MailboxType\" type=\"select\" label=\"AD_U_MailboxType\" labels=\"AD_UV_MailboxType\"/>"
                "<E name=\"ExpiresIfInactive\" type=\"text\" label=\"AD_U_ExpiresIfInactive\"/>"
                "<F name=\"NoMailingList\" type=\"boolean\" label=\"AD_U_NoMailingList\" labels=\"AD_GV_Bool\"/>"
                "</USER></OBJECTS></D>");
  // The defaults file uses CRLF line ends. MailboxType gets index 1, which the pick list must show
  // as "IMAP", and ExpiresIfInactive gets 90.
  install.Write("config/default.ini", "MailboxType=1\r\nExpiresIfInactive=90\r\nDomainDiskQuota=2048\r\n");
  auto* dialog = app.CreateForm<TAccountDefaultsForm>();
  std::vector<std::string> problems;
  // The zero-delay timer fires only once EditOptionsFile's modal loop is running, so the checks
  // see the shown dialog. The lambda must end by setting a modal result, or the call below never
  // returns.
  QTimer::singleShot(0, [&] {
    for (TOptionsEditor* editor : {dialog->DomainsEditor, dialog->AccountsEditor}) {
      // Each editor sits on its own tab sheet. Activating that sheet and processing events lays it
      // out, so the widths compared below are real.
      dialog->AccountsControl->SetActivePage(static_cast<ui::TTabSheet*>(editor->Parent()));
      QApplication::processEvents();
      EXPECT_GT(editor->RowCount(), 0);
      for (int row = 0; row < editor->RowCount(); ++row) {
        const std::string caption = editor->Caption(row);
        for (int i = 0; i < editor->ControlCount(); ++i) {
          auto* label = qobject_cast<QLabel*>(uiqt::WidgetOf(*editor->Controls(i)));
          // Only the label whose text equals the row's caption is checked; every other control of
          // the editor is skipped.
          if (!label || label->text().toStdString() != caption) continue;
          // A caption counts as cut when the font's advance for its text is wider than the label.
          if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
            problems.push_back(caption + " is cut");
          if (editor->Controls(i)->Left() + editor->Controls(i)->Width() > editor->Width())
            problems.push_back(caption + " lies outside the editor");
        }
        // The value control must also end within the editor's width.
        ui::TWinControl* value = editor->ValueControl(row);
        if (value->Left() + value->Width() > editor->Width()) problems.push_back(caption + "'s value lies outside");
      }
    }
    // Row 0 is MailboxType: the file's index 1 comes back as the item text, not as the number.
    EXPECT_EQ(dialog->AccountsEditor->Value(0), "IMAP");
    EXPECT_EQ(dialog->AccountsEditor->Value(1), "90");
    auto* mailbox = qobject_cast<QComboBox*>(uiqt::WidgetOf(*dialog->AccountsEditor->ValueControl(0)));
    EXPECT_NE(mailbox, nullptr);
    if (mailbox) {
      EXPECT_EQ(mailbox->currentText().toStdString(), "IMAP");
    }
    auto* inactive = qobject_cast<QLineEdit*>(uiqt::WidgetOf(*dialog->AccountsEditor->ValueControl(1)));
    EXPECT_NE(inactive, nullptr);
    if (inactive) {
      EXPECT_EQ(inactive->text().toStdString(), "90");
    }
    EXPECT_TRUE(uiqt::SaveScreenshot(*dialog, std::string(CORVANE_BINARY_DIR) + "/account_defaults.png"));
    // Cancel ends the modal loop, so EditOptionsFile returns false, as the call below expects.
    dialog->SetModalResult(ui::mrCancel);
  });
  EXPECT_FALSE(dialog->EditOptionsFile(ConfigFolder() + "default.ini", 3, true));
  // Problems gathered inside the timer are reported only after the modal call returned, each as a
  // failure of its own.
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

// Builds a page control with one sheet, attaches the groups panel and adds one group directly to
// its list. It then checks the rendered headers, the row and the button positions.
TEST_F(AccountDefaultsRender, TheGroupsSheetShowsTheMemberships) {
  auto* pages = form->Make<ui::TPageControl>("UserPageControl", form);
  pages->SetBounds(0, 0, 480, 360);
  auto* sheet = form->Make<ui::TTabSheet>("UserGroupsSheet", pages);
  sheet->SetCaption("Groups");
  auto* panel = app.Make<TUserGroupsForm>("");
  // No group lists this address: the list is empty but ready.
  panel->AttachToSheet("ann@example.com", sheet);
  // The object is added straight to the list's objects; RefreshItems then rebuilds the shown rows
  // from them.
  panel->GroupsList->Objects().Add(std::make_unique<TUserGroupObject>(TUserGroupObject{"team@example.com", "3"}));
  panel->GroupsList->RefreshItems();
  ShowForm();
  // The list's widget is a QStackedWidget whose current page is the QTreeView holding the rows.
  auto* stack = Widget<QStackedWidget>(panel->GroupsList);
  ASSERT_NE(stack, nullptr);
  auto* view = qobject_cast<QTreeView*>(stack->currentWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString().toStdString(), "Group");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Rights");
  EXPECT_EQ(model->data(model->index(0, 0)).toString().toStdString(), "team@example.com");
  EXPECT_EQ(model->data(model->index(0, 1)).toString().toStdString(), "READ WRITE");
  // Both buttons must end within the sheet's width; a failure names the button.
  for (ui::TControl* button : {static_cast<ui::TControl*>(panel->AddButton), static_cast<ui::TControl*>(panel->DeleteButton)})
    EXPECT_LE(button->Left() + button->Width(), sheet->Width()) << button->Name();
  EXPECT_TRUE(uiqt::SaveScreenshot(*form, std::string(CORVANE_BINARY_DIR) + "/user_groups.png"));
}

}  // namespace
