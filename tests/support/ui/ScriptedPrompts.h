#pragma once
// A queue of expected prompts for tests of forms: message boxes, file and
// folder dialogs, modal forms and the find dialog. Installed as the
// application's dialog service for its lifetime.
//
// Each prompt the code shows must be the next one expected, of the same kind
// (and, for a message box, with the same text, and caption when one is
// given); it then gets the scripted answer. An unexpected prompt fails the
// test with its caption and text and is answered Cancel (or No, or OK), so a
// test never hangs; a mismatched expected prompt is used up by that failure.
// An expected prompt left unused when the object goes away
// (or at Verify()) fails the test too.
//
// A pop-up menu is played only when it is the next prompt expected: its
// handler plays the user (clicks an item of the menu, or none). Any other
// pop-up menu is left to the toolkit (none shows without one).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Menus.h"

namespace testsupport {

class ScriptedPrompts : public ui::IDialogs {
 public:
  explicit ScriptedPrompts(ui::TApplication& app);
  ~ScriptedPrompts() override;
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  ScriptedPrompts& ExpectMessage(std::string text, ui::TModalResult answer, std::string caption = "");
  ScriptedPrompts& ExpectOpenFile(std::optional<std::string> answer);
  ScriptedPrompts& ExpectSaveFile(std::optional<std::string> answer);
  ScriptedPrompts& ExpectFolder(std::optional<std::string> answer);
  // A modal form, by class name or component name. The handler plays the user
  // (fills controls, clicks buttons) and must leave a ModalResult set.
  ScriptedPrompts& ExpectModal(std::string form, std::function<void(ui::TForm&)> handler);
  ScriptedPrompts& ExpectFind(std::function<void(ui::TFindDialog&)> handler = nullptr);
  ScriptedPrompts& ExpectPopup(std::function<void(ui::TPopupMenu&)> handler);

  // Every message box shown so far, expected or not.
  const std::vector<ui::TMessageBoxRequest>& Messages() const { return messages_; }
  // Every file dialog asked for so far (open and save), with its settings.
  const std::vector<ui::TFileDialogRequest>& FileRequests() const { return fileRequests_; }
  size_t Pending() const { return queue_.size(); }
  // Fails for every expected prompt not shown yet and forgets them.
  void Verify();

  ui::TModalResult MessageBox(const ui::TMessageBoxRequest& r) override;
  std::optional<std::string> OpenFile(const ui::TFileDialogRequest& r) override;
  std::optional<std::string> SaveFile(const ui::TFileDialogRequest& r) override;
  std::optional<std::string> BrowseFolder(const ui::TFolderDialogRequest& r) override;
  void RunModal(ui::TForm& form) override;
  void ShowFind(ui::TFindDialog& dialog) override;
  bool PopupMenu(ui::TPopupMenu& menu, int x, int y) override;

 private:
  enum class Kind { Message, Open, Save, Folder, Modal, Find, Popup };
  struct Prompt {
    Kind kind;
    std::string text;
    std::string caption;
    ui::TModalResult answer = ui::mrNone;
    std::optional<std::string> file;
    std::function<void(ui::TForm&)> modal;
    std::function<void(ui::TFindDialog&)> find;
    std::function<void(ui::TPopupMenu&)> popup;
  };
  // The next prompt when it is of `kind`; reports the failure otherwise.
  std::optional<Prompt> Take(Kind kind, const std::string& shown);
  static std::string Describe(const Prompt& p);

  ui::TApplication& app_;
  std::vector<Prompt> queue_;
  std::vector<ui::TMessageBoxRequest> messages_;
  std::vector<ui::TFileDialogRequest> fileRequests_;
};

}  // namespace testsupport
