// The "Tarpitted IPs" dialog rendered with Qt on a list read from a fixture
// installation: its buttons and list lie inside the window with their whole
// captions, the rows show their address and expiry in their columns, and a
// picture is saved beside the build for a look.
#include <QHeaderView>
#include <QStackedWidget>
#include <QTreeView>

#include "QtFixture.h"
#include "pages/misc/TarpitFile.h"
#include "pages/misc/TarpitForm.h"
#include "console/ConsoleStartup.h"
#include "support/TestInstallation.h"

namespace {

struct TarpitDialogRender : qtfixture::RenderedDialogs {
  TarpitDialogRender() { RemoteMode = false; }
  testsupport::TestInstallation install;
};

TEST_F(TarpitDialogRender, TheDialogShowsItsRowsAndAllItsControls) {
  install.WithConfigFolder();
  const TTarpitObject rows[] = {TTarpitObject::Make("192.0.2.7", 60000.5),
                                TTarpitObject::Make("2001:db8:85a3::8a2e:370:7334", 0.0)};
  install.Write("config/tarpit.dat", TarpitRecordsBytes({&rows[0], &rows[1]}));

  auto* dialog = app.CreateForm<TTarpitForm>();
  RenderDialog(*dialog, nullptr, "tarpit-dialog", [&] {
    ASSERT_EQ(dialog->List->Count(), 2);
    auto* view = qobject_cast<QTreeView*>(Widget<QStackedWidget>(dialog->List)->currentWidget());
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 2);
    const auto cell = [&](int row, int column) { return model->data(model->index(row, column)).toString().toStdString(); };
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString().toStdString(), "IP");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "Expires");
    // Sorted by address, each with its expiry beside it; expiry 0 is the
    // start of the date count.
    EXPECT_EQ(cell(0, 0), "192.0.2.7");
    EXPECT_EQ(cell(0, 1), "2064/04/08 12:00:00");
    EXPECT_EQ(cell(1, 0), "2001:db8:85a3::8a2e:370:7334");
    EXPECT_EQ(cell(1, 1), "1899/12/30 00:00:00");
    // The list takes the room the buttons leave it.
    EXPECT_GT(view->width(), 300);
    EXPECT_TRUE(dialog->RemoveExpiredButton->Enabled());
  });
}

}  // namespace
