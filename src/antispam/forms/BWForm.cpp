/*
 * The black and white list page: it shows one rule file as rows of FilterList, lets the user add,
 * edit, delete and reorder rules, and writes the file back after each change. OpenList picks the
 * file and where BWPanel lives (a host sheet or the form's own modal window). ReloadList reads the
 * file locally or through file_, FillList turns the text into rows with the rule-line helpers, and
 * every button edits the lines, stores them in RulesText and calls Changed to refill, reselect and
 * save. generation_ drops fetches and writes that belong to a list opened or reset since.
 */
#include "antispam/forms/BWForm.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "antispam/forms/BWItemForm.h"
#include "antispam/forms/BWRuleLines.h"
#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/ListLayouts.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

// The one page while it exists; the constructor sets it last, and the destructor clears it only
// while it still points to that page.
TBWForm* instance = nullptr;

constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;

// The account sheets and the "Active" box each has; the domain sheet's list
// is always active.
constexpr std::pair<std::string_view, std::string_view> kAccountSheets[] = {
    {"BWUserSheet", "UserBW"},       {"BWListSheet", "ListBW"},       {"BWListServSheet", "ListServBW"},
    {"BWCatalogSheet", "CatalogBW"}, {"BWExecSheet", "ExecBW"},       {"BWNotifySheet", "NotifyBW"},
    {"BWGroupSheet", "GroupBW"},     {"BWStaticSheet", "StaticBW"},
};

}  // namespace

TBWForm* BWForm() { return instance; }

TBWForm::TBWForm(TComponent* owner) : TForm(owner) {
  SetName("BWForm");
  SetCaption("Black & White List");
  KeyPreview = true;
  SetBounds(0, 0, 700, 420);
  BWPanel = Make<TPanel>("BWPanel", this);
  BWPanel->SetBevelOuter(bvNone);
  BWPanel->SetAlign(alClient);
  auto* bar = Make<TPanel>("", BWPanel);
  bar->SetBevelOuter(bvNone);
  bar->SetAlign(alBottom);
  bar->SetHeight(kButtonHeight + 2 * kButtonGap);
  // The buttons stand side by side from the bar's left edge.
  const TControlKit kit(*this);
  // One button plus one gap, 80 + 6 = 86: the five equal buttons start at 0, 86, 172, 258 and 344.
  constexpr int step = kButtonWidth + kButtonGap;
  AddButton = kit.Button("AddButton", bar, "Add", 0, kButtonGap, kButtonWidth, kButtonHeight);
  ChangeButton = kit.Button("ChangeButton", bar, "Edit", step, kButtonGap, kButtonWidth, kButtonHeight);
  DeleteButton = kit.Button("DeleteButton", bar, "Delete", 2 * step, kButtonGap, kButtonWidth, kButtonHeight);
  UpButton = kit.Button("UpButton", bar, "Up", 3 * step, kButtonGap, kButtonWidth, kButtonHeight);
  DownButton = kit.Button("DownButton", bar, "Down", 4 * step, kButtonGap, kButtonWidth, kButtonHeight);
  EditFile = kit.Button("EditFile", bar, "Edit File...", 5 * step, kButtonGap, 100, kButtonHeight);
  // Right after the 100-wide "Edit File..." button at 430: 430 + 100 + 6 = 536.
  BypassButton = kit.Button("BypassButton", bar, "B", 5 * step + 100 + kButtonGap, kButtonGap, 28, kButtonHeight);
  FilterList = Make<TExtListViewManagement<TBWRow>>("FilterList", BWPanel);
  FilterList->SetAlign(alClient);
  FilterList->RowSelect = true;
  FilterList->ReadOnly = true;
  FilterList->AddColumn("Item", 160);
  FilterList->AddColumn("Function", 200);
  FilterList->AddColumn("String", 300);
  // Each row is drawn from the fields FillList stored in its TBWRow: the item as caption, then
  // Function and Value under "Function" and "String".
  FilterList->OnItemDisplay = [](TComponent*, TBWRow* row, int& image, std::string& caption,
                                 std::vector<std::string>& sub) {
    image = row->Image;
    caption = row->Item;
    sub = {row->Function, row->Value};
  };

  // Ctrl is noted when the button goes down, so that the click inserts.
  AddButton->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState shift, int, int) {
    InsertAtSelection = (shift & ssCtrl) != 0;
  };
  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  ChangeButton->OnClick = [this](TComponent* s) { ChangeButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  UpButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  DownButton->OnClick = [this](TComponent* s) { DownButtonClick(s); };
  EditFile->OnClick = [this](TComponent* s) { EditFileClick(s); };
  BypassButton->OnClick = [this](TComponent* s) { BypassButtonClick(s); };
  FilterList->OnClick = [this](TComponent* s) { FilterListClick(s); };
  // Selecting by keyboard runs the same code as a click, so SelectedLine and the buttons follow
  // the selection however it moves.
  FilterList->OnSelectItem = [this](TComponent* s, TListItem*, bool) { FilterListClick(s); };
  FilterList->OnDblClick = [this](TComponent* s) { ChangeButtonClick(s); };
  FilterList->OnKeyDown = [this](TComponent* s, std::uint16_t& key, TShiftState shift) {
    FilterListKeyDown(s, key, shift);
  };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  instance = this;
}

