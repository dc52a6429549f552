// Real dialogs, event loops, timers, cursor, shell and help for the renderer.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <map>

#include "uiqt/QtBinder.h"
#include "uiqt/QtRegistry.h"
#include "uiqt/QtRenderer.h"

namespace uiqt {
namespace {

// Picks the parent for a dialog: the first owner in the chain that is a control whose form has a
// visible window. If there is none, it uses the application's active window, which may be null.
QWidget* OwnerWidget(ui::TComponent* owner) {
  for (ui::TComponent* c = owner; c; c = c->Owner()) {
    if (auto* ctl = dynamic_cast<ui::TControl*>(c)) {
      if (ui::TForm* f = ctl->ParentForm()) {
        if (QWidget* w = WidgetOf(*f); w && w->isVisible()) return w;
      }
    }
  }
  QWidget* active = QApplication::activeWindow();
  return active;
}

// "Text files|*.txt;*.log|All files (*.*)|*.*" as Qt writes it.
QString QtFilter(const std::string& filter) {
  // Splits the filter into description and pattern pairs, and drops a trailing description that
  // has no pattern. Semicolons become spaces, and a description without a '(' gets its patterns
  // appended. "Text files|*.txt;*.log" becomes "Text files (*.txt *.log)", and the pairs are
  // joined with ";;".
  QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << (desc.contains(QLatin1Char('(')) ? desc : desc + QLatin1String(" (") + patterns + QLatin1Char(')'));
  }
  return out.join(QLatin1String(";;"));
}

// Where a file dialog opens: a dialog that names no folder starts in the
// home folder, never in the program's working folder.
QString StartPath(const ui::TFileDialogRequest& r) {
  // An absolute FileName is used as given and a relative one is joined to the folder; an empty
  // InitialDir with FileName "a.txt" gives the home folder plus "a.txt".
  const QString folder = r.InitialDir.empty() ? QDir::homePath() : Q(r.InitialDir);
  if (r.FileName.empty()) return folder;
  if (QFileInfo(Q(r.FileName)).isAbsolute()) return Q(r.FileName);
  return QDir(folder).filePath(Q(r.FileName));
}

// A modeless Find window tied to a TFindDialog: it starts from the dialog's text and options,
// writes both back and calls Find on each Find Next, and frees itself when closed.
class FindDialogWindow : public QDialog {
 public:
  FindDialogWindow(ui::TFindDialog& d, QWidget* parent) : QDialog(parent), d_(d) {
    setWindowTitle(QStringLiteral("Find"));
    auto* text = new QLineEdit(Q(d.FindText));
    auto* whole = new QCheckBox(QStringLiteral("Match &whole word only"));
    auto* matchCase = new QCheckBox(QStringLiteral("Match &case"));
    auto* direction = new QGroupBox(QStringLiteral("Direction"));
    auto* up = new QRadioButton(QStringLiteral("&Up"));
    auto* down = new QRadioButton(QStringLiteral("&Down"));
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(up);
    dirLayout->addWidget(down);
    whole->setChecked(d.Options & ui::frWholeWord);
    matchCase->setChecked(d.Options & ui::frMatchCase);
    (d.Options & ui::frDown ? down : up)->setChecked(true);
    auto* next = new QPushButton(QStringLiteral("&Find Next"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // Find Next is the default button, so Enter searches.
    next->setDefault(true);
    auto* row = new QHBoxLayout;
    // With its edit as buddy the label shows "&" as the mark of its
    // shortcut, which takes the focus to the edit; without, as an "&".
    auto* what = new QLabel(QStringLiteral("Fi&nd what:"));
    what->setBuddy(text);
    row->addWidget(what);
    row->addWidget(text);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(whole);
    layout->addWidget(matchCase);
    layout->addWidget(direction);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Close, together with WA_DeleteOnClose, destroys the window.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    // Options are rebuilt from the three boxes on every press, so any flag other than frDown,
    // frMatchCase and frWholeWord is cleared.
    connect(next, &QPushButton::clicked, this, [=, this] {
      d_.FindText = S(text->text());
      unsigned o = 0;
      if (down->isChecked()) o |= ui::frDown;
      if (matchCase->isChecked()) o |= ui::frMatchCase;
      if (whole->isChecked()) o |= ui::frWholeWord;
      d_.Options = o;
      d_.Find();
    });
    // Because the window frees itself on close, ShowFind keeps no pointer to it; the TFindDialog
    // behind d_ must outlive it.
    setAttribute(Qt::WA_DeleteOnClose);
  }

 private:
  ui::TFindDialog& d_;
};

class QtDialogs : public ui::IDialogs {
 public:
  explicit QtDialogs(ui::TApplication& app) : app_(app) {}

  // Runs an application-modal box. The model's button flags choose the standard buttons, and
  // DefaultAnswer picks the default if that button is shown. The clicked button maps back to a
  // modal result.
  ui::TModalResult MessageBox(const ui::TMessageBoxRequest& r) override {
    QMessageBox box(OwnerWidget(r.Owner));
    box.setWindowTitle(Q(ui::MessageBoxTitle(app_, r)));
    box.setText(Q(r.Text));
    box.setWindowModality(Qt::ApplicationModal);
    switch (r.Kind) {
      case ui::TMsgKind::Error: box.setIcon(QMessageBox::Critical); break;
      case ui::TMsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
      case ui::TMsgKind::Information: box.setIcon(QMessageBox::Information); break;
      case ui::TMsgKind::Question: box.setIcon(QMessageBox::Question); break;
      default: break;
    }
    struct B {
      ui::TMsgButtons flag;
      QMessageBox::StandardButton qt;
      ui::TModalResult result;
    } const kButtons[] = {{ui::mbYes, QMessageBox::Yes, ui::mrYes},
                          {ui::mbYesToAll, QMessageBox::YesToAll, ui::mrYesToAll},
                          {ui::mbNo, QMessageBox::No, ui::mrNo},
                          {ui::mbOK, QMessageBox::Ok, ui::mrOk},
                          {ui::mbCancel, QMessageBox::Cancel, ui::mrCancel}};
    QMessageBox::StandardButtons buttons;
    for (const B& b : kButtons) {
      if (r.Buttons & b.flag) buttons |= b.qt;
    }
    // If no flag matches, the box shows a lone OK.
    box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
    ui::TModalResult def = ui::DefaultAnswer(r);
    for (const B& b : kButtons) {
      if (b.result == def && (r.Buttons & b.flag)) box.setDefaultButton(b.qt);
    }
    int clicked = box.exec();
    for (const B& b : kButtons) {
      if (clicked == b.qt) return b.result;
    }
    // Reached when the box closes without a mapped button, for example by Escape. The result is
    // Cancel if a Cancel button was shown or there was no OK button, and OK otherwise.
    return (r.Buttons & ui::mbCancel) || !(r.Buttons & ui::mbOK) ? ui::mrCancel : ui::mrOk;
  }

  // An empty name means the user cancelled.
  std::optional<std::string> OpenFile(const ui::TFileDialogRequest& r) override {
    QString f = QFileDialog::getOpenFileName(OwnerWidget(r.Owner), Q(r.Title), StartPath(r), QtFilter(r.Filter));
    if (f.isEmpty()) return std::nullopt;
    return S(f);
  }

  std::optional<std::string> SaveFile(const ui::TFileDialogRequest& r) override {
    // A dialog object rather than the static helper, so that a default suffix can be set.
    QFileDialog d(OwnerWidget(r.Owner), Q(r.Title), StartPath(r), QtFilter(r.Filter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    if (!r.DefaultExt.empty()) d.setDefaultSuffix(Q(r.DefaultExt));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return S(d.selectedFiles().first());
  }

  std::optional<std::string> BrowseFolder(const ui::TFolderDialogRequest& r) override {
    // A request without a title gets "Browse for Folder".
    QString f = QFileDialog::getExistingDirectory(OwnerWidget(r.Owner), Q(r.Title.empty() ? "Browse for Folder" : r.Title),
                                                  r.InitialDir.empty() ? QDir::homePath() : Q(r.InitialDir));
    if (f.isEmpty()) return std::nullopt;
    return S(f);
  }

  // Runs the event loop until the form has a modal result or the application terminates. A form
  // whose window is missing or hidden counts as cancelled, so closing the window also ends the
  // loop.
  void RunModal(ui::TForm& form) override {
    QEventLoop loop;
    while (form.ModalResult() == ui::mrNone && !app_.Terminated()) {
      QWidget* w = WidgetOf(form);
      if (!w || !w->isVisible()) {
        form.SetModalResult(ui::mrCancel);  // the window went away
        break;
      }
      // WaitForMoreEvents blocks until something arrives, so the loop does not spin.
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  void ShowFind(ui::TFindDialog& dialog) override {
    // The window is parented to the owner's widget and so also goes when that widget is destroyed.
    auto* w = new FindDialogWindow(dialog, OwnerWidget(dialog.Owner()));
    w->show();
  }

 private:
  ui::TApplication& app_;
};

class QtLoop : public ui::IEventLoop {
 public:
  explicit QtLoop(ui::TApplication& app) : app_(app) {}
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  // The model's posted messages are dispatched after each batch of events.
  void Run(ui::TApplication& app) override {
    while (!app.Terminated()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      app.DispatchPostedMessages();
    }
  }
  // Posted messages run from whatever loop is running (a modal box's too).
  // The call goes to an object of this loop, so that a wake still queued
  // when the application and its renderer go is dropped with them.
  void Wake() override {
    ui::TApplication* app = &app_;
    QMetaObject::invokeMethod(&context_, [app] { app->DispatchPostedMessages(); }, Qt::QueuedConnection);
  }

 private:
  ui::TApplication& app_;
  QObject context_;
};

}  // namespace

// Timer and clock service. Ids count up from 1 and are never reused, and each id owns one heap
// QTimer until Stop or destruction. Now reads the system clock.
class QtTimers : public ui::ITimerService, public ui::IClock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  int Start(int intervalMs, std::function<void()> tick) override {
    int id = next_++;
    auto* t = new QTimer;
    t->setInterval(intervalMs);
    // The timer is the connection's context, so the tick stops being called once the timer is
    // deleted.
    QObject::connect(t, &QTimer::timeout, t, std::move(tick));
    t->start();
    timers_[id] = t;
    return id;
  }
  // An unknown or already stopped id is ignored.
  void Stop(int id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();  // may be stopping itself from its own tick
    timers_.erase(it);
  }
  ~QtTimers() override {
    // Timers still running when the service is destroyed are deleted directly.
    for (auto& [id, t] : timers_) delete t;
  }

 private:
  std::map<int, QTimer*> timers_;
  int next_ = 1;
};

class QtShell : public ui::IShell, public ui::IHelp, public ui::ICursor {
 public:
  // An empty target returns false without calling the shell. fromUserInput resolves a relative
  // path against the working folder and treats ambiguous input as a local file.
  bool Open(const std::string& target) override {
    if (target.empty()) return false;
    return QDesktopServices::openUrl(QUrl::fromUserInput(Q(target), QDir::currentPath(), QUrl::AssumeLocalFile));
  }
  // Help pages are HTML files beside the help file: <context>.html, or the
  // keyword's page, else index.html.
  void ShowContext(const std::string& helpFile, int context) override { ShowPage(helpFile, std::to_string(context)); }
  void ShowKeyword(const std::string& helpFile, const std::string& keyword) override { ShowPage(helpFile, keyword); }
  // Calls must pair: each true pushes a wait cursor and each false pops the top override cursor,
  // whichever pushed it.
  void SetBusy(bool busy) override {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  }

 private:
  // Tries <page>.html and then index.html in the help file's folder; if neither exists, nothing
  // opens.
  void ShowPage(const std::string& helpFile, const std::string& page) {
    QDir dir = QFileInfo(Q(helpFile)).dir();
    for (const QString& name : {Q(page) + QLatin1String(".html"), QStringLiteral("index.html")}) {
      // A page name never leaves the help folder.
      if (name.contains(QLatin1Char('/')) || name.contains(QLatin1String(".."))) continue;
      if (dir.exists(name)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir.filePath(name)));
        return;
      }
    }
  }
};

std::unique_ptr<ui::IDialogs> MakeDialogs(ui::TApplication& app) { return std::make_unique<QtDialogs>(app); }
std::unique_ptr<ui::IEventLoop> MakeEventLoop(ui::TApplication& app) { return std::make_unique<QtLoop>(app); }

struct TQtRenderer::Impl {
  explicit Impl(ui::TApplication& a) : app(a) {}
  ui::TApplication& app;
  std::unique_ptr<ui::IWidgetFactory> factory = MakeWidgetFactory();
  std::unique_ptr<ui::IDialogs> dialogs;
  std::unique_ptr<ui::IEventLoop> loop;
  std::unique_ptr<ui::IInstanceGuard> guard;
  QtTimers timers;
  QtShell shell;
};

// All services are built first, then each is handed to the application as a raw pointer; Impl
// keeps ownership of every one.
TQtRenderer::TQtRenderer(ui::TApplication& app) : impl_(std::make_unique<Impl>(app)) {
  impl_->dialogs = MakeDialogs(app);
  impl_->loop = MakeEventLoop(app);
  impl_->guard = MakeInstanceGuard(app);
  app.SetWidgetFactory(impl_->factory.get());
  app.SetDialogs(impl_->dialogs.get());
  app.SetLoop(impl_->loop.get());
  app.SetClock(&impl_->timers, &impl_->timers);
  app.SetShell(&impl_->shell);
  app.SetHelp(&impl_->shell);
  app.SetCursorService(&impl_->shell);
  app.SetInstanceGuard(impl_->guard.get());
  // Lets the model read the live modifier state instead of the state of the last event.
  app.KeyboardShift = [] { return Shift(QGuiApplication::queryKeyboardModifiers()); };
}

// Every service is cleared from the application before Impl is destroyed, so the application keeps
// no pointer into the freed services.
TQtRenderer::~TQtRenderer() {
  ui::TApplication& app = impl_->app;
  app.SetWidgetFactory(nullptr);
  app.SetDialogs(nullptr);
  app.SetLoop(nullptr);
  app.SetClock(nullptr, nullptr);
  app.SetShell(nullptr);
  app.SetHelp(nullptr);
  app.SetCursorService(nullptr);
  app.SetInstanceGuard(nullptr);
  app.KeyboardShift = nullptr;
}

// Renders the widget as it is now; a form without a widget gives a null image.
QImage Grab(ui::TForm& form) {
  QWidget* w = WidgetOf(form);
  if (!w) return QImage();
  return w->grab().toImage();
}

bool SaveScreenshot(ui::TForm& form, const std::string& pngPath) {
  QImage img = Grab(form);
  // False when there is no image or the PNG cannot be written.
  return !img.isNull() && img.save(Q(pngPath), "PNG");
}

}  // namespace uiqt
