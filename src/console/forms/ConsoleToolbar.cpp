#include "console/forms/ConsoleToolbar.h"

#include "console/MessageTexts.h"
#include "console/NavigationImages.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/CustomizeToolbarForm.h"
#include "ui/components/DynPanel.h"

using namespace ui;

namespace {

// The picture of each ImageList index the default toolbar, the accounts
// tree and the pages' rows use; every other index shows a plain page.
struct TToolbarImage {
  int Index;
  TNavigationImage Picture;
};
constexpr TToolbarImage kToolbarImages[] = {
    {0, niGlobe},     // new domain, a domain
    {1, niAccounts},  // the users of a domain
    {2, niAccounts},  // new user
    {3, niClock},     // new notification
    {4, niGear},      // new executable
    {5, niServer},    // new static route
    {6, niMail},      // new mailing list
    {7, niServer},    // new remote account
    {8, niGlobe},     // the primary domain
    {9, niLock},      // an administrator
    {10, niLock},     // a domain administrator
    {12, niList},     // new list server
    {13, niList},     // new catalog
    {14, niFolder},   // a public folder
    {15, niLock},     // an access control entry
    {39, niMail},     // a queued message
    {40, niClock},    // a scheduled task
    {41, niServer},   // a watched remote server
    {42, niList},     // a pattern group
    {43, niAccounts}, // new group
    {44, niShield},   // a challenge of unknown state
    {45, niChat},     // a SIP gateway, an instant messaging host
};
constexpr int kToolbarImageCount = 46;

}  // namespace

void AddToolbarImages(TImageList& list) {
  for (int i = 0; i < kToolbarImageCount; ++i) {
    TNavigationImage picture = niPage;
    for (const TToolbarImage& image : kToolbarImages)
      if (image.Index == i) picture = image.Picture;
    list.Add(NavigationImageXPM(picture, 1));
  }
}

std::string TConsoleToolbar::DefaultToolbarItems() const { return MessageTexts::DefaultToolbar; }

void TConsoleToolbar::BuildToolbar() {
  TPanel* panel = form_.CustomToolbarPanel;
  while (panel->ControlCount() > 0) panel->Controls(panel->ControlCount() - 1)->Free();
  items_ = ParseToolbarItems(form_.Prefs.ToolbarItems);
  // From the last line to the first: each control, put at the left edge,
  // pushes the earlier ones to the right, so they show in the text's order.
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
    const TToolbarItem& item = items_[static_cast<std::size_t>(i)];
    TControl* control = nullptr;
    if (item.Type == "DIVIDER") {
      control = form_.Make<TAdvancedDivider>("", panel);
      control->SetBounds(0, 0, 8, 24);
    } else {
      auto* button = form_.Make<TSpeedButton>("", panel);
      button->SetBounds(0, 0, 24, 24);
      button->SetFlat(true);
      button->SetImage(item.MenuImages ? form_.SmallImageList : form_.ImageList, item.ImageIndex);
      button->SetHint(item.Caption);
      button->OnClick = [this](TComponent* sender) { ToolBarClick(sender); };
      control = button;
    }
    control->Tag = i;
    control->SetAlign(alLeft);
  }
}

const TToolbarItem* TConsoleToolbar::ItemOf(const TComponent* button) const {
  if (!button || button->Tag < 0 || button->Tag >= static_cast<int>(items_.size())) return nullptr;
  return &items_[static_cast<std::size_t>(button->Tag)];
}

void TConsoleToolbar::ToolBarClick(TComponent* Sender) {
  const TToolbarItem* found = ItemOf(Sender);
  if (!found) return;
  // The handlers below may rebuild the toolbar: work on a copy.
  const TToolbarItem item = *found;
  if (item.Type == "PANEL") {
    form_.ShowPanel(item.Value, nullptr, true);
  } else if (item.Type == "URL") {
    form_.ShowUrlPanel(item.Value);
  } else if (item.Type == "LIST") {
    if (TTreeNode* node = form_.FindNodeById(item.Value)) form_.SetCurrentNode(node);
    form_.ShowChildrenList();
  } else if (item.Type == "FUNCTION") {
    form_.RunNodeFunction(item.Value);
  }
}

void TConsoleToolbar::CustomizeToolbarItemClick() {
  TCustomizeToolbarForm* dialog = CustomizeToolbarForm();
  if (!dialog) dialog = Application().CreateForm<TCustomizeToolbarForm>();
  dialog->ToolbarText = form_.Prefs.ToolbarItems;
  if (dialog->ShowModal() != mrOk) return;
  form_.Prefs.ToolbarItems = dialog->ToolbarText;
  BuildToolbar();
}