TBWForm::~TBWForm() {
  // Only a page that AfterConstruction registered takes itself out of the host's BlackWhite slot.
  if (registered_)
    PageHost().HostServices().SetPage(TSettingsPageKind::BlackWhite, nullptr);
  if (instance == this) instance = nullptr;
}

void TBWForm::AfterConstruction() {
  FilterList->AutoSaveLayout(&ConsoleListLayouts());
  // With FileName cleared, the first OpenList always reads its file, even for the path shown
  // before.
  ResetLoaded();
  // The sheet move, the images and the registration happen only when a host exists; without one,
  // registered_ stays false.
  if (IPageHost& main = PageHost(); HasPageHost()) {
    // The lists' tab follows the content filters' tab, which that page adds
    // to the filtering panel after the settings made this one.
    if (auto* sheet = main.HostForm()->Find<TTabSheet>("BlackWhiteSheet"); sheet && sheet->PageControl())
      sheet->SetParent(sheet->PageControl());
    FilterList->SetSmallImages(main.SmallImages());
    main.HostServices().SetPage(TSettingsPageKind::BlackWhite, this);
    registered_ = true;
  }
  TForm::AfterConstruction();
  // Nothing is open yet, so Host is null and HostActive is false: every button starts disabled.
  UpdateButtons();
}

TBWItemForm& TBWForm::ItemDialog() {
  // The existing item dialog is reused; one is made only when none exists.
  if (TBWItemForm* form = BWItemForm()) return *form;
  return *Make<TBWItemForm>("");
}

// -- Opening ------------------------------------------------------------------------

void TBWForm::FormShow() {
  IPageHost& main = PageHost();
  auto* sheet = main.HostForm() ? main.HostForm()->Find<TTabSheet>("BlackWhiteSheet") : nullptr;
  // Without a host form or its "BlackWhiteSheet" the show does nothing.
  if (!sheet) return;
  sheet->Tag = 10;
  main.ListFileViewClick(sheet);
}

void TBWForm::ResetLoaded() {
  FileName.clear();
  // A write asked for before belongs to the data of before.
  ++generation_;
}

void TBWForm::OpenList(const std::string& path, int bypassTag, TWinControl* host) {
  // A name with a doubled backslash was made of an empty domain or alias.
  std::string name = path;
  // The search starts at index 1, so a path that merely begins with two backslashes is kept. A
  // path such as C:\Data\\bw.dat becomes an empty name: no file is read, nothing is written and
  // the editing buttons stay off.
  if (name.find("\\\\", 1) != std::string::npos) name.clear();
  BypassButton->Tag = bypassTag;
  // Same file, same kind of host: the rows, the selection and any unsaved state stay as they are.
  if (host && !name.empty() && name == FileName) {
    // The list shown already; only its place may change.
    if (host != Host) {
      Host = host;
      BWPanel->SetParent(host);
    }
    UpdateButtons();
    return;
  }
  Host = host;
  BWPanel->SetParent(host ? host : this);
  // Any fetch or write still running for the previous file sees the new generation and gives up.
  ++generation_;
  RulesText.clear();
  FileName = name;
  // The list keeps the mode that was in force when it was opened, even if the global mode changes
  // later.
  RemoteMode = ::RemoteMode;
  ReloadList(false, false);
  // Without a host the page is its own modal window, and OpenList returns only when it closes.
  if (!host) ShowModal();
}

