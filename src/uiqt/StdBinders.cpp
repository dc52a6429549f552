// Binders of the standard controls.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

// Shows the caption without its accelerator marks; word wrap also moves the text from vertically
// centred to the top. Clicks come from the filter on release, since QLabel has no click signal of
// its own.
class LabelBinder : public Binder<ui::IControlBackend> {
 public:
  explicit LabelBinder(ui::TLabel& c) : Binder(c, new QLabel), m_(c) {
    filter_->ClickOnRelease = true;
    {
      // Signals are blocked while the model's state is copied in, so setting up the widget is not
      // reported back as user input.
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { Apply(); }
  void Apply() {
    auto* l = static_cast<QLabel*>(w_.data());
    l->setText(StripAccel(m_.Caption()));
    l->setWordWrap(m_.WordWrap());
    // taRightJustify and taCenter map directly; every other alignment shows as left.
    Qt::Alignment h = m_.Alignment() == ui::taRightJustify ? Qt::AlignRight
                      : m_.Alignment() == ui::taCenter     ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
    l->setAlignment(h | (m_.WordWrap() ? Qt::AlignTop : Qt::AlignVCenter));
  }
  ui::TLabel& m_;
};

class ButtonBinder : public Binder<ui::IControlBackend> {
 public:
  explicit ButtonBinder(ui::TButton& c) : Binder(c, new QPushButton), m_(c) {
    auto* b = static_cast<QPushButton*>(w_.data());
    // Auto-default is off, so focus alone never makes this the Enter button; only the model's
    // Default does.
    b->setAutoDefault(false);
    // The click reaches the model through Input, as user input.
    QObject::connect(b, &QPushButton::clicked, b, [this] { Input([this] { m_.Click(); }); });
    {
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { Apply(); }
  void Apply() {
    auto* b = static_cast<QPushButton*>(w_.data());
    b->setText(Q(m_.Caption()));
    b->setDefault(m_.Default());
  }
  ui::TButton& m_;
};

class SpeedButtonBinder : public Binder<ui::IControlBackend> {
 public:
  explicit SpeedButtonBinder(ui::TSpeedButton& c) : Binder(c, new QToolButton), m_(c) {
    auto* b = static_cast<QToolButton*>(w_.data());
    // Speed buttons never take the focus.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(b, &QToolButton::clicked, b, [this] {
      if (!Input([this] { m_.Click(); })) return;  // the toolbar was rebuilt from its own button
      // w_ is checked again because the handler may have freed the widget. The checked state is
      // then reset from the model's Down, so a click the model refuses leaves the button as the
      // model has it.
      if (w_) {
        QSignalBlocker block(w_);
        static_cast<QToolButton*>(w_.data())->setChecked(m_.Down());
      }
    });
    {
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { Apply(); }
  void Apply() {
    auto* b = static_cast<QToolButton*>(w_.data());
    QPixmap p = ImageOf(m_.Images(), m_.ImageIndex());
    // Without an image the button shows its caption as text; with one it shows only the image, at
    // the image's own size.
    if (p.isNull()) {
      b->setIcon(QIcon());
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
      b->setText(StripAccel(m_.Caption()));
    } else {
      b->setIcon(QIcon(p));
      b->setIconSize(p.size());
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    b->setAutoRaise(m_.Flat());
    // Only buttons with a GroupIndex above 0 can stay pressed.
    b->setCheckable(m_.GroupIndex > 0);
    b->setChecked(m_.Down());
  }
  ui::TSpeedButton& m_;
};

class CheckBoxBinder : public Binder<ui::IControlBackend> {
 public:
  explicit CheckBoxBinder(ui::TCheckBox& c) : Binder(c, new QCheckBox), m_(c) {
    auto* b = static_cast<QCheckBox*>(w_.data());
    // Every toggle, both on and off, goes to the model.
    QObject::connect(b, &QCheckBox::toggled, b, [this](bool on) { Input([this, on] { m_.CheckedFromUser(on); }); });
    {
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { Apply(); }
  void Apply() {
    auto* b = static_cast<QCheckBox*>(w_.data());
    b->setText(Q(m_.Caption()));
    b->setChecked(m_.Checked());
  }
  ui::TCheckBox& m_;
};

// The model keeps the group (radio buttons of one parent), so Qt's own
// exclusivity is off; a click on the checked button leaves it checked.
class RadioButtonBinder : public Binder<ui::IControlBackend> {
 public:
  explicit RadioButtonBinder(ui::TRadioButton& c) : Binder(c, new QRadioButton), m_(c) {
    auto* b = static_cast<QRadioButton*>(w_.data());
    b->setAutoExclusive(false);
    QObject::connect(b, &QRadioButton::toggled, b, [this](bool on) {
      // Only a toggle to on is reported to the model; a toggle to off skips it. In both cases the
      // widget is then set back to the model's Checked, so the model alone decides the state.
      if (on && !Input([this] { m_.CheckedFromUser(true); })) return;
      if (w_) {
        QSignalBlocker block(w_);
        static_cast<QRadioButton*>(w_.data())->setChecked(m_.Checked());
      }
    });
    {
      QSignalBlocker block(w_);
      Apply();
    }
    InitCommon();
  }

 private:
  void Update(ui::TProp) override { Apply(); }
  void Apply() {
    auto* b = static_cast<QRadioButton*>(w_.data());
    b->setText(Q(m_.Caption()));
    b->setChecked(m_.Checked());
  }
  ui::TRadioButton& m_;
};

class EditBinder : public Binder<ui::IControlBackend> {
 public:
  explicit EditBinder(ui::TEdit& c) : Binder(c, new QLineEdit), m_(c) {
    auto* e = static_cast<QLineEdit*>(w_.data());
    // textEdited fires only for user edits, not for setText, so updates from the model do not echo
    // back.
    QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& t) { Input([&] { m_.TextFromUser(S(t)); }); });
    // Cursor moves report too, so a caret move with no selection also updates the model.
    QObject::connect(e, &QLineEdit::selectionChanged, e, [this] { ReportSelection(); });
    QObject::connect(e, &QLineEdit::cursorPositionChanged, e, [this] { ReportSelection(); });
    {
      QSignalBlocker block(w_);
      for (ui::TProp p : {ui::TProp::Text, ui::TProp::ReadOnly, ui::TProp::PasswordChar, ui::TProp::MaxLength}) Update(p);
    }
    InitCommon();
  }

 private:
  // With a selection, the start is the widget's own index and the length counts code points.
  // Without one, the caret position is the number of code points before it and the length is 0.
  void ReportSelection() {
    auto* e = static_cast<QLineEdit*>(w_.data());
    if (e->hasSelectedText()) m_.SelectionFromUser(e->selectionStart(), e->selectedText().toUcs4().size());
    else m_.SelectionFromUser(e->text().left(e->cursorPosition()).toUcs4().size(), 0);
  }
  void Update(ui::TProp p) override {
    auto* e = static_cast<QLineEdit*>(w_.data());
    switch (p) {
      case ui::TProp::Text:
        // The texts are compared first, so an unchanged text keeps the widget's caret and undo
        // history.
        if (S(e->text()) != m_.Text()) e->setText(Q(m_.Text()));
        break;
      case ui::TProp::ReadOnly: e->setReadOnly(m_.ReadOnly()); break;
      case ui::TProp::PasswordChar:
        e->setEchoMode(m_.PasswordChar() ? QLineEdit::Password : QLineEdit::Normal);
        break;
      // A MaxLength of 0 or less gives the widget a cap of 32767.
      case ui::TProp::MaxLength: e->setMaxLength(m_.MaxLength() > 0 ? m_.MaxLength() : 32767); break;
      case ui::TProp::Selection: {
        QString t = e->text();
        // Model positions are converted with ToWidgetPos; an edit holds no line breaks, so only
        // surrogate pairs shift them.
        int a = ToWidgetPos(t, m_.SelStart());
        int b = ToWidgetPos(t, m_.SelStart() + m_.SelLength());
        e->setSelection(a, b - a);
        break;
      }
      default: break;
    }
  }
  ui::TEdit& m_;
};

class MemoBinder : public Binder<ui::IControlBackend> {
 public:
  explicit MemoBinder(ui::TMemo& c) : Binder(c, new QPlainTextEdit), m_(c) {
    auto* e = static_cast<QPlainTextEdit*>(w_.data());
    // Sends the whole text to the model on every change, with each LF turned back into CRLF.
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] {
      m_.TextFromUser(FromWidgetText(static_cast<QPlainTextEdit*>(w_.data())->toPlainText()));
    });
    QObject::connect(e, &QPlainTextEdit::selectionChanged, e, [this] {
      auto* ed = static_cast<QPlainTextEdit*>(w_.data());
      QTextCursor cur = ed->textCursor();
      QString t = ed->toPlainText();
      // Both ends are converted to model positions, where each line break counts two; selecting
      // "b" in "a\nb" reports start 3 and length 1.
      int a = ToModelPos(t, cur.selectionStart());
      m_.SelectionFromUser(a, ToModelPos(t, cur.selectionEnd()) - a);
    });
    {
      QSignalBlocker block(w_);
      for (ui::TProp p : {ui::TProp::Text, ui::TProp::ReadOnly, ui::TProp::WordWrap}) Update(p);
    }
    InitCommon();
  }

 protected:
  // Protected so that RichEditBinder can fall back to it for the properties it does not handle
  // itself.
  void Update(ui::TProp p) override {
    auto* e = static_cast<QPlainTextEdit*>(w_.data());
    switch (p) {
      case ui::TProp::Text:
        // Compared in model form, so an unchanged text keeps the widget's cursor and scroll
        // position.
        if (FromWidgetText(e->toPlainText()) != m_.Text()) e->setPlainText(ToWidgetText(m_.Text()));
        break;
      case ui::TProp::ReadOnly: e->setReadOnly(m_.ReadOnly()); break;
      case ui::TProp::WordWrap:
        e->setLineWrapMode(m_.WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        break;
      case ui::TProp::Selection: {
        QString t = e->toPlainText();
        QTextCursor cur = e->textCursor();
        cur.setPosition(ToWidgetPos(t, m_.SelStart()));
        cur.setPosition(ToWidgetPos(t, m_.SelStart() + m_.SelLength()), QTextCursor::KeepAnchor);
        e->setTextCursor(cur);
        // Scrolls so that the end of the new selection is in view.
        e->ensureCursorVisible();
        break;
      }
      default: break;
    }
  }
  ui::TMemo& m_;
};

// The memo's widget with the model's coloured runs laid over its text: the
// text is set whole, then each run's characters take its colour.
class RichEditBinder : public MemoBinder {
 public:
  explicit RichEditBinder(ui::TRichEdit& c) : MemoBinder(c), r_(c) {
    QSignalBlocker block(w_);
    ApplyRuns();
  }

 private:
  // A new Text and a TextRuns change both end in ApplyRuns. A text equal to the widget's is left
  // alone, together with its formats.
  void Update(ui::TProp p) override {
    if (p == ui::TProp::Text) {
      // A new text has lost its formats; lay the runs over it again.
      auto* e = static_cast<QPlainTextEdit*>(w_.data());
      if (FromWidgetText(e->toPlainText()) != r_.Text()) {
        e->setPlainText(ToWidgetText(r_.Text()));
        ApplyRuns();
      }
      return;
    }
    if (p == ui::TProp::TextRuns) {
      ApplyRuns();
      return;
    }
    MemoBinder::Update(p);
  }
  void ApplyRuns() {
    auto* e = static_cast<QPlainTextEdit*>(w_.data());
    const QString text = e->toPlainText();
    QTextCursor all(e->document());
    all.select(QTextCursor::Document);
    // All formats are cleared first, so runs the model has removed lose their colour.
    all.setCharFormat(QTextCharFormat());
    for (const ui::TRichEdit::TTextRun& run : r_.Runs()) {
      QTextCursor cur(e->document());
      cur.setPosition(ToWidgetPos(text, run.Start));
      cur.setPosition(ToWidgetPos(text, run.Start + run.Length), QTextCursor::KeepAnchor);
      QTextCharFormat format;
      // A run coloured clDefault keeps the default foreground. Run bounds are model positions and
      // are converted the same way as the selection.
      if (run.Color != ui::clDefault) format.setForeground(Color(run.Color));
      cur.setCharFormat(format);
    }
  }
  ui::TRichEdit& r_;
};

class ComboBoxBinder : public Binder<ui::IControlBackend> {
 public:
  explicit ComboBoxBinder(ui::TComboBox& c) : Binder(c, new QComboBox), m_(c) {
    auto* b = static_cast<QComboBox*>(w_.data());
    // NoInsert stops Enter in an editable box from adding the typed text as a new item.
    b->setInsertPolicy(QComboBox::NoInsert);
    // activated fires only for a user's choice, not for setCurrentIndex.
    QObject::connect(b, qOverload<int>(&QComboBox::activated), b, [this](int i) { Input([this, i] { m_.ItemIndexFromUser(i); }); });
    {
      QSignalBlocker block(w_);
      Apply(true);
    }
    InitCommon();
  }

 private:
  // Items are rebuilt only when the items or the style change; every other update only applies the
  // index and the text again.
  void Update(ui::TProp p) override { Apply(p == ui::TProp::Items || p == ui::TProp::Style); }
  void Apply(bool items) {
    auto* b = static_cast<QComboBox*>(w_.data());
    bool editable = m_.Style() == ui::csDropDown;
    // Turning editable on creates a new line edit, so its textEdited connection is made each time
    // that happens.
    if (b->isEditable() != editable) {
      b->setEditable(editable);
      if (editable) {
        QObject::connect(b->lineEdit(), &QLineEdit::textEdited, b, [this](const QString& t) { m_.TextFromUser(S(t)); });
      }
    }
    if (items) {
      b->clear();
      for (const std::string& s : m_.Items()) b->addItem(Q(s));
    }
    // An ItemIndex of -1 leaves no item current.
    b->setCurrentIndex(m_.ItemIndex());
    if (editable) {
      QSignalBlocker inner(b->lineEdit());
      // The line edit's signals are blocked, so writing the model's text is not reported back as
      // an edit.
      if (S(b->currentText()) != m_.Text()) b->setEditText(Q(m_.Text()));
    }
  }
  ui::TComboBox& m_;
};

// Draws the cells that the model computes for an owner-drawn row.
class CellDelegate : public QStyledItemDelegate {
 public:
  // The style paints the background and the selection, then each cell from RowCells is drawn
  // clipped to its own rectangle, image first and text after.
  CellDelegate(ui::TListBox& m, QObject* parent) : QStyledItemDelegate(parent), m_(m) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    if (!m_.OwnerDrawn()) return QStyledItemDelegate::paint(p, opt, index);
    QStyleOptionViewItem o(opt);
    initStyleOption(&o, index);
    // Text and icon are cleared, so the style draws only the background and the selection state.
    o.text.clear();
    o.icon = QIcon();
    o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);  // background and selection
    p->save();
    p->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect r = opt.rect;
    for (const ui::TDrawCell& c : m_.RowCells(index.row())) {
      // A negative width runs the cell to the row's right edge; with Left 40 in a 200-pixel row
      // the width is 160.
      int width = c.Width < 0 ? r.width() - c.Left : c.Width;
      QRect cell(r.left() + c.Left, r.top(), width, r.height());
      p->setClipRect(cell);
      if (c.ImageIndex >= 0) {
        QPixmap img = ImageOf(c.Images, c.ImageIndex);
        // Images without an alpha channel (bitmaps) get their key colour cut out.
        auto* adv = dynamic_cast<TAdvancedListBox*>(&m_);
        if (adv && !img.hasAlphaChannel() && adv->TransparentColor() != ui::clDefault)
          img.setMask(img.createMaskFromColor(Color(adv->TransparentColor())));
        // A strip image: the slice of one image width the row asks for.
        int w = c.ImageWidth > 0 ? c.ImageWidth : img.width();
        // Slice n of a strip starts at n times the image width; with ImageWidth 16 and slice 2 it
        // takes the 16 pixels from x 32.
        QRect src(c.ImageSlice * w, 0, w, img.height());
        // The image is centred vertically in the row.
        p->drawPixmap(QPoint(r.left() + c.ImageLeft, r.top() + (r.height() - img.height()) / 2), img, src);
      }
      // The text area runs from TextLeft to the cell's right edge, and its width is never below
      // zero.
      p->drawText(QRect(r.left() + c.TextLeft, r.top(), std::max(0, cell.right() - (r.left() + c.TextLeft)), r.height()),
                  Qt::AlignVCenter | Qt::AlignLeft, Q(c.Text));
    }
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(opt, index);
    // Owner-drawn rows take their height, row by row, from the model.
    if (m_.OwnerDrawn()) s.setHeight(m_.RowHeight(index.row()));
    return s;
  }

 private:
  ui::TListBox& m_;
};

class ListBoxBinder : public Binder<ui::IControlBackend> {
 public:
  // check_ is non-null only for check list boxes, and it turns on the check handling.
  explicit ListBoxBinder(ui::TListBox& c) : Binder(c, new QListWidget), m_(c), check_(dynamic_cast<ui::TCheckListBox*>(&c)) {
    auto* l = static_cast<QListWidget*>(w_.data());
    l->setItemDelegate(new CellDelegate(m_, l));
    // Mouse input reaches the rows' area, not the frame around it.
    filter_->Watch(l->viewport());
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] { ReportSelection(); });
    QObject::connect(l, &QListWidget::itemClicked, l, [this] { Input([this] { m_.Click(); }); });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this] { Input([this] { m_.DblClick(); }); });
    if (check_) {
      QObject::connect(l, &QListWidget::itemChanged, l, [this](QListWidgetItem* it) {
        auto* lw = static_cast<QListWidget*>(w_.data());
        int row = lw->row(it);
        const bool on = it->checkState() == Qt::Checked;
        // A false result from Input ends the handler before the widget is touched.
        if (!Input([this, row, on] { check_->CheckedFromUser(row, on); })) return;
        // The handler may have refilled the rows: reach the row anew.
        QListWidgetItem* now = row < check_->Count() ? lw->item(row) : nullptr;
        if (!now) return;
        QSignalBlocker block(lw);
        // The box is reset to the model's state, so a change the model refuses is undone; signals
        // are blocked so this does not fire itemChanged again.
        now->setCheckState(check_->Checked(row) ? Qt::Checked : Qt::Unchecked);
      });
    }
    {
      QSignalBlocker block(w_);
      Fill();
    }
    InitCommon();
  }

 private:
  // Rows are sorted because selectedItems follows the order of selection. In single-selection mode
  // the current row is the selected row, or -1 when none is selected.
  void ReportSelection() {
    auto* l = static_cast<QListWidget*>(w_.data());
    std::vector<int> rows;
    for (QListWidgetItem* it : l->selectedItems()) rows.push_back(l->row(it));
    std::sort(rows.begin(), rows.end());
    int current = l->currentRow();
    if (!m_.MultiSelect()) current = rows.empty() ? -1 : rows.front();
    Input([&] { m_.SelectionFromUser(current, rows); });
  }
  void Update(ui::TProp p) override {
    switch (p) {
      case ui::TProp::Items:
      case ui::TProp::Style:
      case ui::TProp::Checked:
      case ui::TProp::ItemEnabled: Fill(); break;
      case ui::TProp::ItemIndex:
      case ui::TProp::Selection: Select(); break;
      default: break;
    }
  }
  void Fill() {
    auto* l = static_cast<QListWidget*>(w_.data());
    l->setSelectionMode(m_.MultiSelect() ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Uniform item sizes would give every row the first row's height, so they are off for variable
    // owner-drawn rows.
    l->setUniformItemSizes(m_.Style() != ui::lbOwnerDrawVariable);
    // Row heights are asked again after a change of the rows or the style.
    l->doItemsLayout();
    // Rows are removed from the end or appended until the widget has the model's count, then each
    // row's text, flags and check state are written again.
    int n = m_.Count();
    while (l->count() > n) delete l->takeItem(l->count() - 1);
    while (l->count() < n) l->addItem(QString());
    for (int i = 0; i < n; ++i) {
      QListWidgetItem* it = l->item(i);
      // Owner-drawn rows carry no text of their own; the delegate draws them.
      it->setText(m_.OwnerDrawn() ? QString() : Q(m_.Items()[static_cast<size_t>(i)]));
      if (check_) {
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        // A row without ItemIsEnabled shows as disabled and cannot be checked.
        if (check_->ItemEnabled(i)) f |= Qt::ItemIsEnabled;
        it->setFlags(f);
        it->setCheckState(check_->Checked(i) ? Qt::Checked : Qt::Unchecked);
      }
    }
    l->viewport()->update();
    // Fill ends in Select, so the new rows show the model's selection.
    Select();
  }
  void Select() {
    auto* l = static_cast<QListWidget*>(w_.data());
    // A single-select list also marks the model's ItemIndex as selected.
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(m_.Selected(i) || (!m_.MultiSelect() && m_.ItemIndex() == i));
    // NoUpdate moves the current row without changing the selection just set.
    if (m_.ItemIndex() >= 0) l->setCurrentRow(m_.ItemIndex(), QItemSelectionModel::NoUpdate);
  }
  ui::TListBox& m_;
  ui::TCheckListBox* check_;
};

