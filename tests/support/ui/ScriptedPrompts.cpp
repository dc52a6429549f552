/*
 * Implements the scripted dialog service. The Expect methods append Prompt records to queue_. Each
 * dialog entry point the application calls consumes the front record, checks its kind and answers
 * from it. Take holds the shared matching rule. MessageBox and RunModal add their own checks, and
 * PopupMenu never reports. Failures go through ADD_FAILURE, so the test runs on and the dialog
 * still returns a cancelling answer.
 */
#include "support/ui/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace testsupport {

ScriptedPrompts::ScriptedPrompts(ui::TApplication& app) : app_(app) { app_.SetDialogs(this); }

// Unused expectations are reported first; then the application is detached, so no later prompt
// reaches a destroyed object.
ScriptedPrompts::~ScriptedPrompts() {
  Verify();
  app_.SetDialogs(nullptr);
}

ScriptedPrompts& ScriptedPrompts::ExpectMessage(std::string text, ui::TModalResult answer, std::string caption) {
  Prompt p{Kind::Message, std::move(text), std::move(caption), answer, std::nullopt, nullptr, nullptr, nullptr};
  queue_.push_back(std::move(p));
  return *this;
}

// A nullopt answer plays a cancelled dialog, since OpenFile hands the stored file back unchanged.
ScriptedPrompts& ScriptedPrompts::ExpectOpenFile(std::optional<std::string> answer) {
  queue_.push_back(Prompt{Kind::Open, "", "", ui::mrNone, std::move(answer), nullptr, nullptr, nullptr});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectSaveFile(std::optional<std::string> answer) {
  queue_.push_back(Prompt{Kind::Save, "", "", ui::mrNone, std::move(answer), nullptr, nullptr, nullptr});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectFolder(std::optional<std::string> answer) {
  queue_.push_back(Prompt{Kind::Folder, "", "", ui::mrNone, std::move(answer), nullptr, nullptr, nullptr});
  return *this;
}

// The form name is kept in text, which RunModal compares with both the class name and the
// component name.
ScriptedPrompts& ScriptedPrompts::ExpectModal(std::string form, std::function<void(ui::TForm&)> handler) {
  queue_.push_back(Prompt{Kind::Modal, std::move(form), "", ui::mrNone, std::nullopt, std::move(handler), nullptr, nullptr});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectFind(std::function<void(ui::TFindDialog&)> handler) {
  queue_.push_back(Prompt{Kind::Find, "", "", ui::mrNone, std::nullopt, nullptr, std::move(handler), nullptr});
  return *this;
}

ScriptedPrompts& ScriptedPrompts::ExpectPopup(std::function<void(ui::TPopupMenu&)> handler) {
  queue_.push_back(Prompt{Kind::Popup, "", "", ui::mrNone, std::nullopt, nullptr, nullptr, std::move(handler)});
  return *this;
}

// The caption appears only when the expectation gave one, since an empty caption matches any.
std::string ScriptedPrompts::Describe(const Prompt& p) {
  switch (p.kind) {
    case Kind::Message: return "message box \"" + p.text + "\"" + (p.caption.empty() ? "" : " (" + p.caption + ")");
    case Kind::Open: return "open-file dialog";
    case Kind::Save: return "save-file dialog";
    case Kind::Folder: return "folder dialog";
    case Kind::Modal: return "modal form " + p.text;
    case Kind::Find: return "find dialog";
    case Kind::Popup: return "pop-up menu";
  }
  return "prompt";
}

void ScriptedPrompts::Verify() {
  for (const Prompt& p : queue_) ADD_FAILURE() << "expected " << Describe(p) << " was never shown";
  // Clearing keeps the destructor's own Verify from reporting the same prompts again after an
  // explicit call.
  queue_.clear();
}

std::optional<ScriptedPrompts::Prompt> ScriptedPrompts::Take(Kind kind, const std::string& shown) {
  if (queue_.empty()) {
    ADD_FAILURE() << "unexpected " << shown;
    return std::nullopt;
  }
  if (queue_.front().kind != kind) {
    // The expected prompt counts as failed here; the script goes on after it.
    ADD_FAILURE() << "unexpected " << shown << "; expected " << Describe(queue_.front());
    queue_.erase(queue_.begin());
    return std::nullopt;
  }
  // The prompt is moved out before erase so its handlers survive the removal.
  Prompt p = std::move(queue_.front());
  queue_.erase(queue_.begin());
  return p;
}

ui::TModalResult ScriptedPrompts::MessageBox(const ui::TMessageBoxRequest& r) {
  messages_.push_back(r);
  std::string shown = "message box \"" + r.Text + "\" (" + r.Caption + ")";
  // The fallback is the least committing button offered: Yes/No/Cancel gives mrCancel, Yes/No
  // gives mrNo, anything else mrOk.
  ui::TModalResult safe = (r.Buttons & ui::mbCancel) ? ui::mrCancel : (r.Buttons & ui::mbNo) ? ui::mrNo : ui::mrOk;
  // An empty queue or a wrong kind is left to Take; text and caption are compared only once the
  // kind matches.
  if (queue_.empty() || queue_.front().kind != Kind::Message) {
    Take(Kind::Message, shown);
    return safe;
  }
  const Prompt& next = queue_.front();
  // The text must match exactly, while an empty expected caption accepts any; a mismatch still
  // uses up the expectation.
  if (next.text != r.Text || (!next.caption.empty() && next.caption != r.Caption)) {
    ADD_FAILURE() << "unexpected " << shown << "; expected " << Describe(next);
    queue_.erase(queue_.begin());
    return safe;
  }
  ui::TModalResult answer = next.answer;
  queue_.erase(queue_.begin());
  return answer;
}

// The request is logged before matching, so FileRequests() also holds dialogs nobody expected.
std::optional<std::string> ScriptedPrompts::OpenFile(const ui::TFileDialogRequest& r) {
  fileRequests_.push_back(r);
  auto p = Take(Kind::Open, "open-file dialog");
  return p ? p->file : std::nullopt;
}

std::optional<std::string> ScriptedPrompts::SaveFile(const ui::TFileDialogRequest& r) {
  fileRequests_.push_back(r);
  auto p = Take(Kind::Save, "save-file dialog");
  return p ? p->file : std::nullopt;
}

std::optional<std::string> ScriptedPrompts::BrowseFolder(const ui::TFolderDialogRequest&) {
  auto p = Take(Kind::Folder, "folder dialog");
  return p ? p->file : std::nullopt;
}

void ScriptedPrompts::RunModal(ui::TForm& form) {
  std::string shown = std::string("modal form ") + form.ClassName() + " \"" + form.Caption() + "\"";
  // Matching ignores case and accepts either the class name or the component name.
  bool matches = !queue_.empty() && queue_.front().kind == Kind::Modal &&
                 (ui::SameText(queue_.front().text, form.ClassName()) || ui::SameText(queue_.front().text, form.Name()));
  if (!matches) {
    // A modal expectation for another form is consumed here, because Take compares kinds only and
    // would hand it over.
    if (!queue_.empty() && queue_.front().kind == Kind::Modal) {
      ADD_FAILURE() << "unexpected " << shown << "; expected " << Describe(queue_.front());
      queue_.erase(queue_.begin());
    } else {
      Take(Kind::Modal, shown);
    }
    form.SetModalResult(ui::mrCancel);
    return;
  }
  Prompt p = std::move(queue_.front());
  queue_.erase(queue_.begin());
  // A Modal prompt without a handler leaves the result at mrNone unless the form set one itself,
  // which the check below reports.
  if (p.modal) p.modal(form);
  if (form.ModalResult() == ui::mrNone) {
    ADD_FAILURE() << shown << " was left open by its scripted handler";
    form.SetModalResult(ui::mrCancel);
  }
}

void ScriptedPrompts::ShowFind(ui::TFindDialog& dialog) {
  auto p = Take(Kind::Find, "find dialog");
  if (p && p->find) p->find(dialog);
}

bool ScriptedPrompts::PopupMenu(ui::TPopupMenu& menu, int /*x*/, int /*y*/) {
  // Nothing is reported or consumed when the front is not a pop-up, so a pop-up may show between
  // expected prompts without failing the test; the position is ignored.
  if (queue_.empty() || queue_.front().kind != Kind::Popup) return false;
  Prompt p = std::move(queue_.front());
  queue_.erase(queue_.begin());
  if (p.popup) p.popup(menu);
  return true;
}

}  // namespace testsupport