int TBWForm::RowCount() const { return FilterList->Objects().Count(); }

std::vector<std::string> TBWForm::Lines() const { return SplitRuleLines(RulesText); }

void TBWForm::SetLines(const std::vector<std::string>& lines) {
  // Blank lines alone are no list: the file goes.
  RulesText = RuleRowLines(lines).empty() ? std::string() : JoinRuleLines(lines);
}

void TBWForm::ReloadList(bool save, bool keepSelection) {
  // With save set, the current rules are written first, so the reload cannot lose them.
  if (save) SaveList();
  std::string text;
  if (FileName.empty()) {
    // No file is an empty list, not a failure, so a failed read of the previous file does not
    // linger.
    file_.Record(TFetchResult::Ok);
  } else if (RemoteMode) {
    const std::uint64_t generation = generation_;
    file_.Fetch(FileName, text);
    // Another list was opened while the server answered.
    if (generation != generation_) return;
  } else {
    file_.Record(LoadLocalFile(FileName, text));
  }
  // A failed read shows an empty list instead of partial text, and the error names the remote or
  // local command.
  if (file_.LastFetch() == TFetchResult::Failed) {
    text.clear();
    ShowError(this, RemoteMode ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  }
  RulesText = text;
  FillList(keepSelection);
  UpdateButtons();
}

bool TBWForm::SaveList() {
  // With no file, or a file that could not be read, nothing is written and the result is false.
  if (FileName.empty() || ReadFailed()) return false;
  if (saving_) {
    // A remote write is waiting with the window's messages running: this
    // one follows it, with the text as it is then.
    savePending_ = true;
    return true;
  }
  saving_ = true;
  bool ok = true;
  // The loop stops as soon as another list has been opened, so old text never lands in a new file.
  const std::uint64_t generation = generation_;
  try {
    // A call made during a remote Put only sets savePending_, so this loop writes again with the
    // text as it stands afterwards.
    do {
      savePending_ = false;
      if (generation != generation_) break;
      // A copy, because RulesText can change while a remote Put runs the window's messages.
      const std::string text = RulesText;
      bool written;
      if (RemoteMode) {
        written = file_.Put(FileName, text);
      } else if (text.empty() && FileSizeOf(FileName) < 0 && !DirExists(FileName)) {
        written = true;  // no rules and no file: done already
      } else {
        written = SaveStringToFile(text, FileName, text.empty());
      }
      if (written) {
        ++savesDone_;
      } else {
        ok = false;
        ShowError(this, RemoteMode ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
      }
    } while (savePending_);
  } catch (...) {
    LogCaughtException("Saving " + FileName);
    ok = false;
  }
  saving_ = false;
  return ok;
}

void TBWForm::FillList(bool keepSelection) {
  // The last line always ends in "\r\n", so a line appended later starts on a line of its own: "a"
  // becomes "a\r\n".
  if (!RulesText.empty() && RulesText.back() != '\n') RulesText += "\r\n";
  SelectedLine.clear();
  const int selected = FilterList->ItemIndex();
  (void)FilterList->Clear();
  const std::vector<std::string> lines = Lines();
  // Section state carried from one rule line to the next through ShowRuleLine.
  std::uint8_t running = 0;
  // Row i of the list is line rows[i] of the text. The button handlers rely on this mapping, and
  // lines that are not rule rows get no row.
  for (std::size_t index : RuleRowLines(lines)) {
    auto row = std::make_unique<TBWRow>();
    row->Line = lines[index];
    TRuleRowText text = ShowRuleLine(row->Line, running);
    row->Item = std::move(text.Item);
    row->Function = std::move(text.Function);
    row->Value = std::move(text.Value);
    row->Image = text.Image;
    FilterList->Objects().Add(std::move(row));
  }
  FilterList->RefreshItems();
  // The old selection is kept but clamped to the last row: selected 5 with 4 rows left gives 3. An
  // empty list gives -1, and then nothing is selected.
  const int select = keepSelection && selected >= 0 ? std::min(selected, RowCount() - 1) : 0;
  if (select >= 0 && select < RowCount()) {
    FilterList->SetItemIndex(select);
    SelectedLine = FilterList->Objects()[select]->Line;
  }
}

void TBWForm::SelectRow(int index) {
  if (index < 0 || index >= RowCount()) return;
  FilterList->SetItemIndex(index);
  if (TListItem* item = FilterList->Item(index)) item->MakeVisible();
  FilterListClick(FilterList);
}

std::uint8_t TBWForm::SectionActionBefore(int index) const {
  // The digit of the last section line at or before index, or 0 when there is none; an index of -1
  // gives 0.
  std::uint8_t action = 0;
  for (int i = 0; i <= index && i < RowCount(); ++i)
    if (const int digit = RuleSectionDigit(FilterList->Objects()[i]->Line); digit >= 0)
      action = static_cast<std::uint8_t>(digit);
  return action;
}

// -- Buttons ------------------------------------------------------------------------

bool TBWForm::HostActive() const {
  // In its own modal window the page has no Host and counts as inactive.
  if (!Host) return false;
  IPageHost& main = PageHost();
  // The panel area follows the global anti-spam box.
  if (main.HostForm() && Host == main.HostForm()->Find<TWinControl>("BWPanelArea")) {
    auto* box = main.HostForm()->Find<TCheckBox>("GlobalAntiSpamBox");
    return box && box->Checked();
  }
  if (Host->Name() == "BWDomainSheet") return true;
  // An account sheet's list is active while the "Active" box of that sheet's owner is checked; a
  // sheet not in the table is inactive.
  for (const auto& [sheet, box] : kAccountSheets)
    if (Host->Name() == sheet) {
      auto* active = Host->Owner() ? Host->Owner()->Find<TCheckBox>(box) : nullptr;
      return active && active->Checked();
    }
  return false;
}

bool TBWForm::Writable() const { return !FileName.empty() && !ReadFailed(); }

void TBWForm::UpdateButtons() {
  const bool active = HostActive();
  const bool writable = active && Writable();
  const int selected = FilterList->ItemIndex();
  const int rows = RowCount();
  AddButton->SetEnabled(writable);
  ChangeButton->SetEnabled(writable && !RulesText.empty());
  DeleteButton->SetEnabled(writable && !RulesText.empty());
  // Up needs a row above the selected one, Down a row below it.
  UpButton->SetEnabled(writable && selected > 0);
  DownButton->SetEnabled(writable && selected >= 0 && selected < rows - 1);
  EditFile->SetEnabled(active && !FileName.empty());
  BypassButton->SetEnabled(active);
}

void TBWForm::FilterListClick(TComponent*) {
  UpdateButtons();
  const int selected = FilterList->ItemIndex();
  SelectedLine = selected >= 0 && selected < RowCount() ? FilterList->Objects()[selected]->Line : std::string();
}

void TBWForm::FilterListKeyDown(TComponent* Sender, std::uint16_t& Key, TShiftState) {
  if (Key == VK_DELETE) DeleteButtonClick(Sender);
}

void TBWForm::FormKeyPress(TComponent*, char32_t& Key) {
  // Escape closes only the modal window; a hosted page ignores the key.
  if (Key != VK_ESCAPE || Host) return;
  Key = 0;
  SetModalResult(mrCancel);
}

bool TBWForm::EditRule(std::string& line, std::uint8_t defaultAction) {
  TBWItemForm& dialog = ItemDialog();
  dialog.RuleLine = line;
  dialog.DefaultAction = defaultAction;
  // On Cancel the line is left unchanged and the caller drops the edit.
  if (dialog.ShowModal() != mrOk) return false;
  line = dialog.RuleLine;
  return true;
}

// Each change is refilled from RulesText, reselected and written at once; there is no separate
// Apply step for the list.
void TBWForm::Changed(int select) {
  FillList(true);
  SelectRow(select);
  UpdateButtons();
  SaveList();
}

void TBWForm::AddButtonClick(TComponent*) {
  const bool insert = InsertAtSelection;
  // The Ctrl state noted at mouse-down applies to this one click only.
  InsertAtSelection = false;
  if (!Writable()) return;
  // A new rule starts as "All", "contains".
  std::string line = "*~";
  // The default action is that of the section in force at the last row.
  if (!EditRule(line, SectionActionBefore(RowCount() - 1))) return;
  SelectedLine = line;
  std::vector<std::string> lines = Lines();
  const std::vector<std::size_t> rows = RuleRowLines(lines);
  int selected = FilterList->ItemIndex();
  // Inserting puts the new line just before the selected rule and gives it that row index.
  // Otherwise it is appended: with 3 rows it becomes row 3.
  if (insert && selected >= 0 && selected < static_cast<int>(rows.size())) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(rows[static_cast<std::size_t>(selected)]), line);
  } else {
    lines.push_back(line);
    selected = static_cast<int>(rows.size());
  }
  SetLines(lines);
  Changed(selected);
}

