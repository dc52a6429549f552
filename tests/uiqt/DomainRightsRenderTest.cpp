// The domain page's "DomainKey" sheet filled from a fixture "domainkey.dat"
// and the "Domain Admin Rights" dialog, rendered with Qt: every control
// lies inside its parent and shows its whole caption, the key shows as
// its PEM block, and a picture of each is saved beside the build.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QtFixture.h"
#include "accounts/dialogs/DomainAdminForm.h"
#include "accounts/frame/DomainPage.h"
#include "accounts/frame/FrameAccounts.h"
#include "store/data/DataAccess.h"
#include "support/AccountsFrameHost.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

int DomainRightsRenderNeeded(QWidget* widget, const std::string& caption) {
  if (caption.empty() || !widget) return 0;
  QString text = QString::fromStdString(caption);
  text.replace("&&", "\x01").remove('&').replace("\x01", "&");
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->fontMetrics().horizontalAdvance(text);
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  if (qobject_cast<QPushButton*>(widget)) return widget->fontMetrics().horizontalAdvance(text) + 8;
  return 0;
}

void DomainRightsRenderCheck(ui::TWinControl* parent, const std::string& where, std::vector<std::string>& problems) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    if (auto* sheet = dynamic_cast<ui::TTabSheet*>(c))
      if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet) continue;
    const std::string name = where + ": " + (c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name());
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > parent->Width() ||
        c->Top() + c->Height() > parent->Height())
      problems.push_back(name + " lies outside its parent");
    if (const int needed = DomainRightsRenderNeeded(uiqt::WidgetOf(*c), c->Caption()); needed > c->Width())
      problems.push_back(name + " is " + std::to_string(c->Width()) + " wide for " + std::to_string(needed));
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) DomainRightsRenderCheck(w, where, problems);
  }
}

struct DomainRightsRender : qtfixture::Rendered {};

// The main window with "Enable DomainKeys" on, so the sheet shows enabled.
class DomainRightsRenderHost : public testsupport::TAccountsFrameHost {
 public:
  using TAccountsFrameHost::TAccountsFrameHost;
  bool SettingChecked(const std::string& name) const override { return name == "DomainKeys"; }
};

TEST_F(DomainRightsRender, TheDomainKeySheetShowsTheStoredSettingsAndKey) {
  testsupport::TestInstallation install;
  install.WithSettingsLoaded().WithDomain("example.com").WithDomain("other.org").WithDomainQuery();
  std::filesystem::create_directories(install.Native("config/other.org"));
  std::ofstream(install.Native("config/other.org/domainkey.dat"), std::ios::binary)
      << testsupport::TempDir::read(testsupport::DataPath("accounts/domainkey.dat"));

  bool remote = false;
  TDataAccess data{&remote};
  DomainRightsRenderHost host(data, *form);
  auto* frame = new TFrameAccounts(form, host);
  frame->SetParent(form);
  frame->SetAlign(ui::alClient);
  auto page = std::make_unique<TDomainPage>(*frame);
  form->SetBounds(0, 0, 980, 720);
  form->Show();
  frame->ReloadAccountsTree();
  frame->UserPanelBox->Select(frame->FindDomainNode(1));
  frame->DomainToControls(1);
  ui::TPageControl* pages = frame->DomainPageControl;
  for (int i = 0; i < pages->PageCount(); ++i)
    if (pages->Pages(i) == page->DomainKey().DomainKeySheet) pages->ActivePageFromUser(i);
  QApplication::processEvents();

  TDomainKeySheet& sheet = page->DomainKey();
  EXPECT_EQ(sheet.SelectorEdit->Text(), "mail2026");
  EXPECT_TRUE(sheet.SimpleCan->Checked());
  EXPECT_TRUE(sheet.PrivateKey->Enabled());
  QWidget* memo = uiqt::WidgetOf(*sheet.PrivateKey);
  ASSERT_NE(memo, nullptr);
  QString shown;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(memo)) shown = plain->toPlainText();
  if (auto* rich = qobject_cast<QTextEdit*>(memo)) shown = rich->toPlainText();
  EXPECT_TRUE(shown.startsWith("-----BEGIN RSA PRIVATE KEY-----")) << shown.toStdString();
  for (const QString& line : shown.split('\n')) EXPECT_LE(line.trimmed().size(), 72);
  EXPECT_FALSE(frame->SaveDomainButton->Enabled());

  std::vector<std::string> problems;
  DomainRightsRenderCheck(sheet.DomainKeySheet, "DomainKey", problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(uiqt::SaveScreenshot(*form, std::string(CORVANE_BINARY_DIR) + "/domain-key-sheet.png"));
  // The frame goes before the host and the data it was given.
  page.reset();
  frame->Free();
}

TEST_F(DomainRightsRender, TheRightsDialogShowsEveryBox) {
  testsupport::TestInstallation install;
  install.WithSettingsLoaded();
  std::filesystem::create_directories(install.Native("config"));
  std::ofstream(install.Native("config/domain.dat"), std::ios::binary) << "RIGHTS=UGV\r\n";
  TDomainAdminForm& dialog = DomainAdminForm();
  std::vector<std::string> problems;
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(dialog.User->Checked());
    EXPECT_TRUE(dialog.Group->Checked());
    EXPECT_TRUE(dialog.View->Checked());
    EXPECT_FALSE(dialog.List->Checked());
    DomainRightsRenderCheck(&dialog, "Domain Admin Rights", problems);
    EXPECT_TRUE(uiqt::SaveScreenshot(dialog, std::string(CORVANE_BINARY_DIR) + "/domain-admin-rights.png"));
    dialog.SetModalResult(ui::mrCancel);
  });
  EXPECT_FALSE(dialog.EditRights(install.Native("config/domain.dat"), ""));
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