class GroupBoxBinder : public Binder<ui::IControlBackend> {
 public:
  explicit GroupBoxBinder(ui::TGroupBox& c) : Binder(c, new QGroupBox), m_(c) {
    // Group boxes get Click on release from the filter.
    filter_->ClickOnRelease = true;
    static_cast<QGroupBox*>(w_.data())->setTitle(Q(m_.Caption()));
    InitCommon();
  }

 private:
  void Update(ui::TProp p) override {
    // Only the caption follows the model; every other property is ignored here.
    if (p == ui::TProp::Text) static_cast<QGroupBox*>(w_.data())->setTitle(Q(m_.Caption()));
  }
  ui::TGroupBox& m_;
};

}  // namespace

std::unique_ptr<ui::IControlBackend> MakeLabelBinder(ui::TLabel& c) { return std::make_unique<LabelBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeButtonBinder(ui::TButton& c) { return std::make_unique<ButtonBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeSpeedButtonBinder(ui::TSpeedButton& c) {
  return std::make_unique<SpeedButtonBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeCheckBoxBinder(ui::TCheckBox& c) { return std::make_unique<CheckBoxBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeRadioButtonBinder(ui::TRadioButton& c) {
  return std::make_unique<RadioButtonBinder>(c);
}
std::unique_ptr<ui::IControlBackend> MakeEditBinder(ui::TEdit& c) { return std::make_unique<EditBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeMemoBinder(ui::TMemo& c) { return std::make_unique<MemoBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeRichEditBinder(ui::TRichEdit& c) { return std::make_unique<RichEditBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeComboBoxBinder(ui::TComboBox& c) { return std::make_unique<ComboBoxBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeListBoxBinder(ui::TListBox& c) { return std::make_unique<ListBoxBinder>(c); }
std::unique_ptr<ui::IControlBackend> MakeGroupBoxBinder(ui::TGroupBox& c) { return std::make_unique<GroupBoxBinder>(c); }

}  // namespace uiqt
