#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <memory>
#include <string>

#include "QtFixture.h"
#include "ui/components/ExtListViewManagement.h"

using namespace ui;

namespace {

struct TRow {
  std::string Name;
};

using ExtListViewRendered = qtfixture::Rendered;

// The user's clicks and keys on the real widgets reach the list's buttons,
// its question and its rows.
TEST_F(ExtListViewRendered, ClickingARowEnablesTheButtonsAndTheDeleteKeyRemovesIt) {
  auto* list = form->Make<TExtListViewManagement<TRow>>("RowsList", form);
  list->SetBounds(0, 0, 300, 200);
  list->AddColumn("Name", 120);
  auto* edit = form->Make<TButton>("EditButton", form);
  edit->SetBounds(310, 10, 80, 25);
  auto* del = form->Make<TButton>("DeleteButton", form);
  del->SetBounds(310, 40, 80, 25);
  list->SetButtonEdit(edit);
  list->SetButtonDelete(del);
  list->OnItemDisplay = [](TComponent*, TRow* row, int&, std::string& caption, std::vector<std::string>&) {
    caption = row->Name;
  };
  list->OnItemDelete = [this](TComponent*, TRow*, bool& remove) { remove = ConfirmItemRemoval(form); };
  list->LoadedTree();  // made after the form loaded
  for (const char* n : {"alpha", "beta", "gamma"}) list->Objects().Add(std::make_unique<TRow>(TRow{n}));
  list->RefreshItems();
  ShowForm();

  auto* view = qobject_cast<QTreeView*>(Widget<QStackedWidget>(list)->currentWidget());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_FALSE(Widget<QPushButton>(del)->isEnabled());

  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
  EXPECT_EQ(list->SelectedObject()->Name, "beta");
  EXPECT_TRUE(Widget<QPushButton>(edit)->isEnabled());
  EXPECT_TRUE(Widget<QPushButton>(del)->isEnabled());

  testsupport::ScriptedPrompts prompts(app);
  prompts.ExpectMessage("Are you sure to remove this item?", mrYes, "Question");
  QTest::keyClick(view, Qt::Key_Delete);
  prompts.Verify();
  EXPECT_EQ(view->model()->rowCount(), 2);
  EXPECT_EQ(view->model()->data(view->model()->index(1, 0)).toString(), "gamma");
  EXPECT_EQ(list->Objects().Count(), 2);
  EXPECT_FALSE(Widget<QPushButton>(del)->isEnabled());
}

}  // namespace
