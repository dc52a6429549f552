// Binders of forms, menus and the tray icon.
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <map>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

// A top-level window: an optional menu bar on top of the client area that
// holds the controls. The window's size is the client size plus the menu bar.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(ui::TForm& m) : m_(m) {
    client = new QWidget(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
  }
  QWidget* client;
  QPointer<QWidget> menuBar;
  bool applying = false;

  int MenuHeight() const { return menuBar ? menuBar->sizeHint().height() : 0; }
  void Layout() {
    int mh = MenuHeight();
    if (menuBar) menuBar->setGeometry(0, 0, width(), mh);
    client->setGeometry(0, mh, width(), height() - mh);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Layout();
    if (!applying) m_.BoundsFromUser(m_.Left(), m_.Top(), client->width(), client->height());
  }
  void closeEvent(QCloseEvent* e) override {
    // The model decides; it hides the window when the form closes.
    e->ignore();
    m_.CloseFromUser();
  }
  void keyPressEvent(QKeyEvent* e) override {
    uint16_t vk = VirtualKey(e->key());
    if (vk && m_.DialogKey(vk, Shift(e->modifiers()))) return;
    QWidget::keyPressEvent(e);
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
      Qt::WindowStates s = windowState();
      m_.WindowStateFromUser(s & Qt::WindowMinimized   ? ui::wsMinimized
                             : s & Qt::WindowMaximized ? ui::wsMaximized
                                                       : ui::wsNormal);
    }
  }

 private:
  ui::TForm& m_;
};

class FormBinder : public Binder<ui::IFormBackend> {
 public:
  explicit FormBinder(ui::TForm& c) : Binder(c, new FormWindow(c)), m_(c) {
    Window()->setWindowTitle(Q(m_.Caption()));
    ApplyFlags();
    ShortCuts();
    InitCommon();
  }
  QWidget* Container() const override { return w_ ? Window()->client : nullptr; }
  void Show() override {
    FormWindow* w = Window();
    w->setWindowModality(m_.Modal() ? Qt::ApplicationModal : Qt::NonModal);
    if (!placed_ && m_.Position != ui::poDesigned) {
      QScreen* screen = QGuiApplication::primaryScreen();
      if (screen) {
        QRect r = screen->availableGeometry();
        w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
      }
    }
    placed_ = true;
    ApplyState();
    w->raise();
    w->activateWindow();
    if (ui::TWinControl* a = m_.ActiveControl()) {
      if (QWidget* aw = WidgetOf(*a)) aw->setFocus();
    }
  }
  void Hide() override { Window()->hide(); }
  void BringToFront() override {
    if (Window()->isMinimized()) Window()->showNormal();
    Window()->raise();
    Window()->activateWindow();
  }
  void SetHiddenToTray(bool hidden) override {
    if (hidden) Window()->hide();
    else if (m_.Visible()) Window()->showNormal();
  }
  void SetMenuBar(QWidget* bar) {
    FormWindow* w = Window();
    w->menuBar = bar;
    if (bar) {
      bar->setParent(w);
      bar->show();
    }
    ApplyBounds();
  }

