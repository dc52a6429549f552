/*
 * Shared helpers for the Qt renderer: they convert the model's UTF-8 strings, colours, key codes,
 * shortcuts, images and CRLF text positions to and from their Qt forms. ControlFilter is the event
 * filter that turns a watched widget's focus, key, mouse and resize events into calls on its model
 * control. Each event is handled inside an InputScope, so a DisposeWidget call made during that
 * handler hides the widget and defers its deletion instead of deleting it. Drag and drop runs
 * through the filter: the press records a start point, a move past the drag distance begins the
 * drag, later moves report the target and the release drops.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTreeWidget>
#include <map>
#include <vector>

#include "uiqt/QtBinder.h"

namespace uiqt {

// Builds from the data and its size, so embedded NUL bytes are kept instead of ending the string.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Drops each single '&' that marks an accelerator and turns a doubled '&&' into one literal '&';
// "Save &As && Exit" becomes "Save As & Exit", and a trailing lone '&' is dropped.
QString StripAccel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += s[i];
  }
  return Q(out);
}

// TColor holds red in bits 16-23, green in bits 8-15 and blue in bits 0-7; 0x123456 gives red
// 0x12, green 0x34, blue 0x56, and any higher bits are ignored.
QColor Color(ui::TColor c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

namespace {

struct KeyPair {
  int qt;
  uint16_t vk;
};

// Keys with no arithmetic mapping, searched linearly in both directions. Return and Enter both map
// to VK_RETURN, so QtKey(VK_RETURN) gives Key_Return, the first match.
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, ui::VK_BACK}, {Qt::Key_Tab, ui::VK_TAB},       {Qt::Key_Return, ui::VK_RETURN},
    {Qt::Key_Enter, ui::VK_RETURN},   {Qt::Key_Escape, ui::VK_ESCAPE}, {Qt::Key_Space, ui::VK_SPACE},
    {Qt::Key_PageUp, ui::VK_PRIOR},   {Qt::Key_PageDown, ui::VK_NEXT}, {Qt::Key_End, ui::VK_END},
    {Qt::Key_Home, ui::VK_HOME},      {Qt::Key_Left, ui::VK_LEFT},     {Qt::Key_Up, ui::VK_UP},
    {Qt::Key_Right, ui::VK_RIGHT},    {Qt::Key_Down, ui::VK_DOWN},     {Qt::Key_Insert, ui::VK_INSERT},
    {Qt::Key_Delete, ui::VK_DELETE},
};

}  // namespace

// F1 to F12 map by their offset from VK_F1. Letters and digits pass through unchanged because Qt's
// codes for them equal their uppercase ASCII values. A key not covered gives 0, which callers
// treat as no key.
uint16_t VirtualKey(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<uint16_t>(ui::VK_F1 + (qtKey - Qt::Key_F1));
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<uint16_t>(qtKey);
  for (const KeyPair& k : kKeys) {
    if (k.qt == qtKey) return k.vk;
  }
  return 0;
}

int QtKey(uint16_t vk) {
  // The inverse of VirtualKey. A code with no Qt key gives 0, which KeySequence turns into an
  // empty sequence.
  if (vk >= ui::VK_F1 && vk < ui::VK_F1 + 12) return Qt::Key_F1 + (vk - ui::VK_F1);
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.qt;
  }
  return 0;
}

// Only Shift, Ctrl and Alt carry over; any other modifier, such as Meta, is dropped.
ui::TShiftState Shift(Qt::KeyboardModifiers m) {
  ui::TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ui::ssShift;
  if (m & Qt::ControlModifier) s |= ui::ssCtrl;
  if (m & Qt::AltModifier) s |= ui::ssAlt;
  return s;
}

// The low 12 bits of the shortcut hold the virtual key and the scShift, scCtrl and scAlt bits hold
// the modifiers; the Qt key and modifier flags are OR-ed into the one int that QKeySequence takes.
QKeySequence KeySequence(ui::TShortCut sc) {
  int key = QtKey(sc & 0x0FFF);
  if (!key) return QKeySequence();
  int mods = 0;
  if (sc & ui::scShift) mods |= Qt::SHIFT;
  if (sc & ui::scCtrl) mods |= Qt::CTRL;
  if (sc & ui::scAlt) mods |= Qt::ALT;
  return QKeySequence(key | mods);
}

QPixmap Decode(const std::string& encoded) {
  QPixmap p;
  // loadFromData detects the format from the bytes; on empty input or a failed load the pixmap
  // stays null, which callers test with isNull.
  if (!encoded.empty()) p.loadFromData(reinterpret_cast<const uchar*>(encoded.data()), static_cast<uint>(encoded.size()));
  return p;
}

// Decoded pixmaps are cached by list address and index. An entry is reused only while the list's
// Generation still equals the one stored with it, so a change the list counts forces a fresh
// decode. A null list or an out-of-range index gives a null pixmap without touching the cache.
QPixmap ImageOf(const ui::TImageList* list, int index) {
  if (!list || index < 0 || index >= list->Count()) return QPixmap();
  struct Entry {
    unsigned generation;
    QPixmap pixmap;
  };
  static std::map<std::pair<const void*, int>, Entry> cache;
  auto key = std::make_pair(static_cast<const void*>(list), index);
  auto it = cache.find(key);
  if (it != cache.end() && it->second.generation == list->Generation()) return it->second.pixmap;
  QPixmap p = Decode(list->Image(index));
  cache[key] = Entry{list->Generation(), p};
  return p;
}

// The model stores line breaks as CRLF and Qt's text widgets use LF; this function and
// FromWidgetText convert the text, and ToModelPos and ToWidgetPos convert positions to match.
QString ToWidgetText(const std::string& modelText) {
  QString t = Q(modelText);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return t;
}

std::string FromWidgetText(const QString& widgetText) {
  QString t = widgetText;
  t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return S(t);
}

// Counts the model characters before widget index pos: each LF counts 2, for its CRLF, and a
// surrogate pair counts 1. For "a\nb" with pos 2, 'a' adds 1 and '\n' adds 2, giving 3.
int ToModelPos(const QString& text, int pos) {
  int n = 0;
  for (int i = 0; i < pos && i < text.size(); ++i) {
    if (text[i].isLowSurrogate()) continue;  // one character for a pair
    n += text[i] == QLatin1Char('\n') ? 2 : 1;
  }
  return n;
}

// The inverse of ToModelPos: walks the widget text until the model count reaches modelPos. A
// modelPos that falls between the CR and the LF lands after the break; in "a\nb", modelPos 2 and
// modelPos 3 both give index 2.
int ToWidgetPos(const QString& text, int modelPos) {
  int n = 0, i = 0;
  for (; i < text.size() && n < modelPos; ++i) {
    if (text[i].isLowSurrogate()) continue;
    n += text[i] == QLatin1Char('\n') ? 2 : 1;
  }
  while (i < text.size() && text[i].isLowSurrogate()) ++i;
  // The loop above steps over any low surrogate left once the count is reached, so the index never
  // splits a surrogate pair.
  return i;
}

namespace {

// The sources of the input scopes open now, innermost last (scopes nest).
// Guarded: a source freed meanwhile reads as null.
std::vector<QPointer<QObject>>& InputSources() {
  // A function-local static, so the vector exists before the first scope opens whatever the order
  // of static initialization.
  static std::vector<QPointer<QObject>> sources;
  return sources;
}

}  // namespace

// Scopes must close in the reverse order they opened, because the destructor pops the last source
// whatever it is.
InputScope::InputScope(QObject* source) { InputSources().emplace_back(source); }

InputScope::~InputScope() { InputSources().pop_back(); }

// True when o is the source of any open scope or an ancestor of one; each source's parent chain is
// walked, and freed sources read as null and are skipped.
bool InputScope::Covers(const QObject* o) {
  if (!o) return false;
  for (const QPointer<QObject>& source : InputSources())
    for (const QObject* p = source.data(); p; p = p->parent())
      if (p == o) return true;
  return false;
}

// A widget that no running input handler involves is deleted at once. One that is a handler's
// source or an ancestor of it is silenced together with all its descendants, hidden, and freed by
// deleteLater once control returns to the event loop, so the handler's stack still refers to live
// objects.
void DisposeWidget(QWidget* w) {
  if (!w) return;
  if (!InputScope::Covers(w)) {
    delete w;
    return;
  }
  w->blockSignals(true);
  for (QObject* o : w->findChildren<QObject*>()) o->blockSignals(true);
  w->hide();
  w->deleteLater();
}

// Null when the control has no backend or its backend is not a Qt binder.
QWidget* WidgetOf(const ui::TControl& c) {
  auto* b = dynamic_cast<QtBinderBase*>(c.Backend());
  return b ? b->Widget() : nullptr;
}

// Like WidgetOf, but returns the widget that child controls are placed in, and accepts a null
// control.
QWidget* ContainerOf(const ui::TControl* c) {
  if (!c) return nullptr;
  auto* b = dynamic_cast<QtBinderBase*>(c->Backend());
  return b ? b->Container() : nullptr;
}

// The filter is a child of w and is freed with it; c_ may be read only while Detached is false.
ControlFilter::ControlFilter(ui::TControl& c, QWidget* w) : QObject(w), c_(c) {}

namespace {

// A dynamic property that names the filter on every widget it watches, so that ControlAt can map
// any widget back to its control by walking up its parents.
constexpr char kFilterProperty[] = "corvaneControlFilter";

// Any drag cursor other than these three shows Qt's drag-move cursor.
Qt::CursorShape DragShape(ui::TCursor c) {
  switch (c) {
    case ui::crHandPoint: return Qt::PointingHandCursor;
    case ui::crNoDrop: return Qt::ForbiddenCursor;
    case ui::crDefault: return Qt::ArrowCursor;
    default: return Qt::DragMoveCursor;
  }
}

// The pointer's look while a drag runs: the source's drag cursor over a
// control that takes the drop, "no drop" elsewhere.
void ShowDragCursor(bool on) {
  // Tracks whether this function has pushed an override cursor. Turning off then pops only its own
  // push, and repeated calls with true change the top cursor instead of stacking new ones.
  static bool shown = false;
  if (!on) {
    if (shown) QApplication::restoreOverrideCursor();
    shown = false;
    return;
  }
  ui::TControl* source = ui::DragSource();
  // The source's drag cursor needs both an accepting target and a live source; otherwise the
  // forbidden cursor shows.
  const QCursor cursor(ui::DragAccepted() && source ? DragShape(source->DragCursor()) : Qt::ForbiddenCursor);
  if (shown) QApplication::changeOverrideCursor(cursor);
  else QApplication::setOverrideCursor(cursor);
  shown = true;
}

// Left is also the fallback for every other button, such as back or forward.
ui::TMouseButton ButtonOf(Qt::MouseButton b) {
  return b == Qt::RightButton ? ui::mbRight : b == Qt::MiddleButton ? ui::mbMiddle : ui::mbLeft;
}

}  // namespace

// Both steps are needed: the event filter receives the events, and the property lets ControlAt map
// this widget and its children back to the control.
void ControlFilter::Watch(QWidget* w) {
  w->installEventFilter(this);
  w->setProperty(kFilterProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  // Moves without a button pressed reach OnMouseMove too.
  w->setMouseTracking(true);
}

// The nearest watched widget at or above w decides the result; if its filter is Detached the
// answer is null, not the next control further up.
ui::TControl* ControlFilter::ControlAt(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    auto* filter = dynamic_cast<ControlFilter*>(w->property(kFilterProperty).value<QObject*>());
    if (filter) return filter->Detached ? nullptr : &filter->c_;
  }
  return nullptr;
}

void ControlFilter::SelectRowUnder(QWidget* area, const QPoint& at) {
  // A list's rows (not a tree's nodes, whose selection runs page checks of
  // its own): the row a right click hits is the one its pop-up menu is for.
  auto* view = qobject_cast<QAbstractItemView*>(area->parentWidget());
  // Only the viewport of a non-tree item view qualifies; a right click anywhere else leaves the
  // selection as it is.
  if (!view || view->viewport() != area || qobject_cast<QTreeWidget*>(view)) return;
  const QModelIndex row = view->indexAt(at);
  if (row.isValid() && view->selectionModel())
    view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Reports the drag position to the model. It finds the widget under the global point, then the
// control that owns that widget, then that control's nearest watched widget, and passes
// coordinates local to that widget.
void ControlFilter::DragMove(const QPoint& global) {
  QWidget* under = QApplication::widgetAt(global);
  if (!under) {
    // Platforms that cannot tell which window is under the pointer: the
    // source's own window.
    QWidget* top = static_cast<QWidget*>(parent())->window();
    under = top->childAt(top->mapFromGlobal(global));
    // When no child lies under the point but the point is inside the window, the window itself is
    // the candidate.
    if (!under && top->rect().contains(top->mapFromGlobal(global))) under = top;
  }
  ui::TControl* target = ControlAt(under);
  QWidget* area = target ? under : nullptr;
  // The target's coordinates: those of its watched widget under the pointer.
  while (area && !area->property(kFilterProperty).isValid()) area = area->parentWidget();
  // With no target, the reported point is (0,0).
  const QPoint at = area ? area->mapFromGlobal(global) : QPoint();
  ui::DragMoveFromUser(target, at.x(), at.y());
  // DragMoveFromUser may have ended the drag; the override cursor is then removed.
  if (ui::DragSource()) ShowDragCursor(true);
  else ShowDragCursor(false);
}

// Returns true only where the event is consumed: Escape during a drag, a key the form rejects, an
// opened pop-up, drag moves and the drop. Otherwise the widget also handles the event.
bool ControlFilter::eventFilter(QObject* o, QEvent* e) {
  if (Detached) return false;
  // A handler may free the control (and so this filter's binder): the widget
  // then waits for the event loop, and Detached tells that c_ is gone.
  InputScope scope(o);
  // Null when the control is not a TWinControl; focus and key handling then do nothing.
  auto* win = dynamic_cast<ui::TWinControl*>(&c_);
  switch (e->type()) {
    case QEvent::FocusIn:
      // Skipped when the model already has the focus, so focus set by the model does not come back
      // as user input.
      if (win && !win->Focused()) win->FocusFromUser();
      break;
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      // Escape cancels a running drag and is swallowed.
      if (k->key() == Qt::Key_Escape && ui::DragSource()) {
        ui::DragCancelFromUser();
        ShowDragCursor(false);
        return true;
      }
      ui::TForm* form = c_.ParentForm();
      if (!win || !form) break;
      uint16_t vk = VirtualKey(k->key());
      // A false result from the form's key-down handler swallows the key, so neither the key-press
      // step nor the widget sees it.
      if (vk && !form->KeyDownFromUser(win, vk, Shift(k->modifiers()))) return true;
      // The key-down handler may have freed the control.
      if (Detached) return false;
      QString text = k->text();
      // Only text of exactly one code point goes to KeyPressFromUser: a single UTF-16 unit, or a
      // high surrogate with its pair. Empty text and longer composed text are skipped.
      if (text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate())) {
        char32_t ch = text.toUcs4().value(0);
        if (!form->KeyPressFromUser(win, ch)) return true;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      QPoint p = m->position().toPoint();
      ui::TMouseButton b = ButtonOf(m->button());
      // Only a left press can start an automatic drag; pressedAt_ is where the drag distance is
      // measured from.
      pressed_ = b == ui::mbLeft;
      pressedAt_ = m->globalPosition().toPoint();
      // Runs before MouseDown, so the handler and the pop-up menu see the clicked row as current.
      if (b == ui::mbRight) SelectRowUnder(static_cast<QWidget*>(o), p);
      c_.MouseDown(b, Shift(m->modifiers()), p.x(), p.y());
      if (Detached) return true;
      // The pop-up menu is reached only if MouseDown left the control alive; returning true keeps
      // the press from reaching the widget.
      if (b == ui::mbRight && c_.PopupMenu()) {
        QPoint g = m->globalPosition().toPoint();
        c_.PopupMenu()->PopupComponent = &c_;
        c_.PopupMenu()->Popup(g.x(), g.y());
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint global = m->globalPosition().toPoint();
      if (ui::DragSource()) {
        // The pressed widget keeps the mouse, so this is mostly the source;
        // a platform that hands the move to the widget under the pointer
        // reaches the drag as well.
        DragMove(global);
        return true;  // the drag has the pointer: no selection by dragging
      }
      QPoint p = m->position().toPoint();
      // ssLeft is added while the left button is held, so the model can tell dragging from
      // hovering.
      c_.MouseMove(Shift(m->modifiers()) | ((m->buttons() & Qt::LeftButton) ? ui::ssLeft : 0u), p.x(), p.y());
      if (Detached) return false;
      // An automatic drag is tried once, on the first move whose Manhattan distance from the press
      // reaches startDragDistance. With a press at (10,10), a move to (13,12) has distance 5,
      // which is below a startDragDistance of 10. Clearing pressed_ stops further tries for this
      // press.
      if (pressed_ && (m->buttons() & Qt::LeftButton) && c_.DragMode() == ui::dmAutomatic && !ui::DragSource() &&
          (global - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressed_ = false;
        c_.BeginDrag();
        if (Detached) return true;
        // The first DragMove runs only if BeginDrag actually made this control the drag source.
        if (ui::DragSource() == &c_) DragMove(global);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      pressed_ = false;
      const QPoint p = m->position().toPoint();
      // A left release during a drag drops on the target under the pointer, after one last
      // position update.
      if (ui::DragSource() && m->button() == Qt::LeftButton) {
        const bool source = ui::DragSource() == &c_;
        DragMove(m->globalPosition().toPoint());
        ui::DragDropFromUser();
        ShowDragCursor(false);
        // The control the button went down on hears it go up.
        if (source && !Detached) c_.MouseUp(ui::mbLeft, Shift(m->modifiers()), p.x(), p.y());
        return true;
      }
      c_.MouseUp(ButtonOf(m->button()), Shift(m->modifiers()), p.x(), p.y());
      if (Detached) return false;
      // Controls that ask for it get Click on release, and only when the release lies inside the
      // widget, so moving off before release gives no click.
      if (ClickOnRelease && m->button() == Qt::LeftButton && static_cast<QWidget*>(o)->rect().contains(p))
        c_.Click();
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (ClickOnRelease) c_.DblClick();
      break;
    case QEvent::Resize:
      // Resizes are reported only while Applying is false, which keeps geometry changes made under
      // that flag out of BoundsFromUser.
      if (ReportResize && !Applying) {
        auto* w = static_cast<QWidget*>(o);
        c_.BoundsFromUser(w->x(), w->y(), w->width(), w->height());
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace uiqt
