/*
 * Reads the wizard description files into groups and runs one wizard page by page. Names from the
 * files are resolved by Below, which must keep them inside the wizard root. A TWizardSession gets
 * its program and folders from Open, then BeginStart and, after each shown page, BeginNext or
 * BeginBack. Each of these builds a TScriptRequest from sent_ and the folders, and EndStep reads
 * the run's result back. EndStep sets the buttons, captions and step counter, taking first the
 * variables the script returned and then the values it was sent.
 */
#include "console/WizardEngine.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttributeCapacity = 255;

// Cuts to kAttributeCapacity bytes on a character boundary, without trimming.
std::string WizardEngineCut(std::string text) {
  text.resize(Utf8CutLength(text, kAttributeCapacity));
  return text;
}

std::string Attribute(const TXMLObject& element, const char* name) {
  return WizardEngineCut(element.GetAttribute(name, true));
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty instead of becoming "/".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// `name` below `root`, or nullopt when it would lead out of it.
std::optional<std::string> Below(const std::string& root, std::string name) {
  // Backslashes become slashes first, so every check below sees one separator.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.find('\0') != std::string::npos) return std::nullopt;
  if (!name.empty() && name[0] == '/') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive letter
  std::size_t at = 0;
  // Checks every "/"-separated segment, the last one included, since `at` may equal the size;
  // "a/../b" fails at its second segment, "a..b" passes.
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(at, slash - at, "..") == 0 && slash - at == 2) return std::nullopt;
    at = slash + 1;
  }
  const std::string joined = root + name;
  std::error_code ec;
  // weakly_canonical resolves links in the part that exists, so a link inside the root that points
  // outside it is caught below.
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return std::nullopt;
  const fs::path full = fs::weakly_canonical(fs::path(joined), ec);
  if (ec) return std::nullopt;
  const std::string b = WithSlash(base.string()), f = full.string();
  // The resolved name must be the root itself or begin with the root plus "/"; with root "/w/",
  // "/w/x" passes and "/wx/y" fails.
  if (WithSlash(f) != b && f.compare(0, b.size(), b) != 0) return std::nullopt;  // a link led out
  // The joined text is returned, not the resolved path.
  return joined;
}

// The integer a page reported; 0 when the text is no number.
int StepNumber(const std::string& text) {
  // Spaces and tabs may surround the number: " -1 " gives -1, while "-", "- 5" or "12a" give 0.
  // The value is capped at 1000000000, so it fits an int.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return 0;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1000000000LL);
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != text.size()) return 0;
  return static_cast<int>(negative ? -value : value);
}

// Each request asks for these page variables back; EndStep reads them.
const char* const kReadBack[] = {"wizard_next",       "wizard_previous",       "wizard_cancel", "wizard_next_label",
                                 "wizard_previous_label", "wizard_cancel_label", "wizard_step"};

}  // namespace

std::string WizardFolder(const std::string& preference, const std::string& installFolder) {
  // An empty preference gives the install folder plus "wizards/", e.g. "/opt/app" gives
  // "/opt/app/wizards/".
  return WithSlash(preference.empty() ? WithSlash(installFolder) + "wizards" : preference);
}

std::string PhpFolder(const std::string& preference, const std::string& installFolder) {
  return WithSlash(preference.empty() ? WithSlash(installFolder) + "php" : preference);
}

