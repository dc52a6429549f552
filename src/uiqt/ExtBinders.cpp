// Binders of panels, splitters, pages, status bar, images, header and calendar.
#include <QCalendarWidget>
#include <QDate>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>
#include <map>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

// A panel draws its caption behind its children, as the old panels did.
class PanelWidget : public QFrame {
 public:
  // The widget keeps a reference to its model, so the model has to stay alive for as long as this
  // widget can paint.
  explicit PanelWidget(ui::TPanel& m) : m_(m) {}

 protected:
  // The frame is painted first and the caption after it; Qt paints child widgets after their
  // parent, so any children cover the caption.
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    // An empty caption leaves only the frame.
    if (m_.Caption().empty()) return;
    QPainter p(this);
    // The caption is always centred vertically; taLeftJustify and taRightJustify pick a side, and
    // any other alignment centres it horizontally.
    int flags = Qt::AlignVCenter | (m_.Alignment() == ui::taLeftJustify    ? Qt::AlignLeft
                                    : m_.Alignment() == ui::taRightJustify ? Qt::AlignRight
                                                                           : Qt::AlignHCenter);
    // A 4-pixel margin on each side keeps the text off the frame line, and the caption passes
    // through StripAccel before it is drawn.
    p.drawText(contentsRect().adjusted(4, 0, -4, 0), flags, StripAccel(m_.Caption()));
  }
  ui::TPanel& m_;
};

// A single border takes precedence over the bevel: with SingleBorder set, BevelOuter is ignored.
// Otherwise bvNone removes the frame, bvLowered gives a sunken panel and any other bevel a raised
// one.
void ApplyFrame(QFrame* f, const ui::TPanel& m) {
  if (m.SingleBorder()) {
    f->setFrameStyle(QFrame::Box | QFrame::Plain);
    f->setLineWidth(1);
  } else if (m.BevelOuter() == ui::bvNone) {
    f->setFrameStyle(QFrame::NoFrame);
  } else {
    f->setFrameStyle(QFrame::Panel | (m.BevelOuter() == ui::bvLowered ? QFrame::Sunken : QFrame::Raised));
    f->setLineWidth(1);
  }
}

// The binder for a panel without AutoScroll: a PanelWidget whose frame follows the model.
class PanelBinder : public Binder<ui::IControlBackend> {
 public:
  explicit PanelBinder(ui::TPanel& c) : Binder(c, new PanelWidget(c)), m_(c) {
    filter_->ClickOnRelease = true;
    ApplyFrame(static_cast<QFrame*>(w_.data()), m_);
    InitCommon();
  }

 private:
  // Every property change reapplies the frame and repaints, so caption, alignment and border
  // changes all take effect here, whichever property was reported.
  void Update(ui::TProp) override {
    ApplyFrame(static_cast<QFrame*>(w_.data()), m_);
    w_->update();
  }
  ui::TPanel& m_;
};

// Keeps the widget that holds a scrolling panel's children exactly as large
// as the children's extent, so that the scroll bars appear exactly when
// something would be cut off (the panel's own background shows around it).
class ExtentTracker : public QObject {
 public:
  // Parented to the scroll area, so it is deleted with it. At first it filters only the inner
  // widget; child widgets are added to the filter as they arrive.
  ExtentTracker(QScrollArea* area, QWidget* inner) : QObject(area), inner_(inner) {
    inner->installEventFilter(this);
  }
  // The extent is the largest right and bottom edge of the visible child widgets, plus one. For
  // example, a child at (10,20) of size 30x40 has right 39 and bottom 59, giving 40x60. With no
  // visible children the inner widget shrinks to 0x0. The equality check matters: the inner
  // widget's own Resize event also reaches this filter and calls Fit again, which then finds the
  // size unchanged and stops.
  void Fit() {
    QSize size(0, 0);
    for (QObject* o : inner_->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isHidden()) continue;
      const QRect r = w->geometry();
      size = size.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
    }
    if (inner_->size() != size) inner_->resize(size);
  }

 protected:
  // Sees events of both the inner widget and every child widget it was installed on. It returns
  // false, so each event still reaches its target.
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ChildAdded:
        if (o == inner_) {
          // The children's own moves and resizes change the extent too.
          if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) w->installEventFilter(this);
        }
        Fit();
        break;
      // A hidden child drops out of the extent, because Fit skips hidden widgets.
      case QEvent::ChildRemoved:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        Fit();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* inner_;
};

