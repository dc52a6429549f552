// The console's list layouts: kept in the preferences file under the list's
// name, found again by the next run's list, ignored when the list's columns
// changed since.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/forms/ListLayouts.h"
#include "platform/FilePreferenceStore.h"
#include "support/TempDir.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

namespace {

struct TRow {
  std::string Name;
};

// A form with one managed list of the given columns, as a page makes it.
class TListForm : public ui::TForm {
 public:
  TListForm(ui::TComponent* owner, const std::vector<std::string>& columns) : TForm(owner) {
    SetName("ListForm");
    List = Make<TExtListViewManagement<TRow>>("QueueList", this);
    for (const std::string& caption : columns) List->AddColumn(caption, 100);
  }
  TExtListViewManagement<TRow>* List = nullptr;
};

class ListLayoutsTest : public ::testing::Test {
 protected:
  ~ListLayoutsTest() override { SetConsolePreferenceStore(nullptr); }
  // A new run: the preferences file read afresh.
  void OpenPreferences() {
    SetConsolePreferenceStore(nullptr);
    store_ = std::make_unique<FilePreferenceStore>(dir_.file("prefs"));
    SetConsolePreferenceStore(store_.get());
  }
  TListForm* MakeForm(const std::vector<std::string>& columns) {
    auto* form = new TListForm(&app_, columns);
    form->List->AutoSaveLayout(&ConsoleListLayouts());
    return form;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<FilePreferenceStore> store_;
  ui::TApplication app_;
};

TEST_F(ListLayoutsTest, WidthsAndOrderComeBackFromThePreferencesFile) {
  OpenPreferences();
  TListForm* form = MakeForm({"Date", "Size", "From", "To"});
  form->List->ColumnWidthFromUser(0, 140);
  form->List->ColumnWidthFromUser(2, 230);
  form->List->ColumnOrderFromUser({2, 0, 1, 3});
  form->Free();
  EXPECT_EQ(store_->ReadValue("\\Software\\Pellridge\\Corvane DezaZizuvi\\QueueList", "Columns"),
            TPrefValue::Text("140,100,230,100"));

  OpenPreferences();
  form = MakeForm({"Date", "Size", "From", "To"});
  EXPECT_EQ(form->List->Column(0).Width, 140);
  EXPECT_EQ(form->List->Column(1).Width, 100);
  EXPECT_EQ(form->List->Column(2).Width, 230);
  EXPECT_EQ(form->List->ColumnOrder(), (std::vector<int>{2, 0, 1, 3}));
  form->Free();

  // A later version of the list with a column fewer keeps its defaults, and
  // its own layout replaces the stale one when it goes.
  OpenPreferences();
  form = MakeForm({"Date", "Size", "From"});
  EXPECT_EQ(form->List->Column(0).Width, 100);
  EXPECT_EQ(form->List->Column(2).Width, 100);
  EXPECT_EQ(form->List->ColumnOrder(), (std::vector<int>{0, 1, 2}));
  form->List->ColumnWidthFromUser(1, 60);
  form->Free();
  OpenPreferences();
  form = MakeForm({"Date", "Size", "From"});
  EXPECT_EQ(form->List->Column(1).Width, 60);
  form->Free();
}

TEST_F(ListLayoutsTest, AnEditedOrderInTheFileLeavesTheListAsMade) {
  OpenPreferences();
  const std::string key = "\\Software\\Pellridge\\Corvane DezaZizuvi\\QueueList";
  ASSERT_TRUE(store_->WriteString(key, "Columns", "50,60,70"));
  for (const char* order : {"0,1,1", "2,1,0,3", "0,x,2", "0,1,5"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(store_->WriteString(key, "ColumnOrder", order));
    TListForm* form = MakeForm({"Date", "Size", "From"});
    // A text that is no list of numbers is dropped alone; any other order
    // that is not every column once makes the whole layout stale.
    const bool numbers = std::string(order) != "0,x,2";
    EXPECT_EQ(form->List->Column(0).Width, numbers ? 100 : 50);
    EXPECT_EQ(form->List->ColumnOrder(), (std::vector<int>{0, 1, 2}));
    form->List->AutoSaveLayout(nullptr);  // keep the file as written
    form->Free();
  }
}

}  // namespace
