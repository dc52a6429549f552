#pragma once
// TConsoleToolbar: the main window's custom toolbar, built into
// CustomToolbarPanel from the toolbar text kept with the console preferences
// (console/ToolbarItems.h). Every line gives one 24 by 24 flat button (its
// caption as the hint), a DIVIDER line an etched divider; the controls show
// in the order of the lines. A button's Tag is the index of its item here.
//
// A click, by the item's type: PANEL shows the panel of that name, URL the
// web page, LIST focuses the navigation node of that ID (when there is one)
// and shows the children of the node that is current, FUNCTION runs the
// navigation command; any other type does nothing.
//
// Customize (Options > "Customize toolbar..." or the toolbar's "Customize..."):
// the TCustomizeToolbarForm dialog on a copy of the text; OK stores the
// dialog's text and rebuilds the toolbar, Cancel changes nothing.
//
// User-interface thread only; the window owns this object.
#include <string>
#include <vector>

#include "console/ShellServices.h"
#include "console/ToolbarItems.h"

class TConfigForm;

namespace ui {
class TComponent;
class TImageList;
}  // namespace ui

// Fills the main window's ImageList with the pictures the toolbar's FUNCTION
// lines name by index (0 to 43), drawn from the navigation icons.
void AddToolbarImages(ui::TImageList& list);

class TConsoleToolbar : public IToolbar {
 public:
  explicit TConsoleToolbar(TConfigForm& form) : form_(form) {}

  // The registered text DefaultToolbar.
  std::string DefaultToolbarItems() const override;
  void BuildToolbar() override;

  // The item behind a button (its Tag); nullptr for none.
  const TToolbarItem* ItemOf(const ui::TComponent* button) const;
  void ToolBarClick(ui::TComponent* Sender);
  void CustomizeToolbarItemClick();

 private:
  TConfigForm& form_;
  std::vector<TToolbarItem> items_;
};
