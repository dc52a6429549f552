// The system user dialog rendered with Qt: every control lies inside the
// dialog and shows its whole caption, both lists show their rows in the
// two columns, and a picture is saved beside the build for a look.
#include "QtFixture.h"
#include "accounts/dialogs/WinNTUsersForm.h"
#include "console/MessageTexts.h"

namespace {

using WinNTUsersRender = qtfixture::RenderedDialogs;

TEST_F(WinNTUsersRender, TheUserListDialogShowsBothListsAndItsControls) {
  auto* dialog = app.CreateForm<TWinNTUsersForm>();
  dialog->OnShow = nullptr;  // no machine's users here: the rows below instead
  dialog->AuthMode->SetItems({MessageTexts::cMenuLangDefault, "Standard", "NT Domain", "Active Directory", "Any Password"});
  dialog->AuthMode->SetItemIndex(4);
  dialog->Users = {{"alice", "Alice Liddell"}, {"bob", "Bob Builder"}, {"carol", ""}};
  dialog->UserCount = 3;
  dialog->NTList->AddItem(TWinNTUsersForm::FormatUserRow(dialog->Users[0]));
  dialog->NTList->AddItem(TWinNTUsersForm::FormatUserRow(dialog->Users[2]));
  dialog->ImportList->AddItem(TWinNTUsersForm::FormatUserRow(dialog->Users[1]));
  dialog->ImportButton->SetEnabled(true);
  RenderDialog(*dialog, nullptr, "system-users-dialog", [&] {
    EXPECT_EQ(dialog->NTList->Items(), (std::vector<std::string>{"2|alice;Alice Liddell", "2|carol;"}));
    EXPECT_EQ(dialog->ImportList->HeaderSections().size(), 2u);
  });
}

}  // namespace
