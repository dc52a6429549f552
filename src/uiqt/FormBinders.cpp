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
#include <QTimer>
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
    for (QShortcut* s : shortcuts_) {
      // A shortcut whose own command changed the shortcuts goes from the event loop.
      if (InputScope::Covers(s)) {
        s->setEnabled(false);
        s->deleteLater();
      } else {
        delete s;
      }
    }
    shortcuts_.clear();
    for (ui::TShortCut sc : m_.ShortCuts()) {
      QKeySequence seq = KeySequence(sc);
      if (seq.isEmpty()) continue;
      bool seen = false;
      for (QShortcut* s : shortcuts_) seen |= s->key() == seq;
      if (seen) continue;
      auto* s = new QShortcut(seq, Window());
      s->setContext(Qt::WindowShortcut);
      QObject::connect(s, &QShortcut::activated, Window(), [this, s, sc] {
        InputScope scope(s);
        m_.IsShortCut(sc);
      });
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

// What a menu item shows on its action: caption (with the shortcut as text:
// the form's window shortcuts run them, so that they work with the menu
// closed), enabled, visible, check mark and image.
void ApplyMenuItem(QAction* a, const ui::TMenuItem* item, const ui::TImageList* images) {
  a->setVisible(item->Visible());
  if (item->IsLine()) return;
  std::string text = item->Caption();
  if (item->ShortCut() != ui::scNone) text += "\t" + ui::ShortCutToText(item->ShortCut());
  a->setText(Q(text));
  a->setEnabled(item->Enabled());
  a->setCheckable(item->Checked() || item->AutoCheck || item->RadioItem);
  a->setChecked(item->Checked());
  QPixmap p = ImageOf(images, item->ImageIndex());
  a->setIcon(p.isNull() ? QIcon() : QIcon(p));
}

// Whether the item still hangs under `root`: a handler may delete items of a
// menu that is open, and its actions then must not run them.
bool InMenuTree(const ui::TMenuItem* root, const ui::TMenuItem* item) {
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i) == item || InMenuTree(root->Items(i), item)) return true;
  return false;
}

// Runs a chosen item while its menu hands the input on (InputScope), so that
// what the handler frees or rebuilds waits for the event loop.
void RunMenuItem(QObject* source, const ui::TMenu& menu, ui::TMenuItem* item) {
  if (!InMenuTree(menu.Items(), item)) return;
  InputScope scope(source);
  item->Click();
}

// Fills a Qt menu from a menu item's sub-items and notes each item's action.
void FillMenu(QWidget* menu, ui::TMenuItem* item, const ui::TMenu& owner, std::map<ui::TMenuItem*, QPointer<QAction>>& actions) {
  for (int i = 0; i < item->Count(); ++i) {
    ui::TMenuItem* sub = item->Items(i);
    QAction* a;
    if (sub->IsLine()) {
      a = new QAction(menu);
      a->setSeparator(true);
    } else if (sub->Count() > 0) {
      auto* child = new QMenu(Q(sub->Caption()), menu);
      FillMenu(child, sub, owner, actions);
      a = child->menuAction();
    } else {
      a = new QAction(menu);
      const ui::TMenu* m = &owner;
      QObject::connect(a, &QAction::triggered, menu, [menu, m, sub] { RunMenuItem(menu, *m, sub); });
    }
    menu->addAction(a);
    actions[sub] = a;
    ApplyMenuItem(a, sub, owner.Images);
  }
}

// The menu bar of a form. A change of an item's look (caption, enabled,
// visible, check mark, image, shortcut) goes to its action in place; a change
// of the menu's structure builds the bar anew, but never while a menu of the
// bar is open or hands a chosen item on: that rebuild waits for the event
// loop, since Qt still uses the open menu and the chosen action after the
// item's handler returns.
class MainMenuBinder : public ui::IMenuBackend {
 public:
  explicit MainMenuBinder(ui::TMainMenu& m) : m_(m) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { RebuildWhenIdle(); });
    Build();
  }
  ~MainMenuBinder() override {
    if (bar_) DisposeWidget(bar_.data());
  }
  void Rebuild() override {
    if (Busy()) {
      pending_ = true;
      if (!timer_.isActive()) timer_.start(0);
      return;
    }
    Build();
  }
  void ItemChanged(ui::TMenuItem* item) override {
    auto it = actions_.find(item);
    if (it == actions_.end() || !it->second || it->second->isSeparator() != item->IsLine()) {
      Rebuild();
      return;
    }
    ApplyMenuItem(it->second, item, m_.Images);
  }

 private:
  // A menu of the bar is open, or the bar or one of its menus hands input on.
  bool Busy() const {
    if (!bar_) return false;
    if (InputScope::Covers(bar_)) return true;
    for (QMenu* menu : bar_->findChildren<QMenu*>())
      if (menu->isVisible()) return true;
    return false;
  }
  void RebuildWhenIdle() {
    if (!pending_) return;
    if (Busy()) {
      timer_.start(50);  // a menu is still open (or a modal loop runs inside a handler)
      return;
    }
    Build();
  }
  void Build() {
    pending_ = false;
    timer_.stop();
    if (bar_) DisposeWidget(bar_.data());
    actions_.clear();
    auto* form = m_.Form() ? dynamic_cast<FormBinder*>(m_.Form()->Backend()) : nullptr;
    if (!form) return;
    bar_ = new QMenuBar;
    FillMenu(bar_, m_.Items(), m_, actions_);
    form->SetMenuBar(bar_);
  }
  ui::TMainMenu& m_;
  QPointer<QMenuBar> bar_;
  std::map<ui::TMenuItem*, QPointer<QAction>> actions_;
  QTimer timer_;
  bool pending_ = false;
};

// A pop-up menu is built for each showing. When the menu component goes
// while its menu is open (its owner freed meanwhile), the open menu closes
// and runs nothing more.
class PopupMenuBinder : public ui::IMenuBackend {
 public:
  explicit PopupMenuBinder(ui::TPopupMenu& m) : m_(m) {}
  ~PopupMenuBinder() override {
    *alive_ = false;
    if (open_) {
      for (QAction* a : open_->findChildren<QAction*>()) QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
      open_->close();
    }
  }
  void Popup(int x, int y) override {
    QMenu menu;
    std::map<ui::TMenuItem*, QPointer<QAction>> actions;
    FillMenu(&menu, m_.Items(), m_, actions);
    open_ = &menu;
    std::shared_ptr<bool> alive = alive_;
    menu.exec(x < 0 && y < 0 ? QCursor::pos() : QPoint(x, y));
    if (*alive) open_ = nullptr;
  }

 private:
  ui::TPopupMenu& m_;
  QPointer<QMenu> open_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
