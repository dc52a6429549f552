/*
 * Builds the import dialog in code, with two header lists set up alike by WinNTUserList, and keeps
 * the one instance. Users and UserCount hold what the last EnumerateSystemUsers call returned.
 * LoadButtonClick clears both lists and refills the left one from Users, so a reload drops every
 * earlier pick. Rows move between the lists as whole strings, so each keeps the exact
 * FormatUserRow text the importer matches against Users. FormShow resets the mode combo and
 * reloads at every show.
 */
#include "accounts/dialogs/WinNTUsersForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

TWinNTUsersForm* winNTUsersInstance = nullptr;

// Image 2 of the main window's images: a user.
constexpr const char* kWinNTUserImage = "2";

// The two lists differ only in name and x. The ";" delimiter and the "|" image delimiter match the
// row text FormatUserRow builds.
TAdvancedHeaderList* WinNTUserList(TWinNTUsersForm& form, const std::string& name, int x) {
  auto* list = form.Make<TAdvancedHeaderList>(name, &form);
  list->SetBounds(x, 58, 250, 220);
  list->SetHeaderSections({{"Logon Name", 110}, {"Full Name", 136}});
  list->SetDelimiter(";");
  list->SetImageIndexDelimiter("|");
  // Multi-select is what lets Add, Remove and Select All act on many rows at once.
  list->SetMultiSelect(true);
  list->SetImageList(PageHost().FunctionImages());
  return list;
}

}  // namespace

TWinNTUsersForm& WinNTUsersForm() {
  if (!winNTUsersInstance) Application().CreateForm<TWinNTUsersForm>();
  return *winNTUsersInstance;
}

const TPageRow& WinNTUsersFormRow() {
  static const TPageRow row{
      .FormName = "TWinNTUsersForm", .CreationRank = 5, .Factory = CreateConsoleForm<TWinNTUsersForm>};
  return row;
}

TWinNTUsersForm::TWinNTUsersForm(TComponent* owner) : TForm(owner) {
  SetName("WinNTUsersForm");
  SetCaption("Import Windows NT Users");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  KeyPreview = true;
  SetBounds(0, 0, 640, 380);
  const TControlKit kit(*this);
  ServerNameLabel = kit.Label("ServerNameLabel", this, "Server name:", 8, 12, 90, 17);
  ServerNameEdit = kit.Edit("ServerNameEdit", this, 100, 8, 250, 23);
  LoadButton = kit.Button("LoadButton", this, "&Load", 358, 7, 80, 25);
  NTListLabel = kit.Label("NTListLabel", this, "Windows NT users:", 8, 40, 200, 17);
  NTList = WinNTUserList(*this, "NTList", 8);
  ImportListLabel = kit.Label("ImportListLabel", this, "Import users:", 380, 40, 200, 17);
  ImportList = WinNTUserList(*this, "ImportList", 380);
  SelectButton = kit.Button("SelectButton", this, "&Add ->", 266, 100, 106, 25);
  RemoveButton = kit.Button("RemoveButton", this, "<- &Remove", 266, 132, 106, 25);
  SelectAllButton = kit.Button("SelectAllButton", this, "Select &All", 266, 164, 106, 25);
  AuthModeLabel = kit.Label("AuthModeLabel", this, "User authentication mode:", 8, 294, 160, 17);
  AuthMode = kit.Combo("AuthMode", this, {}, 170, 290, 180, 23);
  ImportButton = kit.Button("ImportButton", this, "&Import", 460, 340, 80, 25);
  ImportButton->ModalResult = mrOk;
  ImportButton->SetDefault(true);
  // Import stays off until a load lists at least one user.
  ImportButton->SetEnabled(false);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 550, 340, 80, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;

  LoadButton->OnClick = [this](TComponent* s) { LoadButtonClick(s); };
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  RemoveButton->OnClick = [this](TComponent* s) { RemoveButtonClick(s); };
  SelectAllButton->OnClick = [this](TComponent* s) { SelectAllButtonClick(s); };
  NTList->ListBox()->OnDblClick = [this](TComponent* s) { SelectButtonClick(s); };
  ImportList->ListBox()->OnDblClick = [this](TComponent* s) { RemoveButtonClick(s); };
  ServerNameEdit->OnKeyPress = [this](TComponent* s, char32_t& key) {
    if (key != U'\r') return;
    // Zeroing the key consumes the Enter here, so it only triggers the load of the named server.
    key = 0;
    LoadButtonClick(s);
  };
  OnShow = [this](TComponent* s) { FormShow(s); };
  winNTUsersInstance = this;
}

TWinNTUsersForm::~TWinNTUsersForm() {
  if (winNTUsersInstance == this) winNTUsersInstance = nullptr;
}

std::string TWinNTUsersForm::FormatUserRow(const TSystemUser& user) {
  // For example, a user named "jsmith" with the full name "John Smith" gives "2|jsmith;John
  // Smith".
  return std::string(kWinNTUserImage) + "|" + user.Name + ";" + user.FullName;
}

void TWinNTUsersForm::FormShow(TComponent* Sender) {
  // The items are set again and reset to row 0 at each show, so the mode chosen last time is not
  // kept.
  AuthMode->SetItems({MessageTexts::cMenuLangDefault, "Standard", "NT Domain", "Active Directory", "Any Password"});
  AuthMode->SetItemIndex(0);
  // Loads whatever server name is left in the edit from the last show.
  LoadButtonClick(Sender);
  // Selecting the first row lets Add work at once.
  if (NTList->ListBox()->Count() > 0) NTList->SetSelected(0, true);
}

void TWinNTUsersForm::LoadButtonClick(TComponent*) {
  ImportButton->SetEnabled(false);
  NTList->ListBox()->Clear();
  ImportList->ListBox()->Clear();
  // Clearing everything first means a failed or empty load leaves no stale rows or users and
  // Import stays disabled.
  ReleaseUsers();
  UserCount = EnumerateSystemUsers(Trim(ServerNameEdit->Text()), Users);
  // "<= 0" covers both a failed enumeration and one that found no users.
  if (UserCount <= 0) return;
  for (const TSystemUser& user : Users) NTList->AddItem(FormatUserRow(user));
  ImportButton->SetEnabled(true);
}

void TWinNTUsersForm::ReleaseUsers() {
  Users.clear();
  UserCount = 0;
}

void TWinNTUsersForm::MoveSelectedRows(TAdvancedHeaderList* from, TAdvancedHeaderList* to) {
  TListBox* source = from->ListBox();
  TListBox* target = to->ListBox();
  // Walking from last to first keeps DeleteItem(i) from shifting rows not yet visited. As a
  // result, selected source rows 1 and 3 arrive at the target as row 3 first, then row 1.
  for (int i = source->Count() - 1; i >= 0; --i) {
    if (!source->Selected(i)) continue;
    const int added = target->AddItem(source->Items()[static_cast<std::size_t>(i)]);
    target->SetSelected(added, true);
    source->DeleteItem(i);
  }
}

void TWinNTUsersForm::SelectButtonClick(TComponent*) { MoveSelectedRows(NTList, ImportList); }

void TWinNTUsersForm::RemoveButtonClick(TComponent*) { MoveSelectedRows(ImportList, NTList); }

void TWinNTUsersForm::SelectAllButtonClick(TComponent*) {
  // Only selects the rows; nothing moves until Add is pressed.
  for (int i = 0; i < NTList->ListBox()->Count(); ++i) NTList->SetSelected(i, true);
}