 private:
  FormWindow* Window() const { return static_cast<FormWindow*>(w_.data()); }
  void ApplyBounds() override {
    FormWindow* w = Window();
    w->applying = true;
    w->resize(m_.Width(), m_.Height() + w->MenuHeight());
    w->Layout();
    w->applying = false;
  }
  void ApplyVisible() override {
    if (m_.Visible()) ApplyState();
    else Window()->hide();
  }
  void ApplyState() {
    if (!m_.Visible()) return;
    switch (m_.WindowState()) {
      case ui::wsMinimized: Window()->showMinimized(); break;
      case ui::wsMaximized: Window()->showMaximized(); break;
      default:
        if (m_.HiddenToTray()) break;
        Window()->showNormal();
        break;
    }
  }
  void ApplyFlags() {
    Qt::WindowFlags f = Qt::Window;
    switch (m_.BorderStyle()) {
      case ui::bsDialog:
      case ui::bsSingle: f |= Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint; break;
      case ui::bsToolWindow:
      case ui::bsSizeToolWin: f |= Qt::Tool; break;
      case ui::bsNone: f |= Qt::FramelessWindowHint; break;
      default: break;
    }
    if (m_.FormStyle == ui::fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
    Window()->setWindowFlags(f);
  }
  // One window shortcut per shortcut of the form's menu and actions.
  void ShortCuts() {
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    for (ui::TShortCut sc : m_.ShortCuts()) {
      QKeySequence seq = KeySequence(sc);
      if (seq.isEmpty()) continue;
      bool seen = false;
      for (QShortcut* s : shortcuts_) seen |= s->key() == seq;
      if (seen) continue;
      auto* s = new QShortcut(seq, Window());
      s->setContext(Qt::WindowShortcut);
      QObject::connect(s, &QShortcut::activated, Window(), [this, sc] { m_.IsShortCut(sc); });
      shortcuts_.push_back(s);
    }
  }
  void Update(ui::TProp p) override {
    switch (p) {
      case ui::TProp::Text: Window()->setWindowTitle(Q(m_.Caption())); break;
      case ui::TProp::ShortCuts: ShortCuts(); break;
      case ui::TProp::WindowState: ApplyState(); break;
      case ui::TProp::BorderStyle: ApplyFlags(); break;
      case ui::TProp::Menu:
        if (!m_.Menu() || !m_.Menu()->Backend()) SetMenuBar(nullptr);
        ShortCuts();
        break;
      default: break;
    }
  }
  ui::TForm& m_;
  std::vector<QShortcut*> shortcuts_;
  bool placed_ = false;
};

// Shows a menu item's state on its action. Shortcuts show as text only: the
// form's window shortcuts run them, so that they work with the menu closed.
void ShowMenuItem(QAction* a, ui::TMenuItem* sub, const ui::TImageList* images) {
  if (sub->IsLine()) {
    a->setVisible(sub->Visible());
    return;
  }
  std::string text = sub->Caption();
  if (sub->ShortCut() != ui::scNone) text += "\t" + ui::ShortCutToText(sub->ShortCut());
  a->setText(Q(text));
  a->setEnabled(sub->Enabled());
  a->setVisible(sub->Visible());
  a->setCheckable(sub->Checked() || sub->AutoCheck || sub->RadioItem);
  a->setChecked(sub->Checked());
  QPixmap p = ImageOf(images, sub->ImageIndex());
  a->setIcon(p.isNull() ? QIcon() : QIcon(p));
}

// Fills a Qt menu from a menu item's sub-items.
void FillMenu(QWidget* menu, ui::TMenuItem* item, const ui::TImageList* images,
              std::map<ui::TMenuItem*, QAction*>& actions) {
  for (int i = 0; i < item->Count(); ++i) {
    ui::TMenuItem* sub = item->Items(i);
    QAction* a;
    if (sub->IsLine()) {
      a = new QAction(menu);
      a->setSeparator(true);
    } else if (sub->Count() > 0) {
      auto* child = new QMenu(Q(sub->Caption()), menu);
      FillMenu(child, sub, images, actions);
      a = child->menuAction();
    } else {
      a = new QAction(menu);
      QObject::connect(a, &QAction::triggered, menu, [sub] { sub->Click(); });
    }
    menu->addAction(a);
    actions[sub] = a;
  }
  for (int i = 0; i < item->Count(); ++i) ShowMenuItem(actions[item->Items(i)], item->Items(i), images);
}

class MainMenuBinder : public ui::IMenuBackend {
 public:
  explicit MainMenuBinder(ui::TMainMenu& m) : m_(m) { Rebuild(); }
  ~MainMenuBinder() override {
    if (bar_) delete bar_.data();
  }
  void Rebuild() override {
    if (bar_) delete bar_.data();
    actions_.clear();
    auto* form = m_.Form() ? dynamic_cast<FormBinder*>(m_.Form()->Backend()) : nullptr;
    if (!form) return;
    bar_ = new QMenuBar;
    FillMenu(bar_, m_.Items(), m_.Images, actions_);
    form->SetMenuBar(bar_);
  }
  // A changed caption, state or image changes the item's action in place:
  // the click of a menu item often changes other items (connecting enables
  // "Disconnect"), and the menu that click runs from must outlive it.
  void ItemChanged(ui::TMenuItem* item) override {
    const auto found = actions_.find(item);
    if (!bar_ || found == actions_.end()) {
      Rebuild();
      return;
    }
    ShowMenuItem(found->second, item, m_.Images);
  }

 private:
  ui::TMainMenu& m_;
  QPointer<QMenuBar> bar_;
  std::map<ui::TMenuItem*, QAction*> actions_;
};

class PopupMenuBinder : public ui::IMenuBackend {
 public:
  explicit PopupMenuBinder(ui::TPopupMenu& m) : m_(m) {}
  void Popup(int x, int y) override {
    QMenu menu;
    std::map<ui::TMenuItem*, QAction*> actions;
    FillMenu(&menu, m_.Items(), m_.Images, actions);
    menu.exec(x < 0 && y < 0 ? QCursor::pos() : QPoint(x, y));
  }

 private:
  ui::TPopupMenu& m_;
};

class TrayBinder : public ui::ITrayBackend {
 public:
  explicit TrayBinder(TAdvancedTrayIcon& m) : m_(m), icon_(new QSystemTrayIcon) {
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(), [this](QSystemTrayIcon::ActivationReason r) {
      switch (r) {
        case QSystemTrayIcon::Trigger: m_.ClickFromUser(); break;
        case QSystemTrayIcon::DoubleClick: m_.DblClickFromUser(); break;
        case QSystemTrayIcon::Context: {
          QPoint p = QCursor::pos();
          m_.RightClickFromUser(p.x(), p.y());
          break;
        }
        default: break;
      }
    });
  }
  bool Supported() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  bool Add() override {
    Update();
    icon_->show();
    return icon_->isVisible();
  }
  void Remove() override { icon_->hide(); }
  void Update() override {
    QPixmap p = Decode(m_.Icon());
    icon_->setIcon(p.isNull() ? QIcon() : QIcon(p));
    icon_->setToolTip(Q(m_.Tip()));
  }

 private:
  TAdvancedTrayIcon& m_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace

void SetFormMenuBar(ui::TForm& form, QWidget* menuBar) {
  if (auto* b = dynamic_cast<FormBinder*>(form.Backend())) b->SetMenuBar(menuBar);
}

std::unique_ptr<ui::IFormBackend> MakeFormBinder(ui::TForm& c) { return std::make_unique<FormBinder>(c); }
std::unique_ptr<ui::IMenuBackend> MakeMainMenuBinder(ui::TMainMenu& m) { return std::make_unique<MainMenuBinder>(m); }
std::unique_ptr<ui::IMenuBackend> MakePopupMenuBinder(ui::TPopupMenu& m) { return std::make_unique<PopupMenuBinder>(m); }
std::unique_ptr<ui::ITrayBackend> MakeTrayIconBinder(TAdvancedTrayIcon& m) { return std::make_unique<TrayBinder>(m); }

}  // namespace uiqt
