/*
 * Builds the page base: the constructor makes the content panel, a bottom bar of six buttons laid
 * left to right, and routes kPageSaveMessage to PageSaveMessage. AfterConstruction moves the panel
 * into the main window and registers the page there, which the destructor undoes. Loads and saves
 * share one TServerFileEdit whose recorded fetch result decides ReadOnly, so a failed load blocks
 * every later write until a load succeeds. SaveFile guards against re-entry with saving_ and
 * savePending_ and loops until no save is pending.
 */
#include "pages/common/DataFilePage.h"

#include <utility>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"

using namespace ui;

namespace {

// Bar layout: buttons 90 wide and 6 apart, so the bar is 25 + 2 * 6 = 37 high and button n (from
// 0) starts at n * 96.
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;

}  // namespace

TCustomDataFilePage::TCustomDataFilePage(TComponent* owner, TDataFilePageSpec spec)
    : TForm(owner), spec_(std::move(spec)) {
  SetCaption(spec_.Caption);
  ContentPanel = Make<TPanel>(spec_.PanelName, this);
  ContentPanel->SetBevelOuter(bvNone);
  ContentPanel->SetAlign(alClient);
  buttonBar_ = TControlKit(*this).Panel("", ContentPanel, alBottom);
  buttonBar_->SetHeight(kButtonHeight + 2 * kButtonGap);
  AddButton = AddBarButton("AddButton", "Add...");
  EditButton = AddBarButton("EditButton", "Edit...");
  DeleteButton = AddBarButton("DeleteButton", "Delete");
  UpButton = AddBarButton("UpButton", "Up");
  DownButton = AddBarButton("DownButton", "Down");
  FileButton = AddBarButton("FileButton", "Edit File...");
  // Only Edit File gets its click handler here; the other five act once Install hands them to the
  // list.
  FileButton->OnClick = [this](TComponent* s) { FileButtonClick(s); };
  OnMessage(kPageSaveMessage, [this](TMessage&) { PageSaveMessage(); });
}

TCustomDataFilePage::~TCustomDataFilePage() {
  if (registered_) {
    PageHost().HostServices().SetPage(*spec_.Row->Page, nullptr);
  }
}

TButton* TCustomDataFilePage::AddBarButton(const char* name, const char* caption) {
  TButton* b = TControlKit(*this).Button(name, buttonBar_, caption, nextButtonLeft_, kButtonGap, kButtonWidth,
                                         kButtonHeight);
  nextButtonLeft_ += kButtonWidth + kButtonGap;
  return b;
}

void TCustomDataFilePage::HideMoveButtons() {
  // Returns early when both are already hidden, so a second call does not shift the later buttons
  // again.
  if (!UpButton->Visible() && !DownButton->Visible()) return;
  UpButton->SetVisible(false);
  DownButton->SetVisible(false);
  if (list_) {
    list_->SetButtonUp(nullptr);
    list_->SetButtonDown(nullptr);
  }
  // With Up at 288 and Down at 384 (width 90): 384 + 90 - 288 + 6 = 192, two button slots, which
  // every button right of Down moves left by.
  const int gap = DownButton->Left() + DownButton->Width() - UpButton->Left() + kButtonGap;
  for (int i = 0; i < buttonBar_->ControlCount(); ++i)
    if (ui::TControl* b = buttonBar_->Controls(i); b->Left() > DownButton->Left()) b->SetLeft(b->Left() - gap);
  nextButtonLeft_ -= gap;
}

void TCustomDataFilePage::Install(TCustomExtListViewManagement* list) {
  list_ = list;
  list_->SetButtonAdd(AddButton);
  list_->SetButtonEdit(EditButton);
  list_->SetButtonDelete(DeleteButton);
  list_->SetButtonUp(UpButton);
  list_->SetButtonDown(DownButton);
}

void TCustomDataFilePage::AfterConstruction() {
  // Like every page made at start-up, the page starts unloaded.
  ResetLoaded();
  // Without a main window the panel stays on the page's own form and registered_ stays false, so
  // the destructor unregisters nothing.
  if (IPageHost& main = PageHost(); HasPageHost()) {
    if (main.HostForm())
      if (TWinControl* host = HostControl(main)) ContentPanel->SetParent(host);
    if (list_ && spec_.Images != TRowImages::None)
      list_->SetSmallImages(spec_.Images == TRowImages::Main ? main.FunctionImages() : main.SmallImages());
    main.HostServices().SetPage(*spec_.Row->Page, this);
    registered_ = true;
  }
  TForm::AfterConstruction();
  // Runs last, when list_ and the host's editor are known, so the buttons start in the right
  // state.
  UpdateEnabled();
}

TWinControl* TCustomDataFilePage::HostControl(IPageHost& main) {
  return main.ContentPanelNamed(std::string(spec_.Row->Panel));
}

