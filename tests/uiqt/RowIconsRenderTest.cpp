// The row pictures of the pages' and dialogs' lists, as the administrator
// sees them: each list draws its rows' images from the main window's image
// list (the web sites from the tree's small images), and each number a row
// names shows its own picture. The test looks for the picture's pixels in
// the row's first cell of the rendered list.
#include <QPixmap>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "QtFixture.h"
#include "accounts/dialogs/AccessControlListForm.h"
#include "accounts/dialogs/GlobalGWForm.h"
#include "accounts/dialogs/SharedFoldersForm.h"
#include "accounts/pages/ListMembersForm.h"
#include "accounts/pages/UserGroupsForm.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/NavigationImages.h"
#include "console/PageHost.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPServicesForm.h"
#include "pages/misc/PatternsForm.h"
#include "pages/services/WebServiceForm.h"
#include "pages/sip/SIPGatewayForm.h"
#include "pages/sip/SIPGatewaysForm.h"
#include "pages/tools/IMHostForm.h"
#include "pages/tools/MailArchiveForm.h"
#include "pages/tools/RemoteServerForm.h"
#include "pages/tools/TaskScheduleForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

std::string RowIconsCorpus(const std::string& path) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The same colour, give or take the style's light hover tint.
bool RowIconsNear(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
         std::abs(qBlue(a) - qBlue(b)) <= 24;
}

struct RowIconsRender : qtfixture::Rendered {
  RowIconsRender() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app.SetInstanceGuard(nullptr);
    main = &testsupport::MakeMainWindow(app);
    main->Show();
    QApplication::processEvents();
  }
  ~RowIconsRender() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // Shows the list where it lives: every parent visible, every tab sheet on
  // the way the active one of its page control.
  // A page's list may be off while its feature is (the watchdog, the
  // archive): it is switched on, as its pictures then show undimmed.
  void Reveal(ui::TControl& list) {
    if (ui::TForm* form = list.ParentForm(); form && form != main) form->Show();
    list.SetEnabled(true);
    for (ui::TWinControl* p = list.Parent(); p; p = p->Parent()) {
      p->SetVisible(true);
      p->SetEnabled(true);
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(p); sheet && sheet->PageControl())
        sheet->PageControl()->SetActivePage(sheet);
    }
    QApplication::processEvents();
  }

  // Whether the row shows picture `index` of `images`: every opaque pixel of
  // the picture, at one place inside the row's first cell.
  ::testing::AssertionResult RowShows(ui::TListView& list, int row, const ui::TImageList* images, int index) {
    if (!images) return ::testing::AssertionFailure() << list.Name() << " has no image list";
    if (row >= list.Count()) return ::testing::AssertionFailure() << list.Name() << " has no row " << row;
    Reveal(list);
    list.ClearSelection();
    QApplication::processEvents();
    auto* view = uiqt::WidgetOf(list)->findChild<QTreeView*>();
    if (!view || !view->isVisible()) return ::testing::AssertionFailure() << list.Name() << " is not shown";
    // No focus frame over the row (the style lays it over the picture).
    view->clearFocus();
    view->selectionModel()->clearCurrentIndex();
    QApplication::processEvents();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(images->Image(index).data()),
                         static_cast<uint>(images->Image(index).size()));
    const QImage want = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    if (want.isNull()) return ::testing::AssertionFailure() << "picture " << index << " does not exist";
    for (int top = cell.top(); top + want.height() <= cell.bottom() + 1; ++top)
      for (int left = cell.left(); left + want.width() <= cell.right() + 1 && left < cell.left() + 24; ++left) {
        bool all = true;
        for (int y = 0; all && y < want.height(); ++y)
          for (int x = 0; all && x < want.width(); ++x) {
            const QRgb p = want.pixel(x, y);
            if (qAlpha(p) == 255 && !RowIconsNear(shot.pixel(left + x, top + y), p)) all = false;
          }
        if (all) return ::testing::AssertionSuccess();
      }
    return ::testing::AssertionFailure() << list.Name() << " row " << row << " does not show picture " << index;
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  // A dialog that asks or warns fails the test instead of waiting.
  testsupport::ScriptedPrompts prompts{app};
  ui::TForm* main = nullptr;
};