void TBWForm::ChangeButtonClick(TComponent*) {
  const int selected = FilterList->ItemIndex();
  if (!Writable() || RulesText.empty() || selected < 0 || selected >= RowCount()) return;
  std::string line = FilterList->Objects()[selected]->Line;
  // The default action is that of the section in force above the edited row.
  if (!EditRule(line, SectionActionBefore(selected - 1))) return;
  SelectedLine = line;
  std::vector<std::string> lines = Lines();
  const std::vector<std::size_t> rows = RuleRowLines(lines);
  // Guards against the text having changed while the modal dialog was open.
  if (static_cast<std::size_t>(selected) >= rows.size()) return;
  lines[rows[static_cast<std::size_t>(selected)]] = line;
  SetLines(lines);
  Changed(selected);
}

void TBWForm::DeleteButtonClick(TComponent*) {
  const int selected = FilterList->ItemIndex();
  if (!Writable() || RulesText.empty() || selected < 0 || selected >= RowCount()) return;
  // With SafeConfirm set, "No" is the default answer.
  const TModalResult defaultAnswer = ServerSettings().SafeConfirm() ? mrNo : mrYes;
  if (AskQuestion(this, MessageTexts::cDelete, mbYesNo, defaultAnswer) != mrYes) return;
  std::vector<std::string> lines = Lines();
  const std::vector<std::size_t> rows = RuleRowLines(lines);
  if (static_cast<std::size_t>(selected) >= rows.size()) return;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(rows[static_cast<std::size_t>(selected)]));
  SetLines(lines);
  const int remaining = static_cast<int>(rows.size()) - 1;
  // The selection stays at the same index, or moves up when the last row was removed: deleting
  // index 3 of 4 selects 2.
  Changed(selected < remaining ? selected : selected - 1);
}

