#pragma once
// Private to the renderer: the common part of every binder and the
// conversions between the model and Qt.
//
// A binder is the back-end of one control: it makes the widget, reads every
// property from the model at once, pushes later changes into the widget under
// a QSignalBlocker (so that no change comes back as user input) and turns the
// widget's user signals into the model's *FromUser calls. The binder owns its
// widget; a widget already freed with its parent is not freed again.
#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "ui/UI.h"

namespace uiqt {

QString Q(const std::string& s);
std::string S(const QString& s);
// A caption with its "&" accelerator marks removed ("&&" stays one "&").
QString StripAccel(const std::string& s);
QColor Color(ui::TColor c);
// Virtual-key code of a Qt key, 0 when it has none.
uint16_t VirtualKey(int qtKey);
int QtKey(uint16_t vk);
ui::TShiftState Shift(Qt::KeyboardModifiers m);
QKeySequence KeySequence(ui::TShortCut sc);
// The decoded image of a list (cached); a null pixmap when it does not decode.
QPixmap ImageOf(const ui::TImageList* list, int index);
QPixmap Decode(const std::string& encoded);
// Widget-side text of a memo ("\n" breaks) and back ("\r\n").
QString ToWidgetText(const std::string& modelText);
std::string FromWidgetText(const QString& widgetText);
// Positions: model characters (a "\r\n" counts two) against Qt UTF-16 units.
int ToModelPos(const QString& widgetText, int pos);
int ToWidgetPos(const QString& widgetText, int modelPos);

// While a widget hands user input to the model (a click, a chosen menu item),
// the model's handler may free the control, or rebuild the menu, that the
// input came from; Qt still uses the widget when the handler returns. An
// InputScope marks the widget for that time: a binder that goes meanwhile
// hides the widget and leaves its deletion to the event loop (DisposeWidget).
class InputScope {
 public:
  explicit InputScope(QObject* source);
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
  // Whether `o` or anything inside it hands input on now.
  static bool Covers(const QObject* o);
};

// Frees a widget at once, or, while it (or a widget inside it) hands input
// on, hides it, silences it and frees it from the event loop.
void DisposeWidget(QWidget* w);

class QtBinderBase {
 public:
  virtual ~QtBinderBase() = default;
  virtual QWidget* Widget() const = 0;
  // Where child controls' widgets go.
  virtual QWidget* Container() const { return Widget(); }
};

// The widget of a control (nullptr when it has none).
QWidget* WidgetOf(const ui::TControl& c);
QWidget* ContainerOf(const ui::TControl* c);

// Input from a widget to its control: focus, keys, mouse (presses, moves,
// releases, and the drags the model runs), resizes.
class ControlFilter : public QObject {
 public:
  ControlFilter(ui::TControl& c, QWidget* w);
  // Reports the input of one more widget of the control (a view's viewport).
  void Watch(QWidget* w);
  ui::TControl& Control() const { return c_; }
  // The control of the widget, or of the nearest widget around it, that a
  // filter watches; nullptr when none (or its control is going away).
  static ui::TControl* ControlAt(QWidget* w);
  bool ClickOnRelease = false;  // controls without a clicked signal
  bool ReportResize = false;    // geometry that Qt decides
  bool Applying = false;        // the binder is moving the widget itself
  bool Detached = false;        // the control is going away

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // A move of the pointer while a drag of the model runs (the pressed widget
  // keeps the mouse, so its filter follows the pointer for the drag).
  void DragMove(const QPoint& global);
  void SelectRowUnder(QWidget* area, const QPoint& at);
  ui::TControl& c_;
  bool pressed_ = false;   // the left button went down on this control
  QPoint pressedAt_;       // where, on the screen
};

template <class Iface>
class Binder : public Iface, public QtBinderBase {
 public:
  QWidget* Widget() const override { return w_; }