class ScrollPanelBinder : public Binder<ui::IControlBackend> {
 public:
  // With widgetResizable off, the area never stretches the inner widget to the viewport; its size
  // comes only from the ExtentTracker. Neither the viewport nor the inner widget fills its
  // background, so the scroll area's background shows through.
  explicit ScrollPanelBinder(ui::TPanel& c) : Binder(c, new QScrollArea) {
    filter_->ClickOnRelease = true;
    auto* area = static_cast<QScrollArea*>(w_.data());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->viewport()->setAutoFillBackground(false);
    inner_ = new QWidget;
    inner_->setAutoFillBackground(false);
    inner_->resize(0, 0);  // not a window's default size: no bars before the first fit
    area->setWidget(inner_);
    new ExtentTracker(area, inner_);  // owned by the scroll area
    InitCommon();
  }
  // The scrolled inner widget is returned as the container rather than the scroll area, and the
  // ExtentTracker fits that widget to its children.
  QWidget* Container() const override { return inner_; }

 private:
  // Unlike PanelBinder, no frame is applied and no caption is drawn; a change only repaints.
  void Update(ui::TProp) override { w_->update(); }
  QWidget* inner_ = nullptr;  // owned by the scroll area
};

// The caption bar with its plus or minus box; a press on the bar toggles.
class CollapsibleWidget : public QFrame {
 public:
  explicit CollapsibleWidget(ui::TCollapsiblePanel& m) : m_(m) {}