// The settings pages: each loads its file and shows its first row's picture.
TEST_F(RowIconsRender, EveryPageListDrawsThePictureItsRowsName) {
  const struct {
    const char* file;
    std::string text;
    std::function<TCustomDataFilePage*(ui::TApplication&)> make;
    const char* list;
    bool tree;  // the tree's small images instead of the window's
    int image;
  } pages[] = {
      {"ftpserver.dat", RowIconsCorpus("tests/data/ftp/ftpserver.dat"),
       [](ui::TApplication& a) { return a.Make<TFTPServicesForm>(""); }, "FTPItems", false, 43},
      {"sipgateways.dat", "<GATEWAYS><GATEWAY><ACTIVE>1</ACTIVE><TITLE>Provider</TITLE></GATEWAY></GATEWAYS>",
       [](ui::TApplication& a) { return a.Make<TSIPGatewaysForm>(""); }, "SIPGatewayList", false, 45},
      {"remoteservers.dat", RowIconsCorpus("fuzz/corpus/watchdog_lines/remoteservers.dat"),
       [](ui::TApplication& a) { return a.Make<TRemoteServerForm>(""); }, "ServerList", false, 41},
      {"taskschedule.dat", RowIconsCorpus("fuzz/corpus/task_lines/taskschedule.dat"),
       [](ui::TApplication& a) { return a.Make<TTaskScheduleForm>(""); }, "TaskList", false, 40},
      {"groups.dat", RowIconsCorpus("fuzz/corpus/pattern_groups/groups.dat"),
       [](ui::TApplication& a) { return a.Make<TPatternsForm>(""); }, "PatternsList", false, 42},
      {"webserver.dat", "<WEB><HOST><NAME/><PATH>html\\</PATH></HOST><HOST><NAME>www.example.com</NAME></HOST></WEB>",
       [](ui::TApplication& a) { return a.Make<TWebServiceForm>(""); }, "WebHostItems", true, kNavigationWebSiteImage},
      {"imhosts.dat", RowIconsCorpus("fuzz/corpus/im_hosts/imhosts.dat"),
       [](ui::TApplication& a) { return a.Make<TIMHostForm>(""); }, "IMHostsList", false, 45},
      {"archivedomains.dat", "example.com\r\n",
       [](ui::TApplication& a) { return a.Make<TMailArchiveForm>(""); }, "DomainList", false, 0},
      {"sharedimap.dat", "alice@example.com;Plans;\r\n",
       [](ui::TApplication& a) { return a.Make<TSharedFoldersForm>(""); }, "SharedFoldersList", false, 14},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.list);
    install.WithFile(std::string("config/") + p.file, p.text);
    TCustomDataFilePage* page = p.make(app);
    page->FormShow();
    auto* list = page->Find<ui::TListView>(p.list);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->Count(), 0);
    EXPECT_EQ(list->Item(0)->ImageIndex(), p.image);
    ui::TImageList* images = p.tree ? PageHost().SmallImages() : PageHost().FunctionImages();
    EXPECT_EQ(list->SmallImages(), images);
    EXPECT_TRUE(RowShows(*list, 0, images, p.image));
    page->Free();
  }
}

// The dialogs' and account pages' lists.
TEST_F(RowIconsRender, EveryDialogListDrawsThePictureItsRowsName) {
  ui::TImageList* images = PageHost().FunctionImages();
  ASSERT_NE(images, nullptr);

  auto* ftp = app.Make<TFTPServiceItemForm>("");
  ftp->Show();  // a dialog fills its lists as it shows
  auto user = std::make_unique<TFTPAccess>();
  user->User = "anna";
  ftp->UsersList->Objects().Add(std::move(user));
  ftp->UsersList->RefreshItems();
  EXPECT_TRUE(RowShows(*ftp->UsersList, 0, images, 2));
  for (bool integrated : {false, true}) {
    auto group = std::make_unique<TFTPGroup>();
    group->Name = integrated ? "all" : "staff";
    group->Integrated = integrated;
    ftp->GroupsList->Objects().Add(std::move(group));
  }
  ftp->GroupsList->RefreshItems();
  EXPECT_TRUE(RowShows(*ftp->GroupsList, 0, images, 1));
  EXPECT_TRUE(RowShows(*ftp->GroupsList, 1, images, 43));
  ftp->Hide();

  // An account, a group and a domain, as the member-like lists show them.
  const std::pair<const char*, int> kinds[] = {{"bob@example.com", 2}, {"[staff@example.com]", 43}, {"[example.com]", 0}};
  const auto expectKinds = [&](ui::TForm& dialog, TCustomExtListViewManagement& list,
                               const std::function<void(const char*)>& add) {
    for (const auto& [entry, image] : kinds) add(entry);
    list.RefreshItems();
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(RowShows(list, row, images, kinds[row].second));
    dialog.Hide();
  };
  auto* sip = app.Make<TSIPGatewayForm>("");
  sip->Show();
  expectKinds(*sip, *sip->OutList, [&](const char* entry) {
    sip->OutList->Objects().Add(std::make_unique<SIPGatewayFormUnit::TUserObject>(SIPGatewayFormUnit::TUserObject{entry}));
  });
  auto* members = app.Make<TListMembersForm>("");
  members->Show();
  expectKinds(*members, *members->MemberList, [&](const char* entry) {
    members->MemberList->Objects().Add(std::make_unique<TMemberObject>(TMemberObject{entry, "0", ""}));
  });

  auto* groups = app.Make<TUserGroupsForm>("");
  groups->Show();
  groups->GroupsList->Objects().Add(std::make_unique<TUserGroupObject>(TUserGroupObject{"staff@example.com", "0"}));
  groups->GroupsList->RefreshItems();
  EXPECT_TRUE(RowShows(*groups->GroupsList, 0, images, 43));
  groups->Hide();

  auto* acl = app.Make<TAccessControlListForm>("");
  prompts.ExpectMessage(MessageTexts::cCommandErr, ui::mrOk);  // no folder given: its file is unknown
  acl->Show();
  ui::TListItem* entry = acl->AccountsList->AddItem();
  entry->SetCaption("bob@example.com");
  entry->SetImageIndex(15);
  EXPECT_TRUE(RowShows(*acl->AccountsList, 0, images, 15));
  acl->Hide();

  auto* groupware = app.Make<TGlobalGWForm>("");
  auto shared = std::make_unique<TGWAccount>();
  shared->Owner = "bob@example.com";
  groupware->GWAccountList->Objects().Add(std::move(shared));
  groupware->GWAccountList->RefreshItems();
  EXPECT_TRUE(RowShows(*groupware->GWAccountList, 0, images, 1));
}

}  // namespace