  void Changed(ui::TProp p) override {
    if (!w_) return;
    QSignalBlocker block(w_);
    switch (p) {
      case ui::TProp::Bounds: ApplyBounds(); break;
      case ui::TProp::Visible: ApplyVisible(); break;
      case ui::TProp::Enabled: w_->setEnabled(c_.Enabled()); break;
      case ui::TProp::Hint: w_->setToolTip(Q(c_.Hint())); break;
      case ui::TProp::Font: ApplyFont(); break;
      case ui::TProp::Color: ApplyColor(); break;
      case ui::TProp::ZOrder: ApplyZOrder(); break;
      case ui::TProp::Cursor: ApplyCursor(); break;
      default: Update(p); break;
    }
  }
  void SetFocus() override {
    if (w_ && !w_->hasFocus()) w_->setFocus(Qt::OtherFocusReason);
  }
  void ParentChanged() override {
    if (!w_) return;
    w_->setParent(ContainerOf(c_.Parent()));
    ApplyBounds();
    ApplyVisible();
    ApplyZOrder();
  }
  void Detach() override {
    filter_->Detached = true;
    if (!w_) return;
    w_->blockSignals(true);
    for (QObject* o : w_->findChildren<QObject*>()) o->blockSignals(true);
  }
  ~Binder() override {
    *alive_ = false;
    if (!w_) return;
    filter_->Detached = true;
    DisposeWidget(w_.data());
  }