 protected:
  // The bar spans the full width at the top, BarHeight pixels tall; a height of zero or less draws
  // only the frame. The caption starts at x=20 to clear the 9x9 box at (4,5).
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    int h = m_.BarHeight();
    if (h <= 0) return;
    QPainter p(this);
    QRect bar(0, 0, width(), h);
    p.fillRect(bar, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
    QRect box(4, 5, 9, 9);
    p.fillRect(box, Qt::white);
    p.setPen(QColor(128, 128, 128));
    // The rectangle is shrunk by one because a 1-pixel pen outline covers one pixel beyond the
    // rectangle's width and height; this keeps the outline inside 9x9.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    // For the box at (4,5), center() is (8,9) and right/bottom are 12/13. The minus runs from x=6
    // to x=10 at y=9, and when collapsed a vertical stroke from y=7 to y=11 at x=8 turns it into a
    // plus.
    p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
    if (!m_.Expanded()) p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(bar.adjusted(20, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, StripAccel(m_.Caption()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Only left presses inside the bar toggle the panel; any other press goes to the frame's
    // default handling.
    if (e->button() == Qt::LeftButton && e->position().y() < m_.BarHeight()) {
      InputScope scope(this);  // the handler may free the panel: this widget then waits
      m_.BarClickFromUser();
      update();
      return;
    }
    QFrame::mousePressEvent(e);
  }
  ui::TCollapsiblePanel& m_;
};

class CollapsiblePanelBinder : public Binder<ui::IControlBackend> {
 public:
  explicit CollapsiblePanelBinder(ui::TCollapsiblePanel& c) : Binder(c, new CollapsibleWidget(c)), m_(c) {
    ApplyFrame(static_cast<QFrame*>(w_.data()), m_);
    InitCommon();
  }

 private:
  void Update(ui::TProp) override {
    ApplyFrame(static_cast<QFrame*>(w_.data()), m_);
    w_->update();
  }
  ui::TCollapsiblePanel& m_;
};

class SplitterWidget : public QWidget {
 public:
  explicit SplitterWidget(ui::TSplitter& m) : m_(m) {}

 protected:
  // Global coordinates are used because the splitter moves under the pointer while dragging, so
  // positions local to it would shift with each step.
  void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition().toPoint(); }
  // Splitters aligned left or right move horizontally; any other alignment moves vertically.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    QPoint g = e->globalPosition().toPoint();
    bool vertical = m_.Align() == ui::alLeft || m_.Align() == ui::alRight;
    int delta = vertical ? g.x() - last_.x() : g.y() - last_.y();
    if (delta == 0) return;
    int before = vertical ? m_.Left() : m_.Top();
    m_.MoveBy(delta);
    // last_ advances by the distance actually moved, not by delta. For example, the pointer moves
    // 10 but the splitter moves only 4: the remaining 6 stay pending, so the splitter does not
    // move back until the pointer returns past that point.
    int moved = (vertical ? m_.Left() : m_.Top()) - before;
    // Where the neighbour stopped at its minimum, the pointer runs ahead.
    if (vertical) last_.rx() += moved;
    else last_.ry() += moved;
  }
  ui::TSplitter& m_;
  QPoint last_;
};

class SplitterBinder : public Binder<ui::IControlBackend> {
 public:
  explicit SplitterBinder(ui::TSplitter& c) : Binder(c, new SplitterWidget(c)) { InitCommon(); }
};

class PageControlBinder : public Binder<ui::IControlBackend> {
 public:
  // Tab changes reach the model through Input only when they come from the user; syncing_ and the
  // signal blocker in Sync keep programmatic rearranging silent.
  explicit PageControlBinder(ui::TPageControl& c) : Binder(c, new QTabWidget), m_(c) {
    auto* t = static_cast<QTabWidget*>(w_.data());
    QObject::connect(t, &QTabWidget::currentChanged, t, [this](int i) {
      if (!syncing_) Input([this, i] { m_.ActivePageFromUser(i); });
    });
    InitCommon();
  }
  void AttachPage(ui::TTabSheet* sheet, QWidget* page) {
    pages_[sheet] = page;
    Sync();
  }
  // Only forgets the widget; its tab is removed by the next Sync, when no sheet maps to it any
  // more.
  void DetachPage(ui::TTabSheet* sheet) { pages_.erase(sheet); }
  // Puts the sheets that have widgets in the model's order.
  void Sync() {
    auto* t = static_cast<QTabWidget*>(w_.data());
    QSignalBlocker block(t);
    syncing_ = true;
    int tab = 0;
    // `tab` counts only sheets that have widgets. For example, with pages A, B, C where B has no
    // widget, A goes to tab 0 and C to tab 1.
    for (int i = 0; i < m_.PageCount(); ++i) {
      ui::TTabSheet* s = m_.Pages(i);
      auto found = pages_.find(s);
      QWidget* page = found == pages_.end() ? nullptr : found->second.data();
      if (!page) continue;
      // A page is removed and inserted again only when its index is wrong; caption and visibility
      // are still refreshed on every pass.
      if (t->indexOf(page) != tab) {
        if (t->indexOf(page) >= 0) t->removeTab(t->indexOf(page));
        t->insertTab(tab, page, Q(s->Caption()));
      }
      t->setTabText(tab, Q(s->Caption()));
      t->setTabVisible(tab, s->TabVisible());
      ++tab;
    }
    while (t->count() > tab) t->removeTab(tab);
    // pages_[a] is reached only after count() finds the key, so no empty entry is created. An
    // active page without a widget leaves the current tab unchanged.
    if (ui::TTabSheet* a = m_.ActivePage(); a && pages_.count(a) && pages_[a]) t->setCurrentWidget(pages_[a]);
    syncing_ = false;
  }

 private:
  void Update(ui::TProp p) override {
    if (p == ui::TProp::Items || p == ui::TProp::ActivePage || p == ui::TProp::TabVisible) Sync();
  }
  ui::TPageControl& m_;
  // QPointer turns a destroyed page widget into null, and Sync then skips that sheet.
  std::map<ui::TTabSheet*, QPointer<QWidget>> pages_;
  bool syncing_ = false;
};

// A sheet's widget lives in its page control's tab widget, which also sizes it.
class TabSheetBinder : public Binder<ui::IControlBackend> {
 public:
  // ReportResize is switched on so that the sizes the tab widget gives the page are reported to
  // the model.
  explicit TabSheetBinder(ui::TTabSheet& c) : Binder(c, new QWidget), m_(c) {
    filter_->ReportResize = true;
    InitCommon();
    SyncParent();
  }
  // Detaches only when the stored backend is still the host's backend.
  ~TabSheetBinder() override {
    if (host_ && host_->Backend() == hostBackend_) hostBackend_->DetachPage(&m_);
  }
  void ParentChanged() override { SyncParent(); }