void TBWForm::UpButtonClick(TComponent*) {
  const int selected = FilterList->ItemIndex();
  if (!Writable() || selected < 1 || selected >= RowCount()) return;
  std::vector<std::string> lines = Lines();
  const std::vector<std::size_t> rows = RuleRowLines(lines);
  // Only the two rule lines swap places; lines that are not rows stay where they are.
  std::swap(lines[rows[static_cast<std::size_t>(selected) - 1]], lines[rows[static_cast<std::size_t>(selected)]]);
  SetLines(lines);
  Changed(selected - 1);
}

void TBWForm::DownButtonClick(TComponent*) {
  const int selected = FilterList->ItemIndex();
  if (!Writable() || selected < 0 || selected + 1 >= RowCount()) return;
  std::vector<std::string> lines = Lines();
  const std::vector<std::size_t> rows = RuleRowLines(lines);
  std::swap(lines[rows[static_cast<std::size_t>(selected)]], lines[rows[static_cast<std::size_t>(selected) + 1]]);
  SetLines(lines);
  Changed(selected + 1);
}

void TBWForm::EditFileClick(TComponent*) {
  IPageHost& main = PageHost();
  if (FileName.empty()) return;
  // The list is read again, keeping the selection, only when OpenFileInEditor returns true.
  if (main.HostServices().Editor().OpenFileInEditor(FileName, "filter.dat")) ReloadList(false, true);
}

void TBWForm::BypassButtonClick(TComponent*) {
  // The host receives the button itself, whose Tag OpenList set from bypassTag.
  PageHost().ListFileViewClick(BypassButton);
}

void RegisterBlackWhiteForms(TConsoleFormTable& table) {
  table.Register(BWFormRow());
  table.Register(BWItemFormRow());
}

const TPageRow& BWFormRow() {
  // Built on the first call and returned by reference from then on.
  static const TPageRow row{.FormName = "TBWForm",
                            .CreationRank = 25,
                            .Factory = MakeConsoleForm<TBWForm>,
                            .Page = TSettingsPageKind::BlackWhite,
                            .Panel = "FilteringPanel",
                            .PanelRank = 2,
                            .Reload = TReloadStep::Reset,
                            .ReloadRank = 13};
  return row;
}