TTabSheet* TCustomDataFilePage::HostSheet(IPageHost& main, const char* name, const char* caption,
                                          std::initializer_list<std::pair<const char*, const char*>> before) {
  const std::string panelName(spec_.Row->Panel);
  TPanel* panel = main.ContentPanelNamed(panelName);
  if (!panel) return nullptr;
  auto* pages = main.HostForm()->Find<TPageControl>(panelName + "Pages");
  if (!pages) {
    pages = main.HostForm()->Make<TPageControl>(panelName + "Pages", panel);
    pages->SetAlign(alClient);
  }
  std::vector<std::pair<const char*, const char*>> sheets(before);
  sheets.emplace_back(name, caption);
  const TControlKit kit(*main.HostForm());
  TTabSheet* sheet = nullptr;
  // Sheets found by name are left as they are; the first sheet made while the page control has no
  // active page becomes active. The loop ends on `name`, which is what is returned, or nullptr
  // when the panel is absent.
  for (const auto& [sheetName, sheetCaption] : sheets) {
    sheet = main.HostForm()->Find<TTabSheet>(sheetName);
    if (sheet) continue;
    sheet = kit.Sheet(sheetName, pages, sheetCaption);
    if (!pages->ActivePage()) pages->SetActivePage(sheet);
  }
  return sheet;
}

std::string TCustomDataFilePage::FilePath() const { return ConfigFolder() + spec_.FileName; }

void TCustomDataFilePage::FormShow() {
  Remote = RemoteMode;
  // Loaded turns true even when the load failed: the next show does not retry, and the page stays
  // read-only until a reset or the editor's save.
  if (!Loaded) LoadFile();
  Loaded = true;
}

void TCustomDataFilePage::ResetLoaded() {
  Loaded = false;
  // A save asked for before the reset belongs to the data of before.
  savePending_ = false;
}

void TCustomDataFilePage::SetListEnabled(bool enabled) {
  listEnabled_ = enabled;
  UpdateEnabled();
}

void TCustomDataFilePage::LoadFile() {
  try {
    BeforeLoad();
    ClearRows();
    std::string text;
    const std::string path = FilePath();
    file_.Record(ReadPageFile(path, text));
    if (file_.LastFetch() == TFetchResult::Failed) {
      // The page does not know what the file holds: it shows nothing and
      // stays read-only, so nothing it writes can replace the file.
      text.clear();
      ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    }
    RowsFromText(text);
    RefreshRows();
  } catch (...) {
    LogCaughtException("Loading " + spec_.FileName);
    // An exception counts as a failed fetch, so the page turns read-only just like on an
    // unanswered read.
    file_.Record(TFetchResult::Failed);
  }
  UpdateEnabled();
}

TFetchResult TCustomDataFilePage::ReadPageFile(const std::string& path, std::string& text) {
  return Remote ? file_.Fetch(path, text) : LoadLocalFile(path, text);
}

void TCustomDataFilePage::PostSave() { PostMessage(kPageSaveMessage); }

void TCustomDataFilePage::SaveFile() {
  if (saving_) {
    // A remote write is waiting for the server and the window's messages
    // run meanwhile: this save follows it, with the rows as they are then.
    savePending_ = true;
    return;
  }
  saving_ = true;
  try {
    // A save asked for during a slow remote Put sets savePending_; the loop then writes again with
    // the rows as they are by then, so two requests give at most two writes.
    do {
      savePending_ = false;
      // A pending save on an unloaded or read-only page is dropped, not kept for later.
      if (!Loaded || ReadOnly()) break;
      if (WriteText(RowsToText())) {
        ++savesDone_;
        AfterSave();
      }
    } while (savePending_);
  } catch (...) {
    LogCaughtException("Saving " + spec_.FileName);
  }
  saving_ = false;
}

bool TCustomDataFilePage::WriteText(const std::string& text) {
  const std::string path = FilePath();
  if (Remote) {
    if (file_.Put(path, text)) return true;
    ShowError(this, MessageTexts::cCommandTCPErr);
    return false;
  }
  if (!file_.SaveAllowed()) return false;
  // An empty list asks for no file; one that is not there is done already.
  if (text.empty() && FileSizeOf(path) < 0 && !DirExists(path)) return true;
  // Only non-empty secret text takes the private writer; an empty text goes to SaveStringToFile
  // with its last argument true.
  const bool written = spec_.HoldsSecrets && !text.empty() ? SavePrivateStringToFile(text, path)
                                                           : SaveStringToFile(text, path, text.empty());
  if (written) return true;
  ShowError(this, MessageTexts::cCommandErr);
  return false;
}

void TCustomDataFilePage::AfterSave() {
  PageHost().ConfigChange(this);
}

bool TCustomDataFilePage::ConfirmDelete() {
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return false;
  // Posted rather than run here, so the write happens after the list has acted on the answer this
  // returns.
  PostSave();
  return true;
}

void TCustomDataFilePage::FileButtonClick(TComponent*) {
  IPageHost& main = PageHost();
  if (!main.HostServices().HasEditor()) return;
  // Reloads only when the editor reports a save, which also lifts a read-only state left by a
  // failed load.
  if (main.HostServices().Editor().OpenFileInEditor(FilePath(), spec_.FileName)) LoadFile();
}

void TCustomDataFilePage::UpdateEnabled() {
  if (list_) {
    // The list is off while the page is read-only, so no add, edit or delete can queue a write.
    list_->SetEnabled(listEnabled_ && !ReadOnly());
    list_->UpdateButtons();
  }
  IPageHost& main = PageHost();
  FileButton->SetEnabled(listEnabled_ && main.HostServices().HasEditor());
}