 private:
  // Detaches from the previous host, then attaches to the current page control. A host whose
  // backend is not a PageControlBinder gets no page.
  void SyncParent() {
    if (hostBackend_ && host_ && host_->Backend() == hostBackend_) hostBackend_->DetachPage(&m_);
    host_ = m_.PageControl();
    hostBackend_ = host_ ? dynamic_cast<PageControlBinder*>(host_->Backend()) : nullptr;
    if (hostBackend_) hostBackend_->AttachPage(&m_, w_);
  }
  // Position and size come from the tab widget, and visibility from TabVisible in the page
  // control's Sync.
  void ApplyBounds() override {}
  void ApplyVisible() override {}
  // A caption or tab-visibility change of one sheet re-syncs the whole page control.
  void Update(ui::TProp p) override {
    if ((p == ui::TProp::Text || p == ui::TProp::TabVisible) && hostBackend_) hostBackend_->Sync();
  }
  ui::TTabSheet& m_;
  ui::TPageControl* host_ = nullptr;
  PageControlBinder* hostBackend_ = nullptr;
};

class StatusWidget : public QWidget {
 public:
  explicit StatusWidget(ui::TStatusBar& m) : m_(m) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    // In simple mode only Text is drawn, and the panels are ignored.
    if (m_.SimplePanel()) {
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Q(m_.Text()));
      return;
    }
    int x = 0;
    const auto& panels = m_.Panels();
    for (size_t i = 0; i < panels.size(); ++i) {
      const ui::TStatusPanel& sp = panels[i];
      // The last panel takes the rest of the width. For example, with a width of 300 and panels of
      // 100, 80 and 50, the last one gets 120.
      int w = i + 1 == panels.size() ? width() - x : sp.Width;
      // Each panel leaves a 2-pixel gap to the next, starts 2 pixels below the top line and stops
      // 1 pixel above the bottom.
      QRect r(x, 2, w - 2, height() - 3);
      p.setPen(palette().color(QPalette::Mid));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      int textLeft = r.left() + 4;
      QPixmap img = ImageOf(m_.Images(), sp.ImageIndex);
      // An image sits 2 pixels in and is centred vertically; the text moves 18 pixels right to
      // make room for it.
      if (!img.isNull()) {
        p.drawPixmap(r.left() + 2, r.top() + (r.height() - img.height()) / 2, img);
        textLeft += 18;
      }
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(QRect(textLeft, r.top(), r.right() - textLeft, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 Q(sp.Text));
      x += w;
    }
  }
  ui::TStatusBar& m_;
};

class StatusBarBinder : public Binder<ui::IControlBackend> {
 public:
  explicit StatusBarBinder(ui::TStatusBar& c) : Binder(c, new StatusWidget(c)) {
    filter_->ClickOnRelease = true;
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { w_->update(); }
};

class ImageWidget : public QWidget {
 public:
  explicit ImageWidget(ui::TImage& m) : m_(m) {}
  QPixmap pixmap;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The background is filled only when the model's colour is not clDefault.
    if (m_.Color() != ui::clDefault) p.fillRect(rect(), Color(m_.Color()));
    if (pixmap.isNull()) return;
    // Stretch takes precedence over Center. A centred 40x20 pixmap in a 100x60 widget lands at
    // (30,20); a pixmap larger than the widget gets negative offsets and is cropped evenly on both
    // sides.
    if (m_.Stretch()) {
      p.drawPixmap(rect(), pixmap);
    } else if (m_.Center()) {
      p.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
    } else {
      p.drawPixmap(0, 0, pixmap);
    }
  }
  ui::TImage& m_;
};

