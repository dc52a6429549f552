// Binders of the collapsible panel with stored state and of the tool bar's
// divider.
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

void ApplyPanelFrame(QFrame* f, const ui::TPanel& m) {
  // No outer bevel means no frame; otherwise a one-pixel panel, sunken for a lowered bevel and
  // raised for any other.
  if (m.BevelOuter() == ui::bvNone) {
    f->setFrameStyle(QFrame::NoFrame);
    return;
  }
  f->setFrameStyle(QFrame::Panel | (m.BevelOuter() == ui::bvLowered ? QFrame::Sunken : QFrame::Raised));
  f->setLineWidth(1);
}

// The caption bar across the top, with the plus or minus box at (4, 5).
class DynPanelWidget : public QFrame {
 public:
  explicit DynPanelWidget(ui::TDynPanel& m) : m_(m) { setMouseTracking(false); }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The frame is drawn first so the caption bar lies over its top edge.
    QFrame::paintEvent(e);
    const int h = m_.BarHeight();
    // A non-positive bar height leaves just the frame: no bar, box or caption.
    if (h <= 0) return;
    QPainter p(this);
    const QRect bar(0, 0, width(), h);
    p.fillRect(bar, m_.ButtonColor() == ui::clDefault ? palette().color(QPalette::Midlight) : Color(m_.ButtonColor()));
    switch (m_.ButtonBevel()) {
      // Lowered: dark top and left edges, light bottom and right; raised swaps them.
      case ui::bvLowered:
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(bar.topLeft(), bar.topRight());
        p.drawLine(bar.topLeft(), bar.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(bar.bottomLeft(), bar.bottomRight());
        p.drawLine(bar.topRight(), bar.bottomRight());
        break;
      case ui::bvRaised:
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(bar.topLeft(), bar.topRight());
        p.drawLine(bar.topLeft(), bar.bottomLeft());
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(bar.bottomLeft(), bar.bottomRight());
        p.drawLine(bar.topRight(), bar.bottomRight());
        break;
      case ui::bvNone: break;
    }
    // The 9 by 9 box: grey frame, white inside, black minus; plus when collapsed.
    const QRect box(4, 5, 9, 9);
    p.fillRect(box, Qt::white);
    p.setPen(QColor(128, 128, 128));
    // Shrunk by one because the pen's outline reaches one pixel past the rectangle, keeping it
    // inside the 9 by 9 box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    // The minus runs across row 4, the box's middle; the vertical stroke at column 4 makes it a
    // plus.
    p.drawLine(box.left() + 2, box.top() + 4, box.left() + 6, box.top() + 4);
    if (!m_.Expanded()) p.drawLine(box.left() + 4, box.top() + 2, box.left() + 4, box.top() + 6);

    QFont font = this->font();
    const ui::TFont& f = m_.ButtonFont();
    // An empty name or non-positive size keeps the widget's own family or size.
    if (!f.Name.empty()) font.setFamily(Q(f.Name));
    if (f.Size > 0) font.setPointSize(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    p.setFont(font);
    p.setPen(f.Color == ui::clDefault ? palette().color(QPalette::ButtonText) : Color(f.Color));
    const int align = m_.ButtonAlignment() == ui::taLeftJustify    ? Qt::AlignLeft
                      : m_.ButtonAlignment() == ui::taRightJustify ? Qt::AlignRight
                                                                   : Qt::AlignHCenter;
    // The leading blanks of the bar text leave room for the box.
    p.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignVCenter | align, StripAccel(m_.BarText()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      const QPoint pos = e->position().toPoint();
      // The left button passes the press in widget coordinates to the model, then the bar repaints
      // from the model's state.
      m_.PressFromUser(pos.x(), pos.y());
      update();
      return;
    }
    QFrame::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // With mouse tracking off, moves arrive only while a button is held.
    m_.MoveFromUser(e->position().toPoint().y(), (e->buttons() & Qt::LeftButton) != 0);
    QFrame::mouseMoveEvent(e);
  }
  ui::TDynPanel& m_;
};

class DynPanelBinder : public Binder<ui::IControlBackend> {
 public:
  explicit DynPanelBinder(ui::TDynPanel& c) : Binder(c, new DynPanelWidget(c)), m_(c) {
    // The widget made above is a DynPanelWidget, which is a QFrame, so the cast holds.
    ApplyPanelFrame(static_cast<QFrame*>(w_.data()), m_);
    InitCommon();
  }

 private:
  void Update(ui::TProp) override {
    // The frame is re-applied on every change, since a changed bevel would not otherwise reach the
    // QFrame.
    ApplyPanelFrame(static_cast<QFrame*>(w_.data()), m_);
    w_->update();
  }
  ui::TDynPanel& m_;
};

// An etched vertical line in the middle of the divider.
class DividerWidget : public QWidget {
 public:
  explicit DividerWidget(ui::TAdvancedDivider& m) : m_(m) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // A dark line at the model's LineLeft with a light one just right of it gives the etched look.
    const int x = m_.LineLeft();
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(x, 0, x, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(x + 1, 0, x + 1, height() - 1);
  }
  ui::TAdvancedDivider& m_;
};

class AdvancedDividerBinder : public Binder<ui::IControlBackend> {
 public:
  explicit AdvancedDividerBinder(ui::TAdvancedDivider& c) : Binder(c, new DividerWidget(c)) { InitCommon(); }

 private:
  void Update(ui::TProp) override { w_->update(); }
};

}  // namespace

std::unique_ptr<ui::IControlBackend> MakeDynPanelBinder(ui::TDynPanel& c) { return std::make_unique<DynPanelBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeAdvancedDividerBinder(ui::TAdvancedDivider& c) {
  return std::make_unique<AdvancedDividerBinder>(c);
}

}  // namespace uiqt
