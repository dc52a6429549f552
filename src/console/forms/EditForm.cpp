/*
 * Implements the editor window and its opener. TServerFileEditor::Open resolves the path, fetches
 * a remote file into a temporary copy or checks that a local one is readable, makes a TEditForm,
 * applies the saved preferences and hands over to LoadEditorFile. SaveFile writes the memo and,
 * for remote copies, puts the file back. Closing goes through FormCloseQuery, which may save or
 * veto, then FormClose. The modal path in OpenFile calls FinishClose itself as well, and the
 * closed_ flag makes that work happen once.
 */
#include "console/forms/EditForm.h"

#include <unistd.h>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MemoSearch.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/settings/PathResolution.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"

using namespace ui;

namespace {

// A name counts as existing when FileSizeOf gives 0 or more, so an empty file exists while an
// empty name never does.
bool FileExists(const std::string& name) { return !name.empty() && FileSizeOf(name) >= 0; }

void DeleteLocalFile(const std::string& name) {
  // The result of unlink is ignored, so deleting a missing file is not an error.
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// The example page of a name: a bare name is looked up in the installation's
// "examples\" folder, where its ".html" page is preferred.
std::string ExampleFile(const std::string& name) {
  // A name containing either slash is used as a path as it stands. A bare "x" becomes the install
  // folder's "examples\x.html" when that file exists, else "examples\x".
  if (name.find_first_of("\\/") != std::string::npos) return name;
  const std::string base = InstallFolder() + "examples\\" + name;
  if (FileExists(base + ".html")) return base + ".html";
  return base;
}

// The title of a server path: its place under the server's folders.
std::string ServerRelativeTitleOf(const std::string& path) {
  // The first character of the encoded path selects the folder prefix put before the rest. An
  // empty encoding leaves the path as given.
  const std::string encoded = EncodeRemotePath(path);
  if (encoded.empty()) return path;
  const std::string rest = encoded.substr(1);
  switch (encoded[0]) {
    case '1': return "solvend\\config\\" + rest;
    case '2': return "solvend\\" + rest;
    default: return rest;
  }
}

}  // namespace

TEditForm::TEditForm(TComponent* owner) : TForm(owner) {
  SetCaption("Editor");
  SetBounds(0, 0, 700, 520);
  Position = poMainFormCenter;
  FormStyle = fsStayOnTop;

  ExampleBar = Make<TPanel>("ExampleBar", this);
  ExampleBar->SetBevelOuter(bvNone);
  ExampleBar->SetAlign(alTop);
  ExampleBar->SetHeight(28);
  CommentButton = Make<TSpeedButton>("CommentButton", ExampleBar);
  CommentButton->SetCaption("Comment");
  CommentButton->GroupIndex = 1;
  // GroupIndex together with AllowAllUp makes the speed button a toggle that can also be released.
  CommentButton->AllowAllUp = true;
  CommentButton->SetBounds(4, 2, 90, 24);
  CommentButton->OnClick = [this](TComponent* s) { CommentButtonClick(s); };

  ExampleBrowser = Make<TWebBrowser>("ExampleBrowser", this);
  ExampleBrowser->SetAlign(alTop);
  ExampleBrowser->SetHeight(kExampleHeight);
  ExampleSplitter = Make<TSplitter>("ExampleSplitter", this);
  ExampleSplitter->SetAlign(alTop);
  // The top is set to the bar's height plus the pane's, so the splitter stacks under the browser.
  ExampleSplitter->SetTop(ExampleBar->Height() + kExampleHeight);

  Memo = Make<TMemo>("Memo", this);
  Memo->SetAlign(alClient);
  Memo->SetWordWrap(false);
  Memo->WantTabs = true;
  Memo->OnChange = [this](TComponent* s) { MemoChange(s); };

  MainMenu = Make<TMainMenu>("MainMenu");
  const TControlKit kit(*this);
  FileMenu = kit.MenuItem("FileMenu", MainMenu->Items(), "&File");
  SaveItem = kit.MenuItem("SaveItem", FileMenu, "&Save");
  SaveItem->SetShortCut(TextToShortCut("Ctrl+S"));
  SaveItem->OnClick = [this](TComponent* s) { SaveItemClick(s); };
  SaveAsItem = kit.MenuItem("SaveAsItem", FileMenu, "Save &As...");
  SaveAsItem->OnClick = [this](TComponent* s) { SaveAsItemClick(s); };
  ExitItem = kit.MenuItem("ExitItem", FileMenu, "E&xit");
  ExitItem->SetShortCut(TextToShortCut("Alt+X"));
  ExitItem->OnClick = [this](TComponent* s) { ExitItemClick(s); };
  SearchMenu = kit.MenuItem("SearchMenu", MainMenu->Items(), "&Search");
  FindItem = kit.MenuItem("FindItem", SearchMenu, "&Find...");
  FindItem->SetShortCut(TextToShortCut("Ctrl+F"));
  FindItem->OnClick = [this](TComponent* s) { FindItemClick(s); };
  SetMenu(MainMenu);

  ActionList = Make<TActionList>("ActionList");
  // Ctrl+Z runs RedoActionExecute, F2 is a second key for saving, and F3 repeats the last search.
  RedoAction = ActionList->AddAction("RedoAction", TextToShortCut("Ctrl+Z"),
                                     [this](TComponent* s) { RedoActionExecute(s); });
  RedoAction->Caption = "Redo";
  OtherSave = ActionList->AddAction("OtherSave", TextToShortCut("F2"), [this](TComponent* s) { SaveItemClick(s); });
  FindNext = ActionList->AddAction("FindNext", TextToShortCut("F3"), [this](TComponent* s) { FindNextExecute(s); });

  FindDialog = Make<TFindDialog>("FindDialog");
  FindDialog->OnFind = [this](TComponent* s) { FindDialogFind(s); };
  SaveDialog = Make<TSaveDialog>("SaveDialog");

  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
  OnClose = [this](TComponent* s, TCloseAction& action) { FormClose(s, action); };
}

void TEditForm::LoadEditorFile(const std::string& localFile, const std::string& displayName, bool localOnly,
                               bool deleteOnClose, bool callerShowsModal) {
  Saved = false;
  DeleteOnClose = deleteOnClose;
  LocalFileName = localFile;

  // The page is shown only when its file exists and reads without error. Otherwise the name is
  // cleared, which hides the bar below.
  if (!ExampleName.empty()) {
    const std::string example = ExampleFile(ExampleName);
    bool unreadable = false;
    const std::string html = FileExists(example) ? LoadFileToString(example, false, &unreadable) : std::string();
    if (FileExists(example) && !unreadable) {
      ExampleBrowser->SetText(html);
      CommentButton->SetDown(true);
    } else {
      ExampleName.clear();
    }
  }
  ExampleBar->SetVisible(!ExampleName.empty());

  // A file with content raises the Comment button, so an empty or missing file opens with the
  // example pane shown and a filled one without it.
  if (FileSizeOf(LocalFileName) > 0) {
    Memo->SetText(LoadFileToString(LocalFileName));
    CommentButton->SetDown(false);
  }
  // Both texts start equal, so undo before any edit gives back the loaded text.
  undoText_ = currentText_ = Memo->Text();

  DisplayName = displayName.empty() ? LocalFileName : displayName;
  // With localOnly, UploadOnSave keeps its current value, false for a new window.
  if (!localOnly) UploadOnSave = RemoteMode;
  ServerRelativeTitle = UploadOnSave;

  ShowExamplePane(CommentButton->Down() && !ExampleName.empty());
  if (!callerShowsModal) Show();
  // Cleared after the text was loaded and the window shown, so loading does not count as an edit.
  FileModified = false;
  UpdateEditorTitle();
}

void TEditForm::ShowText(const std::string& displayName, const std::string& text) {
  ExampleName.clear();
  ExampleBar->SetVisible(false);
  ShowExamplePane(false);
  Memo->SetText(text);
  undoText_ = currentText_ = Memo->Text();
  DisplayName = displayName;
  Show();
  FileModified = false;
  UpdateEditorTitle();
}

void TEditForm::ShowExamplePane(bool visible) {
  ExampleBrowser->SetVisible(visible);
  ExampleSplitter->SetVisible(visible);
}

void TEditForm::UpdateEditorTitle() {
  // A modified file gets " *" after its title.
  std::string title = ServerRelativeTitle ? ServerRelativeTitleOf(DisplayName) : DisplayName;
  if (FileModified) title += " *";
  SetCaption(title);
}

bool TEditForm::SaveFile() {
  // Saved is set even when the write or put later fails; it records that a save was asked for.
  Saved = true;
  if (LocalFileName.empty()) {
    // A text that is no file yet gets one through "Save As...".
    SaveAsItemClick(this);
    // Save As runs SaveFile again with a name. The result is !FileModified, so a cancelled dialog
    // counts as failure only while edits are unsaved.
    return !FileModified;
  }
  std::string text;
  // Each line gets CR LF, so a non-empty file always ends with a line break.
  for (const std::string& line : Memo->Lines()) text += line + "\r\n";
  if (!SaveStringToFile(text, LocalFileName)) {
    ShowError(this, MessageTexts::cCommandErr);
    return false;
  }
  if (UploadOnSave) {
    bool put = false;
    {
      TBusyCursor busy;
      put = PutRemoteFile(DisplayName, LocalFileName, false, false);
    }
    if (!put) {
      ShowError(this, MessageTexts::cCommandTCPErr);
      return false;
    }
  }
  // The marker is cleared only after both the write and the put succeeded, so a failure keeps the
  // file marked modified.
  FileModified = false;
  UpdateEditorTitle();
  return true;
}

void TEditForm::SaveItemClick(TComponent* /*Sender*/) { SaveFile(); }

void TEditForm::SaveAsItemClick(TComponent* /*Sender*/) {
  SaveDialog->FileName = DisplayName;
  const std::size_t dot = DisplayName.find_last_of('.');
  const std::size_t slash = DisplayName.find_last_of("\\/");
  // The extension is the text after the last dot, but only when that dot follows the last slash:
  // "rules.txt" gives "txt", while "a.b\conf" gives "".
  SaveDialog->DefaultExt =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? DisplayName.substr(dot + 1) : "";
  SaveDialog->Filter.clear();
  // A cancelled dialog or an empty name changes nothing.
  if (!SaveDialog->Execute() || SaveDialog->FileName.empty()) return;
  // Leaving remote editing removes the temporary copy and stops putting the file back, so the
  // chosen file is a plain local file.
  if (UploadOnSave) {
    DeleteLocalFile(LocalFileName);
    UploadOnSave = false;
  }
  // A file handed over stays the caller's to delete; the chosen one is the user's.
  if (DeleteOnClose) {
    DeleteLocalFile(LocalFileName);
    DeleteOnClose = false;
  }
  // The chosen path becomes both the file and its title, which is no longer server-relative.
  LocalFileName = DisplayName = SaveDialog->FileName;
  ServerRelativeTitle = false;
  SaveFile();
}

void TEditForm::ExitItemClick(TComponent* /*Sender*/) { Close(); }

void TEditForm::FindItemClick(TComponent* /*Sender*/) { FindDialog->Execute(); }

void TEditForm::FindNextExecute(TComponent* /*Sender*/) {
  // With no search text yet, the dialog opens instead of searching.
  if (FindDialog->FindText.empty()) FindDialog->Execute();
  else FindInMemo(*Memo, *FindDialog);
}

void TEditForm::FindDialogFind(TComponent* /*Sender*/) { FindInMemo(*Memo, *FindDialog); }

void TEditForm::RedoActionExecute(TComponent* /*Sender*/) {
  // The memo's one undo step: a second use brings the change back.
  if (Memo->ReadOnly()) return;
  Memo->SetText(undoText_);
}

void TEditForm::CommentButtonClick(TComponent* /*Sender*/) { ShowExamplePane(CommentButton->Down()); }

void TEditForm::MemoChange(TComponent* /*Sender*/) {
  // The pair shifts by one, so undoText_ always holds the text before the latest change.
  undoText_ = currentText_;
  currentText_ = Memo->Text();
  // Any change marks the file modified, including a text restored by the undo action.
  FileModified = true;
  UpdateEditorTitle();
}

void TEditForm::FormCloseQuery(TComponent* /*Sender*/, bool& CanClose) {
  // A file without unsaved edits closes without asking.
  if (!FileModified) return;
  switch (AskQuestion(this, MessageTexts::cSaveFile, mbYesNoCancel)) {
    case mrYes:
      // A save that failed keeps the window, and the edits, open.
      CanClose = SaveFile();
      break;
    case mrNo: break;
    // Cancel, or any other answer, keeps the window open.
    default: CanClose = false; break;
  }
}

void TEditForm::FormClose(TComponent* /*Sender*/, TCloseAction& Action) {
  FinishClose();
  // caFree destroys the window once the close completes.
  Action = caFree;
}

void TEditForm::FinishClose() {
  // OpenFile's modal path and FormClose may both call this method, and the flag lets only the
  // first call act.
  if (closed_) return;
  closed_ = true;
  // The file is deleted whether or not it was saved.
  if (UploadOnSave || DeleteOnClose) DeleteLocalFile(LocalFileName);
  // Without the main console window, nothing is recorded for the next editor.
  if (TConfigForm* main = ConfigForm()) {
    main->Prefs.Record.SetEditorMaximized(WindowState() == wsMaximized);
    main->Prefs.Record.SetExampleHeight(ExampleBrowser->Height());
  }
}

// -- TServerFileEditor ------------------------------------------------------

TEditForm* TServerFileEditor::Open(const std::string& path, const std::string& example,
                                   const TEditorOptions& options, bool callerShowsModal) {
  std::string resolved;
  ResolveConfigPath(path, "", resolved);
  // An empty resolved path opens nothing.
  if (resolved.empty()) return nullptr;
  TComponent* owner = ConfigForm();
  std::string local = resolved;
  std::string server;
  // The server path keeps the resolved name, and GetRemoteFile replaces `local` with the temporary
  // copy's name.
  if (RemoteMode && !options.LocalOnly) {
    server = resolved;
    TFetchResult result;
    {
      TBusyCursor busy;
      result = GetRemoteFile(server, kFetchToTempFile, {}, local);
    }
    // Only a failed exchange stops here. Any other result goes on to open the window.
    if (result == TFetchResult::Failed) {
      // Any partial temporary copy is removed before the error is shown.
      DeleteLocalFile(local);
      ShowError(owner, MessageTexts::cCommandTCPErr);
      return nullptr;
    }
  } else {
    bool unreadable = false;
    // The read only detects an unreadable file. Its text is discarded, and LoadEditorFile reads
    // the file again.
    LoadFileToString(local, false, &unreadable);
    if (unreadable) {
      ShowError(owner, MessageTexts::cCommandErr);
      return nullptr;
    }
  }

  auto* form = Application().Make<TEditForm>("");
  // The preferences go in before LoadEditorFile, so the saved pane height and window state apply
  // when the window is first shown.
  if (TConfigForm* main = ConfigForm()) {
    if (main->Prefs.Record.EditorMaximized()) form->SetWindowState(wsMaximized);
    if (main->Prefs.Record.ExampleHeight() != 0) form->ExampleBrowser->SetHeight(main->Prefs.Record.ExampleHeight());
  }
  // This must be set before LoadEditorFile, which loads the page by this name.
  form->ExampleName = example;
  form->Memo->SetReadOnly(options.ReadOnly);
  // For a local file `server` is empty, so the title falls back to the local name.
  form->LoadEditorFile(local, server, options.LocalOnly, options.DeleteOnClose, callerShowsModal);
  return form;
}

bool TServerFileEditor::OpenFile(const std::string& path, const std::string& example,
                                 const TEditorOptions& options) {
  TEditForm* form = Open(path, example, options, options.Modal);
  if (!form) return false;
  if (!options.Modal) return true;
  form->ShowModal();
  // Saved is read before Release, which frees the window afterwards.
  const bool saved = form->Saved;
  // Run here because a modal close may not pass through FormClose; if it did, closed_ makes this
  // call a no-op.
  form->FinishClose();
  form->Release();
  return saved;
}

bool TServerFileEditor::OpenFileInEditor(const std::string& path, const std::string& fileName) {
  TEditorOptions options;
  options.Modal = true;
  // The file name is passed on as the example page's name.
  return OpenFile(path, fileName, options);
}

void TServerFileEditor::ShowText(const std::string& displayName, const std::string& text) {
  auto* form = Application().Make<TEditForm>("");
  // The window has no local file and both delete flags stay false, so closing it deletes nothing.
  form->ShowText(displayName, text);
}