class ImageBinder : public Binder<ui::IControlBackend> {
 public:
  explicit ImageBinder(ui::TImage& c) : Binder(c, new ImageWidget(c)), m_(c) {
    filter_->ClickOnRelease = true;
    static_cast<ImageWidget*>(w_.data())->pixmap = Decode(m_.Picture());
    InitCommon();
  }

 private:
  void Update(ui::TProp p) override {
    // Only Glyph decodes the picture again; any other property just repaints.
    if (p == ui::TProp::Glyph) static_cast<ImageWidget*>(w_.data())->pixmap = Decode(m_.Picture());
    w_->update();
  }
  ui::TImage& m_;
};

// The HTML view: QTextBrowser renders the page's own markup and local
// images; it runs no scripts and follows no links by itself: a clicked link
// goes to the model. The caret is reported in characters of the plain text
// (a surrogate pair one, a line break one). A new page keeps the scroll
// position of the one it replaces.
class WebBrowserBinder : public Binder<ui::IControlBackend> {
 public:
  explicit WebBrowserBinder(ui::TWebBrowser& c) : Binder(c, new QTextBrowser), m_(c) {
    auto* b = static_cast<QTextBrowser*>(w_.data());
    // With link opening off, a click emits anchorClicked without navigating. The keyboard flag
    // gives the view a caret that keys can move.
    b->setOpenLinks(false);
    b->setOpenExternalLinks(false);
    b->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    {
      // The initial page and caret are applied before the signal connections below exist.
      QSignalBlocker block(w_);
      Update(ui::TProp::Text);
      Update(ui::TProp::Selection);
    }
    QObject::connect(b, &QTextBrowser::anchorClicked, b, [this](const QUrl& url) {
      m_.LinkClickFromUser(S(url.toString()));
    });
    QObject::connect(b, &QTextBrowser::cursorPositionChanged, b, [this, b] {
      if (!syncing_) m_.CaretFromUser(ModelPos(b->document()->toPlainText(), b->textCursor().position()));
    });
    InitCommon();
  }

 private:
  // Counts the UTF-16 units before pos, skipping low surrogates, so a pair counts once. For
  // example, with "a", a surrogate pair, then "b", widget position 3 (before b) gives 2.
  static int ModelPos(const QString& text, int pos) {
    int n = 0;
    for (int i = 0; i < pos && i < text.size(); ++i)
      if (!text[i].isLowSurrogate()) ++n;
    return n;
  }
  // The inverse of ModelPos. On the same text, position 2 stops at index 2, between the two halves
  // of the pair, and the skip moves it to 3, so the caret never splits a pair. A position past the
  // end gives the text's length.
  static int WidgetPos(const QString& text, int pos) {
    int n = 0, i = 0;
    for (; i < text.size() && n < pos; ++i)
      if (!text[i].isLowSurrogate()) ++n;
    while (i < text.size() && text[i].isLowSurrogate()) ++i;
    return i;
  }
  // syncing_ keeps caret moves made here from being reported back as user input.
  void Update(ui::TProp p) override {
    auto* b = static_cast<QTextBrowser*>(w_.data());
    syncing_ = true;
    if (p == ui::TProp::Text) {
      // setHtml resets the scroll bar, so its value is saved first and restored after the new page
      // loads.
      const int scroll = b->verticalScrollBar()->value();
      b->setHtml(QString::fromStdString(m_.Text()));
      b->verticalScrollBar()->setValue(scroll);
      // A new text also reapplies the caret, because the old cursor position belongs to the old
      // page.
      p = ui::TProp::Selection;
    }
    if (p == ui::TProp::Selection) {
      QTextCursor cursor = b->textCursor();
      // characterCount includes the document's final paragraph separator, so the largest valid
      // position is characterCount() - 1.
      cursor.setPosition(std::min(WidgetPos(b->document()->toPlainText(), m_.CaretPos()),
                                  b->document()->characterCount() - 1));
      b->setTextCursor(cursor);
    }
    syncing_ = false;
  }
  ui::TWebBrowser& m_;
  bool syncing_ = false;
};

