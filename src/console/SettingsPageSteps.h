#pragma once
// The steps the main window runs on the pages that keep their own server
// files: on a reload each page is told to read its files again at its next
// show (and the page shown now is shown again at once); on Apply the pages
// that store their own changes are asked to write them.
//
// Both lists are fixed in their order when the window is made, one entry per
// page, named after the page's form ("TWebServiceForm"). The subsystem that
// builds a page fills its entry with Set...; an entry nobody filled does
// nothing. A reload step may carry a show action for a content panel: it runs
// right after the step's reset, and only when that panel is the one shown.
//
// Nothing is owned beyond the stored functions. User-interface thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TPageReloadStep {
  std::string page;   // the page's form name
  std::string panel;  // content panel of the show action; empty: none
  std::function<void()> reset;
  std::function<void()> show;
};

struct TPageSaveStep {
  std::string page;
  std::function<void()> save;
};

class TSettingsPageSteps {
 public:
  // Appends entries (the window does this once, in the order they run).
  void AddReload(std::string page, std::string panel = {}, std::function<void()> reset = nullptr,
                 std::function<void()> show = nullptr);
  void AddSave(std::string page, std::function<void()> save = nullptr);

  // Fill an entry of `page`; false when there is none. An empty function
  // leaves that part as it was.
  bool SetReload(std::string_view page, std::function<void()> reset, std::function<void()> show = nullptr);
  bool SetSave(std::string_view page, std::function<void()> save);

  // Every reset in order, each followed by its show when `currentPanel`
  // names the step's panel. A step that throws stops the run (the caller's
  // guard decides what that means).
  void RunReload(std::string_view currentPanel) const;
  void RunSave() const;

  const std::vector<TPageReloadStep>& ReloadSteps() const { return reload_; }
  const std::vector<TPageSaveStep>& SaveSteps() const { return save_; }

 private:
  std::vector<TPageReloadStep> reload_;
  std::vector<TPageSaveStep> save_;
};