 protected:
  Binder(ui::TControl& c, QWidget* w) : c_(c), w_(w) {
    w->setParent(ContainerOf(c.Parent()));
    filter_ = new ControlFilter(c, w);
    filter_->Watch(w);
  }
  // Reads every common property; kinds call it at the end of their constructor.
  void InitCommon() {
    QSignalBlocker block(w_);
    w_->setEnabled(c_.Enabled());
    w_->setToolTip(Q(c_.Hint()));
    ApplyFont();
    ApplyColor();
    ApplyCursor();
    ApplyBounds();
    ApplyVisible();
    ApplyZOrder();
  }
  virtual void Update(ui::TProp) {}
  // Runs a model input call (a *FromUser, Click) under an InputScope of the
  // widget; false when the handler freed this binder meanwhile, so the
  // caller must not touch its members any more.
  template <class F>
  bool Input(F&& call) {
    std::shared_ptr<bool> alive = alive_;
    InputScope scope(w_.data());
    call();
    return *alive;
  }
  virtual void ApplyBounds() {
    filter_->Applying = true;
    w_->setGeometry(c_.Left(), c_.Top(), c_.Width(), c_.Height());
    filter_->Applying = false;
  }
  virtual void ApplyVisible() { w_->setVisible(c_.Visible()); }
  void ApplyFont() {
    const ui::TFont& f = c_.Font();
    QFont font = w_->parentWidget() ? w_->parentWidget()->font() : w_->font();
    if (!f.Name.empty()) font.setFamily(Q(f.Name));
    if (f.Size > 0) font.setPointSize(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    w_->setFont(font);
    if (f.Color != ui::clDefault) {
      QPalette pal = w_->palette();
      pal.setColor(QPalette::WindowText, Color(f.Color));
      pal.setColor(QPalette::Text, Color(f.Color));
      w_->setPalette(pal);
    }
  }
  void ApplyColor() {
    if (c_.Color() == ui::clDefault) return;
    QPalette pal = w_->palette();
    pal.setColor(QPalette::Window, Color(c_.Color()));
    pal.setColor(QPalette::Base, Color(c_.Color()));
    w_->setPalette(pal);
    w_->setAutoFillBackground(true);
  }
  void ApplyCursor() {
    switch (c_.Cursor()) {
      case ui::crHandPoint: w_->setCursor(Qt::PointingHandCursor); break;
      case ui::crSizeWE: w_->setCursor(Qt::SplitHCursor); break;
      case ui::crSizeNS: w_->setCursor(Qt::SplitVCursor); break;
      case ui::crHourGlass: w_->setCursor(Qt::WaitCursor); break;
      case ui::crIBeam: w_->setCursor(Qt::IBeamCursor); break;
      case ui::crDrag: w_->setCursor(Qt::DragMoveCursor); break;
      case ui::crNoDrop: w_->setCursor(Qt::ForbiddenCursor); break;
      default: w_->unsetCursor(); break;
    }
  }
  void ApplyZOrder() {
    // Stack the siblings in the model's order, back to front.
    ui::TWinControl* p = c_.Parent();
    if (!p) return;
    for (int i = 0; i < p->ControlCount(); ++i) {
      if (QWidget* sw = WidgetOf(*p->Controls(i))) sw->raise();
    }
  }

  ui::TControl& c_;
  QPointer<QWidget> w_;
  ControlFilter* filter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The binder makers of the registry (one per kind).
std::unique_ptr<ui::IControlBackend> MakeLabelBinder(ui::TLabel&);
std::unique_ptr<ui::IControlBackend> MakeButtonBinder(ui::TButton&);
std::unique_ptr<ui::IControlBackend> MakeSpeedButtonBinder(ui::TSpeedButton&);
std::unique_ptr<ui::IControlBackend> MakeCheckBoxBinder(ui::TCheckBox&);
std::unique_ptr<ui::IControlBackend> MakeRadioButtonBinder(ui::TRadioButton&);
std::unique_ptr<ui::IControlBackend> MakeEditBinder(ui::TEdit&);
std::unique_ptr<ui::IControlBackend> MakeMemoBinder(ui::TMemo&);
std::unique_ptr<ui::IControlBackend> MakeRichEditBinder(ui::TRichEdit&);
std::unique_ptr<ui::IControlBackend> MakeWebBrowserBinder(ui::TWebBrowser&);
std::unique_ptr<ui::IControlBackend> MakeComboBoxBinder(ui::TComboBox&);
std::unique_ptr<ui::IControlBackend> MakeListBoxBinder(ui::TListBox&);
std::unique_ptr<ui::IControlBackend> MakeGroupBoxBinder(ui::TGroupBox&);
std::unique_ptr<ui::IControlBackend> MakePanelBinder(ui::TPanel&);
std::unique_ptr<ui::IControlBackend> MakeCollapsiblePanelBinder(ui::TCollapsiblePanel&);
std::unique_ptr<ui::IControlBackend> MakeSplitterBinder(ui::TSplitter&);
std::unique_ptr<ui::IControlBackend> MakeDynPanelBinder(ui::TDynPanel&);
std::unique_ptr<ui::IControlBackend> MakeAdvancedDividerBinder(ui::TAdvancedDivider&);
std::unique_ptr<ui::IControlBackend> MakePageControlBinder(ui::TPageControl&);
std::unique_ptr<ui::IControlBackend> MakeTabSheetBinder(ui::TTabSheet&);
std::unique_ptr<ui::IControlBackend> MakeStatusBarBinder(ui::TStatusBar&);
std::unique_ptr<ui::IControlBackend> MakeImageBinder(ui::TImage&);
std::unique_ptr<ui::IControlBackend> MakeHeaderControlBinder(ui::THeaderControl&);
std::unique_ptr<ui::IControlBackend> MakeMonthCalendarBinder(ui::TMonthCalendar&);
std::unique_ptr<ui::IControlBackend> MakeChartBinder(ui::TChart&);
std::unique_ptr<ui::IListViewBackend> MakeListViewBinder(ui::TListView&);
std::unique_ptr<ui::ITreeViewBackend> MakeTreeViewBinder(ui::TTreeView&);
std::unique_ptr<ui::IFormBackend> MakeFormBinder(ui::TForm&);
std::unique_ptr<ui::IMenuBackend> MakeMainMenuBinder(ui::TMainMenu&);
std::unique_ptr<ui::IMenuBackend> MakePopupMenuBinder(ui::TPopupMenu&);
std::unique_ptr<ui::ITrayBackend> MakeTrayIconBinder(TAdvancedTrayIcon&);

// The form binder's hook for its main menu bar.
void SetFormMenuBar(ui::TForm& form, QWidget* menuBar);

}  // namespace uiqt