class HeaderControlBinder : public Binder<ui::IControlBackend> {
 public:
  explicit HeaderControlBinder(ui::THeaderControl& c)
      : Binder(c, new QHeaderView(Qt::Horizontal)), m_(c), model_(new QStandardItemModel(w_)) {
    auto* h = static_cast<QHeaderView*>(w_.data());
    h->setModel(model_);
    h->setSectionsClickable(true);
    h->setStretchLastSection(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // User resizes are reported with the section index and its new width; resizes made by Sync are
    // suppressed through syncing_.
    QObject::connect(h, &QHeaderView::sectionResized, h, [this](int i, int, int size) {
      if (!syncing_) m_.SectionWidthFromUser(i, size);
    });
    QObject::connect(h, &QHeaderView::sectionClicked, h, [this](int i) { Input([this, i] { m_.SectionClickFromUser(i); }); });
    Sync();
    InitCommon();
  }

 private:
  void Update(ui::TProp p) override {
    if (p == ui::TProp::Items) Sync();
  }
  // The column count follows the model's sections, so surplus columns are dropped. Each pass
  // reapplies every label and width.
  void Sync() {
    auto* h = static_cast<QHeaderView*>(w_.data());
    syncing_ = true;
    const auto& sections = m_.Sections();
    model_->setColumnCount(static_cast<int>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i) {
      model_->setHeaderData(static_cast<int>(i), Qt::Horizontal, Q(sections[i].Text));
      h->resizeSection(static_cast<int>(i), sections[i].Width);
    }
    syncing_ = false;
  }
  ui::THeaderControl& m_;
  QStandardItemModel* model_;
  bool syncing_ = false;
};

class MonthCalendarBinder : public Binder<ui::IControlBackend> {
 public:
  explicit MonthCalendarBinder(ui::TMonthCalendar& c) : Binder(c, new QCalendarWidget), m_(c) {
    auto* cal = static_cast<QCalendarWidget*>(w_.data());
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The selected QDate is converted field by field to a year_month_day.
    QObject::connect(cal, &QCalendarWidget::selectionChanged, cal, [this] {
      QDate d = static_cast<QCalendarWidget*>(w_.data())->selectedDate();
      m_.DateFromUser(std::chrono::year_month_day(std::chrono::year(d.year()), std::chrono::month(d.month()),
                                                  std::chrono::day(d.day())));
    });
    {
      // The initial date is set with signals blocked, so building the calendar does not report a
      // date to the model.
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp p) override {
    if (p == ui::TProp::Date) Apply();
  }
  // std::chrono month and day convert only explicitly to unsigned, hence the casts through
  // unsigned before int.
  void Apply() {
    auto d = m_.Date();
    static_cast<QCalendarWidget*>(w_.data())
        ->setSelectedDate(QDate(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))));
  }
  ui::TMonthCalendar& m_;
};

}  // namespace

std::unique_ptr<ui::IControlBackend> MakePanelBinder(ui::TPanel& c) {
  // AutoScroll is read once, here; it decides which binder class the panel gets.
  if (c.AutoScroll()) return std::make_unique<ScrollPanelBinder>(c);
  return std::make_unique<PanelBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeCollapsiblePanelBinder(ui::TCollapsiblePanel& c) {
  return std::make_unique<CollapsiblePanelBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeSplitterBinder(ui::TSplitter& c) { return std::make_unique<SplitterBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakePageControlBinder(ui::TPageControl& c) {
  return std::make_unique<PageControlBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeTabSheetBinder(ui::TTabSheet& c) { return std::make_unique<TabSheetBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeStatusBarBinder(ui::TStatusBar& c) {
  return std::make_unique<StatusBarBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeImageBinder(ui::TImage& c) { return std::make_unique<ImageBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeWebBrowserBinder(ui::TWebBrowser& c) {
  return std::make_unique<WebBrowserBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeHeaderControlBinder(ui::THeaderControl& c) {
  return std::make_unique<HeaderControlBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeMonthCalendarBinder(ui::TMonthCalendar& c) {
  return std::make_unique<MonthCalendarBinder>(c);
}

}  // namespace uiqt