bool LoadWizardFile(const std::string& fileName, std::vector<TWizardGroup>& groups) {
  TXMLObject document;
  if (!document.LoadFromFile(fileName)) return false;
  const std::string root = WithSlash(fs::path(fileName).parent_path().string());
  const TXMLObject* container = nullptr;
  for (const auto& child : document.Children())
    if (!child->Name().empty()) {
      container = child.get();
      break;
    }
  // A file with no named element adds nothing but still counts as read.
  if (!container) return true;
  for (const auto& groupElement : container->Children()) {
    if (groupElement->Name().empty()) continue;
    // Each named child becomes a group, even without a NAME.
    TWizardGroup& group = groups.emplace_back();
    group.Name = Attribute(*groupElement, "NAME");
    for (const auto& element : groupElement->Children()) {
      if (element->Name().empty()) continue;
      TWizard& w = group.Wizards.emplace_back();
      w.ID = Attribute(*element, "ID");
      w.Name = Attribute(*element, "NAME");
      w.WizardRoot = root;
      w.Uri = Attribute(*element, "PATH");
      w.WizardPath = root;
      // WizardPath keeps the root when PATH is rejected.
      if (std::optional<std::string> path = Below(root, w.Uri)) w.WizardPath = WithSlash(*path);
      w.Debug = LowerCase(Attribute(*element, "DEBUG")) == "true";
      const std::string icon = Attribute(*element, "ICON");
      // An ICON made only of digits is an index; more than nine digits give 0, so std::stoi stays
      // in range. "-1" is not all digits and is tried as a file name.
      if (!icon.empty() && std::all_of(icon.begin(), icon.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        w.IconIndex = icon.size() > 9 ? 0 : std::stoi(icon);
      } else if (!icon.empty()) {
        if (std::optional<std::string> file = Below(root, icon)) w.IconFile = *file;
      }
      const std::string script = Attribute(*element, "SCRIPT");
      if (!script.empty()) {
        // The script name is resolved below WizardPath, not below the root.
        if (std::optional<std::string> file = Below(w.WizardPath, script)) w.Code = LoadFileToString(*file);
      }
      // CODE is used when SCRIPT is missing, rejected, unreadable or empty.
      if (w.Code.empty()) {
        if (const TXMLObject* code = element->FindChild("CODE")) w.Code = code->GetText(true);
      }
    }
  }
  return true;
}

void LoadWizardFolder(const std::string& folder, std::vector<TWizardGroup>& groups) {
  std::vector<std::string> files;
  std::error_code ec;
  // A listing error ends the loop quietly; only regular files whose names end in ".xml" (any case)
  // are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".xml" && it->is_regular_file(ec))
      files.push_back(it->path().string());
  }
  // Byte-wise string order gives the name order, and later files' groups follow earlier ones.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) LoadWizardFile(file, groups);
}

const TWizard* FindWizard(const std::vector<TWizardGroup>& groups, const std::string& id) {
  for (const TWizardGroup& group : groups)
    for (const TWizard& w : group.Wizards)
      if (w.ID == id) return &w;
  return nullptr;
}

TWizardAction ParseWizardAction(const std::string& action) {
  const std::string a = LowerCase(action);
  if (a == "reloadaccounts") return TWizardAction::ReloadAccounts;
  if (a == "reloadconfig") return TWizardAction::ReloadConfig;
  if (a == "configchanged") return TWizardAction::ConfigChanged;
  return TWizardAction::None;
}

// Only copies the program and the folders; the step counter and the history are reset by
// BeginStart.
void TWizardSession::Open(const TWizard& wizard) {
  code_ = wizard.Code;
  path_ = wizard.WizardPath;
  root_ = wizard.WizardRoot;
  uri_ = wizard.Uri;
}

TScriptRequest TWizardSession::Request() const {
  TScriptRequest r;
  r.Code = code_;
  r.ScriptPath = path_ + "wizard.tmp";
  // The wizard path without its final "/"; an empty path stays empty.
  r.IncludeFolder = path_.empty() ? std::string() : path_.substr(0, path_.size() - 1);
  r.Variables = sent_;
  for (const char* name : kReadBack) r.ReadBack.emplace_back(name);
  return r;
}

TScriptRequest TWizardSession::BeginStart(const std::string& code) {
  history_.clear();
  step_ = 0;
  code_ = code;
  finished_ = false;
  sent_.clear();
  // With step 0 the history entry is -1, so no history is written.
  TScriptRequest r = BeginNext({});
  return r;
}

