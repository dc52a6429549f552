#pragma once
// TEditForm: the console's text editor of server files, one window per
// opened file, and TServerFileEditor, the shell's way to open one
// (IServerFileEditor, registered by the program's main).
//
// A window edits a local file: the server file itself in local mode, or in
// remote mode a temporary copy fetched from the server, which every save puts
// back under its server path. Above the memo a bar with the toggle button
// "Comment" shows or hides the example page that documents the file's syntax
// (an HTML page of the installation's "examples\" folder).
//
// Opening (TServerFileEditor::Open):
// - The path is resolved with ResolveConfigPath (relative names go under the
//   config folder); an empty result opens nothing.
// - Remote mode (unless LocalOnly): the file is fetched into a temporary copy
//   (the console's private temporary folder, mode 0600). A file the server
//   reports missing opens empty and is created by the first save. A fetch
//   whose exchange failed opens nothing and says so ("Remote operation
//   error..."): editing an empty stand-in would put an empty file over the
//   server's on the first save.
// - Locally a file that exists but cannot be read opens nothing either
//   ("File I/O operation error...") for the same reason; a missing one opens
//   empty.
//
// Saving writes the memo's lines with CR LF to the local file (creating its
// folder), then puts a remote file back. A failed write or put is shown and
// the file stays marked modified; Close with Yes to "Save changes to the
// file?" then keeps the window open with the edits.
//
// Closing deletes the temporary copy (or a file handed over with
// DeleteOnClose) whatever the outcome, and the console preferences take the
// window's maximized state and example pane height for the next editor.
//
// User-interface thread only; remote exchanges wait on the command client's
// worker while the window keeps handling its messages.
#include <string>

#include "console/ShellServices.h"
#include "ui/UI.h"

class TEditForm : public ui::TForm {
 public:
  explicit TEditForm(ui::TComponent* owner);
  UI_CLASS(TEditForm)

  // Fills a new window: the example page, the file's text, the flags, the
  // title; shows it unless the caller shows it modally.
  void LoadEditorFile(const std::string& localFile, const std::string& displayName, bool localOnly,
                      bool deleteOnClose, bool callerShowsModal);
  // A text that is not a file (a message head): no example bar, the text in
  // the memo unchanged, `displayName` as its name; shown at once.
  void ShowText(const std::string& displayName, const std::string& text);
  void ShowExamplePane(bool visible);
  void UpdateEditorTitle();
  // Writes (and puts back) the file; false, with the error shown, when the
  // write or the put failed.
  bool SaveFile();
  // What closing does once: deletes a temporary or handed-over file and
  // leaves the window's state in the console preferences.
  void FinishClose();

  // Event handlers.
  void SaveItemClick(ui::TComponent* Sender);
  void SaveAsItemClick(ui::TComponent* Sender);
  void ExitItemClick(ui::TComponent* Sender);
  void FindItemClick(ui::TComponent* Sender);
  void FindNextExecute(ui::TComponent* Sender);
  void FindDialogFind(ui::TComponent* Sender);
  void RedoActionExecute(ui::TComponent* Sender);
  void CommentButtonClick(ui::TComponent* Sender);
  void MemoChange(ui::TComponent* Sender);
  void FormCloseQuery(ui::TComponent* Sender, bool& CanClose);
  void FormClose(ui::TComponent* Sender, ui::TCloseAction& Action);

  // State.
  std::string LocalFileName;  // the file the memo is written to
  std::string DisplayName;    // the server path of a remote file, else the local name
  std::string ExampleName;    // the example page; empty when none
  bool Saved = false;         // a save was asked for (callers reload afterwards)
  bool UploadOnSave = false;  // the window edits a temporary copy of a remote file
  bool DeleteOnClose = false; // the caller handed over a temporary file
  bool ServerRelativeTitle = false;
  bool FileModified = false;

  // Components.
  ui::TPanel* ExampleBar = nullptr;
  ui::TSpeedButton* CommentButton = nullptr;
  ui::TWebBrowser* ExampleBrowser = nullptr;
  ui::TSplitter* ExampleSplitter = nullptr;
  ui::TMemo* Memo = nullptr;
  ui::TMainMenu* MainMenu = nullptr;
  ui::TMenuItem* FileMenu = nullptr;
  ui::TMenuItem* SaveItem = nullptr;
  ui::TMenuItem* SaveAsItem = nullptr;
  ui::TMenuItem* ExitItem = nullptr;
  ui::TMenuItem* SearchMenu = nullptr;
  ui::TMenuItem* FindItem = nullptr;
  ui::TActionList* ActionList = nullptr;
  ui::TAction* RedoAction = nullptr;
  ui::TAction* OtherSave = nullptr;
  ui::TAction* FindNext = nullptr;
  ui::TFindDialog* FindDialog = nullptr;
  ui::TSaveDialog* SaveDialog = nullptr;

  // The designed height of the example pane.
  static constexpr int kExampleHeight = 180;

 private:
  std::string undoText_;     // the memo's text before its last change
  std::string currentText_;  // the memo's text after it
  bool closed_ = false;
};

class TServerFileEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override;
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) override;
  void ShowText(const std::string& displayName, const std::string& text) override;

  // The window for `path` (see above); nullptr when nothing opened. With
  // CallerShowsModal the window is not shown and the caller shows it.
  TEditForm* Open(const std::string& path, const std::string& example, const TEditorOptions& options,
                  bool callerShowsModal);
};
