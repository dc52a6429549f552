// The one map from control kinds to their binders. Every Create function of
// the factory interface is pure: a kind without its line here does not compile.
#include "uiqt/QtBinder.h"
#include "uiqt/QtRegistry.h"

namespace uiqt {
namespace {

// The Qt implementation of IWidgetFactory. Each Create call forwards to the Make function of its
// binder and gives the new backend to the caller, who owns it through the returned unique_ptr. The
// binders keep a reference to the control they are made for, so a backend must not outlive its
// control.
class QtWidgetFactory final : public ui::IWidgetFactory {
 public:
  // Labels, buttons and the other plain controls all return the generic IControlBackend interface.
  std::unique_ptr<ui::IControlBackend> CreateLabel(ui::TLabel& c) override { return MakeLabelBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateButton(ui::TButton& c) override { return MakeButtonBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateSpeedButton(ui::TSpeedButton& c) override {
    return MakeSpeedButtonBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateCheckBox(ui::TCheckBox& c) override { return MakeCheckBoxBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateRadioButton(ui::TRadioButton& c) override {
    return MakeRadioButtonBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateEdit(ui::TEdit& c) override { return MakeEditBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateMemo(ui::TMemo& c) override { return MakeMemoBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateRichEdit(ui::TRichEdit& c) override { return MakeRichEditBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateComboBox(ui::TComboBox& c) override { return MakeComboBoxBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateListBox(ui::TListBox& c) override { return MakeListBoxBinder(c); }
  // Check list boxes share the list box binder, which finds their check part with a dynamic_cast
  // on the control and enables check handling only then.
  std::unique_ptr<ui::IControlBackend> CreateCheckListBox(ui::TCheckListBox& c) override {
    return MakeListBoxBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateGroupBox(ui::TGroupBox& c) override { return MakeGroupBoxBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreatePanel(ui::TPanel& c) override { return MakePanelBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateCollapsiblePanel(ui::TCollapsiblePanel& c) override {
    return MakeCollapsiblePanelBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateSplitter(ui::TSplitter& c) override { return MakeSplitterBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateDynPanel(ui::TDynPanel& c) override { return MakeDynPanelBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateAdvancedDivider(ui::TAdvancedDivider& c) override {
    return MakeAdvancedDividerBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreatePageControl(ui::TPageControl& c) override {
    return MakePageControlBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateTabSheet(ui::TTabSheet& c) override { return MakeTabSheetBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateStatusBar(ui::TStatusBar& c) override { return MakeStatusBarBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateImage(ui::TImage& c) override { return MakeImageBinder(c); }
  std::unique_ptr<ui::IControlBackend> CreateHeaderControl(ui::THeaderControl& c) override {
    return MakeHeaderControlBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateMonthCalendar(ui::TMonthCalendar& c) override {
    return MakeMonthCalendarBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateWebBrowser(ui::TWebBrowser& c) override {
    return MakeWebBrowserBinder(c);
  }
  std::unique_ptr<ui::IControlBackend> CreateChart(ui::TChart& c) override { return MakeChartBinder(c); }
  // List views, tree views, forms, menus and the tray icon return their own backend interfaces,
  // which carry calls specific to those kinds beyond IControlBackend.
  std::unique_ptr<ui::IListViewBackend> CreateListView(ui::TListView& c) override { return MakeListViewBinder(c); }
  std::unique_ptr<ui::ITreeViewBackend> CreateTreeView(ui::TTreeView& c) override { return MakeTreeViewBinder(c); }
  std::unique_ptr<ui::IFormBackend> CreateForm(ui::TForm& c) override { return MakeFormBinder(c); }
  std::unique_ptr<ui::IMenuBackend> CreateMainMenu(ui::TMainMenu& m) override { return MakeMainMenuBinder(m); }
  std::unique_ptr<ui::IMenuBackend> CreatePopupMenu(ui::TPopupMenu& m) override { return MakePopupMenuBinder(m); }
  std::unique_ptr<ui::ITrayBackend> CreateTrayIcon(TAdvancedTrayIcon& t) override { return MakeTrayIconBinder(t); }
};

}  // namespace

// Each call builds a new factory that holds no state; the renderer creates one in its Impl and
// keeps it for its whole lifetime.
std::unique_ptr<ui::IWidgetFactory> MakeWidgetFactory() { return std::make_unique<QtWidgetFactory>(); }

}  // namespace uiqt