TScriptRequest TWizardSession::BeginNext(const TWizardForms& forms) {
  sent_ = {{"wizard_next", "1"},
           {"wizard_previous", "1"},
           {"wizard_cancel", "1"},
           {"wizard_next_label", NextCaption},
           {"wizard_previous_label", BackCaption},
           {"wizard_cancel_label", CancelCaption},
           {"wizard_path", path_},
           {"wizard_root", root_},
           {"wizard_uri", uri_},
           {"wizard_step", std::to_string(step_)}};
  // The values of the page being left go into the history entry of its step
  // (made when missing), each at its place within its form.
  const int entry = step_ - 1;
  // A page that reported step s got counter s+1, so its fields go to entry s; the history grows
  // only when forms are given.
  if (entry >= 0 && !forms.empty() && static_cast<std::size_t>(entry) >= history_.size())
    history_.resize(static_cast<std::size_t>(entry) + 1);
  for (const std::vector<TWizardField>& form : forms) {
    // Each form assigns the whole entry, so after the loop the entry holds the last form's fields,
    // while every form's non-empty values are sent.
    if (entry >= 0) history_[static_cast<std::size_t>(entry)] = std::vector<TWizardField>(form.begin(), form.end());
    for (const TWizardField& field : form)
      if (!field.Value.empty()) sent_.emplace_back(field.Name, field.Value);
  }
  return Request();
}

std::optional<TScriptRequest> TWizardSession::BeginBack() {
  if (step_ <= 1) return std::nullopt;
  // From counter 3 (the page reported 2) this reruns counter 1 and adds history_[1], the values
  // left on the page that reported step 1.
  step_ -= 2;
  TScriptRequest r = BeginNext({});
  if (static_cast<std::size_t>(step_) < history_.size()) {
    for (const TWizardField& field : history_[static_cast<std::size_t>(step_)])
      if (!field.Value.empty()) r.Variables.emplace_back(field.Name, field.Value);
  }
  // The restored values become part of what EndStep falls back on.
  sent_ = r.Variables;
  return r;
}

TWizardPage TWizardSession::EndStep(const TScriptResult& result) {
  TWizardPage page;
  if (result.Ran) page.Html = result.Output;
  // A name the script did not return keeps the value it was sent; a name that was not sent either
  // reads as empty.
  const auto value = [&](const std::string& name) {
    auto it = result.Variables.find(name);
    if (it != result.Variables.end()) return it->second;
    for (const auto& [sentName, sentValue] : sent_)
      if (sentName == name) return sentValue;
    return std::string();
  };
  // A button is enabled only by the exact text "1".
  NextEnabled = value("wizard_next") == "1";
  BackEnabled = value("wizard_previous") == "1";
  CancelEnabled = value("wizard_cancel") == "1";
  NextCaption = value("wizard_next_label");
  BackCaption = value("wizard_previous_label");
  CancelCaption = value("wizard_cancel_label");
  step_ = StepNumber(value("wizard_step"));
  if (step_ == -1) {
    finished_ = true;
    page.FocusNext = true;
  }
  // Reporting -1 leaves the counter at 0 after this increment; finished_ is cleared only by
  // BeginStart.
  ++step_;
  // Only known actions are kept, in call order; arguments are not used.
  for (const auto& [action, argument] : result.Calls) {
    (void)argument;
    const TWizardAction a = ParseWizardAction(action);
    if (a != TWizardAction::None) page.Actions.push_back(a);
  }
  return page;
}

TWizardPage TWizardSession::RunStart(IScriptEngine& engine, const std::string& code) {
  return EndStep(engine.Run(BeginStart(code)));
}

TWizardPage TWizardSession::RunNext(IScriptEngine& engine, const TWizardForms& forms) {
  return EndStep(engine.Run(BeginNext(forms)));
}

std::optional<TWizardPage> TWizardSession::RunBack(IScriptEngine& engine) {
  std::optional<TScriptRequest> request = BeginBack();
  // Back that does nothing runs no script.
  if (!request) return std::nullopt;
  return EndStep(engine.Run(*request));
}
