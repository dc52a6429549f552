#pragma once
// The seam between the form model and a widget toolkit.
//
// The model owns every property. A toolkit creates one back-end object per
// control through an IWidgetFactory when the control needs a widget (its form
// is shown, or it is placed on a parent that has one). The back-end reads every
// property from its control when it is made, and afterwards is told which
// property changed (Changed) and reads the new value from the model. User
// input goes the other way: the back-end calls the model's input entry points
// (the *FromUser methods and Click()), which store the value and fire the
// model's events.
//
// Every interface has safe do-nothing defaults, so a kind can be finished a
// piece at a time; NullWidgetFactory makes such do-nothing back-ends and runs
// every model test without a display. A toolkit's factory must implement
// every Create function: a missing kind is a compile error.
#include <memory>

class TAdvancedTrayIcon;

namespace ui {

class TMenuItem;
class TTreeNode;

// What changed; the back-end reads the value from its control.
enum class TProp {
  Bounds, Visible, Enabled, Text, Hint, Font, Color, ZOrder,
  Items,          // item list of a list/combo/check list box, sections, panels
  ItemIndex,      // selection of a single-choice control
  Selection,      // multi-selection state, text selection of an edit
  Checked,        // check box state, the check marks of a check list box
  ItemEnabled,    // per-row enabled flags of a check list box
  ReadOnly, PasswordChar, MaxLength, WordWrap, Alignment,
  Default,        // default-button look
  Glyph,          // image of a button, picture of an image
  Images,         // image list of the control
  Columns,        // list view columns
  SortIndicator,  // list view sort column and direction
  ActivePage, TabVisible, Expanded, Style, Date, Down, Flat,
  Menu,           // the form's main menu was set or replaced
  ShortCuts,      // the form's menu or action shortcuts changed
  WindowState, BorderStyle, Cursor,
  TextRuns,       // the coloured runs of a rich text box
};

class IControlBackend {
 public:
  virtual ~IControlBackend() = default;
  virtual void Changed(TProp) {}
  virtual void SetFocus() {}
  // The control was moved to another parent that has a back-end.
  virtual void ParentChanged() {}
  // The control is going away: report no more input (widgets still exist).
  virtual void Detach() {}
};

class IListViewBackend : public IControlBackend {
 public:
  virtual void ItemsReset() {}  // every item may have changed
  virtual void ItemChanged(int) {}
  virtual void ItemInserted(int) {}
  virtual void ItemDeleted(int) {}
  virtual void MakeVisible(int) {}
};

class ITreeViewBackend : public IControlBackend {
 public:
  virtual void NodesReset() {}
  virtual void NodeInserted(TTreeNode*) {}
  virtual void NodeDeleting(TTreeNode*) {}
  virtual void NodeChanged(TTreeNode*) {}
  virtual void MakeVisible(TTreeNode*) {}
  // The node drawn at the point (client coordinates); nullptr when none.
  virtual TTreeNode* NodeAt(int x, int y) const {
    (void)x, (void)y;
    return nullptr;
  }
};

class IFormBackend : public IControlBackend {
 public:
  virtual void Show() {}
  virtual void Hide() {}
  virtual void BringToFront() {}
  // Hides the window from the task bar while the program sits in the tray.
  virtual void SetHiddenToTray(bool) {}
};

class IMenuBackend {
 public:
  virtual ~IMenuBackend() = default;
  virtual void Rebuild() {}
  virtual void ItemChanged(TMenuItem*) {}
  virtual void Popup(int x, int y) { (void)x, (void)y; }
};

class ITrayBackend {
 public:
  virtual ~ITrayBackend() = default;
  virtual bool Supported() const { return true; }
  // Shows the icon; false when the system refuses it.
  virtual bool Add() { return true; }
  virtual void Remove() {}
  virtual void Update() {}  // icon or tip changed while shown
};

// Every control kind with the back-end interface its factory function makes.
#define UI_CONTROL_KINDS(X)                                                              \
  X(Label, IControlBackend) X(Button, IControlBackend) X(SpeedButton, IControlBackend)   \
  X(CheckBox, IControlBackend) X(RadioButton, IControlBackend) X(Edit, IControlBackend)  \
  X(Memo, IControlBackend) X(RichEdit, IControlBackend)                                 \
  X(ComboBox, IControlBackend) X(ListBox, IControlBackend)                               \
  X(CheckListBox, IControlBackend) X(GroupBox, IControlBackend) X(Panel, IControlBackend) \
  X(CollapsiblePanel, IControlBackend) X(Splitter, IControlBackend)                      \
  X(DynPanel, IControlBackend) X(AdvancedDivider, IControlBackend)                       \
  X(PageControl, IControlBackend) X(TabSheet, IControlBackend)                           \
  X(StatusBar, IControlBackend) X(Image, IControlBackend)                                \
  X(HeaderControl, IControlBackend) X(MonthCalendar, IControlBackend)                    \
  X(WebBrowser, IControlBackend) X(Chart, IControlBackend)                               \
  X(ListView, IListViewBackend) X(TreeView, ITreeViewBackend) X(Form, IFormBackend)

#define UI_DECLARE_KIND(Kind, Iface) class T##Kind;
UI_CONTROL_KINDS(UI_DECLARE_KIND)
#undef UI_DECLARE_KIND
class TMainMenu;
class TPopupMenu;

class IWidgetFactory {
 public:
  virtual ~IWidgetFactory() = default;
#define UI_FACTORY_FN(Kind, Iface) virtual std::unique_ptr<Iface> Create##Kind(T##Kind&) = 0;
  UI_CONTROL_KINDS(UI_FACTORY_FN)
#undef UI_FACTORY_FN
  virtual std::unique_ptr<IMenuBackend> CreateMainMenu(TMainMenu&) = 0;
  virtual std::unique_ptr<IMenuBackend> CreatePopupMenu(TPopupMenu&) = 0;
  virtual std::unique_ptr<ITrayBackend> CreateTrayIcon(::TAdvancedTrayIcon&) = 0;
};

// Renders nothing; every back-end is a do-nothing default.
class NullWidgetFactory : public IWidgetFactory {
 public:
#define UI_NULL_FN(Kind, Iface) \
  std::unique_ptr<Iface> Create##Kind(T##Kind&) override { return std::make_unique<Iface>(); }
  UI_CONTROL_KINDS(UI_NULL_FN)
#undef UI_NULL_FN
  std::unique_ptr<IMenuBackend> CreateMainMenu(TMainMenu&) override { return std::make_unique<IMenuBackend>(); }
  std::unique_ptr<IMenuBackend> CreatePopupMenu(TPopupMenu&) override { return std::make_unique<IMenuBackend>(); }
  std::unique_ptr<ITrayBackend> CreateTrayIcon(::TAdvancedTrayIcon&) override {
    return std::make_unique<ITrayBackend>();
  }
};

}  // namespace ui
