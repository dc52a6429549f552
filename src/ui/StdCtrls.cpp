/*
 * Implements the standard controls' models: each setter stores a value, reports it with
 * Changed(TProp::…) so the widget backend made by CreateBackend can redraw, and fires the
 * control's event only when the value really differs. Text positions such as SelStart and the rich
 * edit's runs count Unicode characters, which Utf8Length and Utf8Offset translate to and from
 * UTF-8 bytes. List and combo boxes keep items, objects and selection flags in parallel vectors
 * that every insert, delete and reset updates together. TListBox's RowsInserted, RowsDeleted and
 * RowsReset hooks let TCheckListBox keep its own per-row vectors aligned with them.
 */
#include "ui/StdCtrls.h"

#include <algorithm>
#include <cctype>

#include "foundation/StringUnit.h"
#include "ui/Form.h"

namespace ui {
namespace {

// Case-insensitive order for Sorted lists; std::upper_bound relies on the items already being in
// this order.
bool LessNoCase(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

// Puts "\r\n" between lines but not after the last, so {"a","b"} gives "a\r\nb" and an empty
// vector gives "".
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts 1
// and "\r\n" counts 2.
int Utf8Length(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Walks lead bytes until the index-th one. For "aéb" (bytes a, two for é, b) index 2 gives 3; an
// index at or past the end gives s.size().
size_t Utf8Offset(const std::string& s, int index) {
  if (index <= 0) return 0;
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == index) return i;
      ++n;
    }
  }
  return s.size();
}

// ---------------------------------------------------------------------------

std::unique_ptr<IControlBackend> TLabel::CreateBackend(IWidgetFactory& f) { return f.CreateLabel(*this); }

void TLabel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Changed(TProp::Alignment);
}

void TLabel::SetWordWrap(bool w) {
  if (w == wordWrap_) return;
  wordWrap_ = w;
  Changed(TProp::WordWrap);
}

std::unique_ptr<IControlBackend> TButton::CreateBackend(IWidgetFactory& f) { return f.CreateButton(*this); }

void TButton::SetDefault(bool d) {
  if (d == default_) return;
  default_ = d;
  Changed(TProp::Default);
}

// The form's modal result is set before the base Click runs.
void TButton::Click() {
  if (ModalResult != mrNone) {
    if (TForm* f = ParentForm()) f->SetModalResult(ModalResult);
  }
  TWinControl::Click();
}

std::unique_ptr<IControlBackend> TSpeedButton::CreateBackend(IWidgetFactory& f) { return f.CreateSpeedButton(*this); }

void TSpeedButton::SetImage(TImageList* images, int index) {
  if (images == images_ && index == imageIndex_) return;
  images_ = images;
  imageIndex_ = index;
  Changed(TProp::Glyph);
}

void TSpeedButton::SetFlat(bool f) {
  if (f == flat_) return;
  flat_ = f;
  Changed(TProp::Flat);
}

// Going down releases every other speed button under the same parent with the same positive
// GroupIndex; their SetDown(false) calls do not recurse further because only a down button scans
// the group.
void TSpeedButton::SetDown(bool d) {
  if (d == down_) return;
  down_ = d;
  Changed(TProp::Down);
  if (d && GroupIndex > 0 && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* s = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (s && s != this && s->GroupIndex == GroupIndex) s->SetDown(false);
    }
  }
}

// In a group, a click toggles when AllowAllUp is set and otherwise can only press the button down;
// outside a group Down is untouched.
void TSpeedButton::Click() {
  if (GroupIndex > 0) SetDown(AllowAllUp ? !down_ : true);
  TControl::Click();
}

std::unique_ptr<IControlBackend> TCheckBox::CreateBackend(IWidgetFactory& f) { return f.CreateCheckBox(*this); }

void TCheckBox::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  Changed(TProp::Checked);
  if (OnChange) OnChange(this);
}

std::unique_ptr<IControlBackend> TRadioButton::CreateBackend(IWidgetFactory& f) { return f.CreateRadioButton(*this); }

// Other buttons are cleared through checked_ directly, so only the newly checked one fires
// OnChange; unchecking returns before OnChange, so it fires no event at all.
void TRadioButton::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  Changed(TProp::Checked);
  if (!c) return;
  if (Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
      if (r && r != this && r->checked_) {
        r->checked_ = false;
        r->Changed(TProp::Checked);
      }
    }
  }
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------

void TCustomEdit::SetText(std::string s) {
  // Comparing first keeps Modified and OnChange untouched when the same text is set again.
  if (s == Text()) return;
  TWinControl::SetText(std::move(s));
  int len = Utf8Length(Text());
  // A shorter text pulls the selection back inside it: selection 8+2 on a text cut to 5 characters
  // becomes 5+0.
  if (selStart_ > len || selStart_ + selLength_ > len) {
    selStart_ = std::min(selStart_, len);
    selLength_ = std::min(selLength_, len - selStart_);
  }
  Modified = true;
  Change();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetReadOnly(bool r) {
  if (r == readOnly_) return;
  readOnly_ = r;
  Changed(TProp::ReadOnly);
}

void TCustomEdit::SetMaxLength(int n) {
  if (n == maxLength_) return;
  maxLength_ = n;
  Changed(TProp::MaxLength);
}

// Clamps start to [0, len] and length to what remains, so (3, 99) on "abcde" becomes (3, 2); only
// a real change is reported.
void TCustomEdit::SetSelection(int start, int length) {
  int len = Utf8Length(Text());
  start = std::clamp(start, 0, len);
  length = std::clamp(length, 0, len - start);
  if (start == selStart_ && length == selLength_) return;
  selStart_ = start;
  selLength_ = length;
  Changed(TProp::Selection);
}

// Same clamping as SetSelection but raises no Changed, so the backend is not asked to set the
// selection.
void TCustomEdit::SelectionFromUser(int start, int length) {
  int len = Utf8Length(Text());
  selStart_ = std::clamp(start, 0, len);
  selLength_ = std::clamp(length, 0, len - selStart_);
}

void TCustomEdit::SelectAll() { SetSelection(0, Utf8Length(Text())); }

// Character positions become byte offsets before substr, so multi-byte characters are never cut.
std::string TCustomEdit::SelText() const {
  size_t a = Utf8Offset(Text(), selStart_);
  size_t b = Utf8Offset(Text(), selStart_ + selLength_);
  return Text().substr(a, b - a);
}

std::unique_ptr<IControlBackend> TEdit::CreateBackend(IWidgetFactory& f) { return f.CreateEdit(*this); }

void TEdit::SetPasswordChar(char32_t c) {
  if (c == passwordChar_) return;
  passwordChar_ = c;
  Changed(TProp::PasswordChar);
}

std::unique_ptr<IControlBackend> TMemo::CreateBackend(IWidgetFactory& f) { return f.CreateMemo(*this); }

std::vector<std::string> TMemo::Lines() const { return SplitLines(Text()); }

void TMemo::SetLines(const std::vector<std::string>& lines) { SetText(JoinLines(lines)); }

// An empty text takes the line without a leading break, so the first line does not start with
// "\r\n".
void TMemo::AddLine(const std::string& line) { SetText(Text().empty() ? line : Text() + "\r\n" + line); }

void TMemo::SetWordWrap(bool w) {
  if (w == wordWrap_) return;
  wordWrap_ = w;
  Changed(TProp::WordWrap);
}

// ---------------------------------------------------------------------------

std::unique_ptr<IControlBackend> TRichEdit::CreateBackend(IWidgetFactory& f) { return f.CreateRichEdit(*this); }

// The run starts after the existing text plus two characters for the "\r\n" that TMemo::AddLine
// inserts: adding "cd" to "ab" gives a run at 4 of length 2 over "ab\r\ncd". appending_ stops the
// virtual SetText reached through TMemo::AddLine from dropping the runs.
void TRichEdit::AddLine(const std::string& line) {
  const int start = Text().empty() ? 0 : Utf8Length(Text()) + 2;
  appending_ = true;
  TMemo::AddLine(line);
  appending_ = false;
  const int length = Utf8Length(line);
  // Uncoloured or empty lines add no run, so Runs() holds only coloured text.
  if (selColor_ == clDefault || length == 0) return;
  runs_.push_back(TTextRun{start, length, selColor_});
  Changed(TProp::TextRuns);
}

// Any replacement of the text other than an append drops all runs, since their positions would no
// longer match.
void TRichEdit::SetText(std::string s) {
  if (!appending_ && !runs_.empty() && s != Text()) {
    runs_.clear();
    Changed(TProp::TextRuns);
  }
  TMemo::SetText(std::move(s));
}

// Returns the first run containing pos, scanning linearly.
TColor TRichEdit::ColorAt(int pos) const {
  for (const TTextRun& run : runs_)
    if (pos >= run.Start && pos < run.Start + run.Length) return run.Color;
  return clDefault;
}

TColor TRichEdit::LineColor(int line) const {
  const std::vector<std::string> lines = Lines();
  if (line < 0 || line >= static_cast<int>(lines.size()) || lines[static_cast<size_t>(line)].empty()) return clDefault;
  int start = 0;
  for (int i = 0; i < line; ++i) start += Utf8Length(lines[static_cast<size_t>(i)]) + 2;
  return ColorAt(start);
}

// ---------------------------------------------------------------------------

std::unique_ptr<IControlBackend> TComboBox::CreateBackend(IWidgetFactory& f) { return f.CreateComboBox(*this); }

void TComboBox::SetStyle(TComboBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed(TProp::Style);
}

// Every object resets to 0 and nothing stays selected; only a list-style box clears its text, and
// no OnChange fires.
void TComboBox::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  objects_.assign(items_.size(), 0);
  itemIndex_ = -1;
  if (style_ == csDropDownList) TWinControl::SetText("");
  Changed(TProp::Items);
}

void TComboBox::SetItemsText(const std::string& text) { SetItems(SplitLines(text)); }

std::string TComboBox::ItemsText() const { return JoinLines(items_); }

int TComboBox::AddItem(const std::string& s, intptr_t object) {
  size_t at = items_.size();
  // upper_bound puts a new item after any equal ones, so the order of equal items is their
  // insertion order.
  if (Sorted) at = static_cast<size_t>(std::upper_bound(items_.begin(), items_.end(), s, LessNoCase) - items_.begin());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), s);
  objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(at), object);
  // Keeps the same item selected: index 2 with an insert at 1 becomes 3.
  if (itemIndex_ >= static_cast<int>(at)) ++itemIndex_;
  Changed(TProp::Items);
  return static_cast<int>(at);
}

void TComboBox::Clear() { SetItems({}); }

int TComboBox::IndexOf(const std::string& s) const {
  auto it = std::find(items_.begin(), items_.end(), s);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Any out-of-range index means no selection. The base SetText is called directly so this class's
// SetText and its index lookup are not re-entered.
void TComboBox::SetItemIndex(int i) {
  if (i < -1 || i >= Count()) i = -1;
  if (i == itemIndex_) return;
  itemIndex_ = i;
  TWinControl::SetText(i >= 0 ? items_[static_cast<size_t>(i)] : std::string());
  Changed(TProp::ItemIndex);
  if (OnChange) OnChange(this);
}

// A list-style box accepts only an item's exact text; any other text selects nothing and clears
// it. A drop-down keeps the typed text and points ItemIndex at the matching item or -1.
void TComboBox::SetText(std::string s) {
  if (style_ == csDropDownList) {
    SetItemIndex(IndexOf(s));
    return;
  }
  if (s == Text()) return;
  itemIndex_ = IndexOf(s);
  TWinControl::SetText(std::move(s));
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------

std::unique_ptr<IControlBackend> TListBox::CreateBackend(IWidgetFactory& f) { return f.CreateListBox(*this); }

// Whether a selection existed is taken before the vectors are replaced, since OnChange fires only
// when one is lost.
void TListBox::SetItems(std::vector<std::string> items) {
  bool hadSelection = itemIndex_ != -1 || SelCount() > 0;
  items_ = std::move(items);
  objects_.assign(items_.size(), 0);
  selected_.assign(items_.size(), 0);
  itemIndex_ = -1;
  // Lets a subclass resize its own per-row vectors to the new Count().
  RowsReset();
  Changed(TProp::Items);
  if (hadSelection && OnChange) OnChange(this);
}

int TListBox::AddItem(const std::string& s, intptr_t object) {
  int at = Count();
  if (Sorted) {
    at = static_cast<int>(std::upper_bound(items_.begin(), items_.end(), s, LessNoCase) - items_.begin());
  }
  InsertItem(at, s, object);
  return at;
}

// Clamps the index so inserting past the end appends; the new row starts unselected and
// RowsInserted keeps subclass vectors aligned.
void TListBox::InsertItem(int index, const std::string& s, intptr_t object) {
  index = std::clamp(index, 0, Count());
  auto at = static_cast<std::ptrdiff_t>(index);
  items_.insert(items_.begin() + at, s);
  objects_.insert(objects_.begin() + at, object);
  selected_.insert(selected_.begin() + at, 0);
  if (itemIndex_ >= index) ++itemIndex_;
  RowsInserted(index, 1);
  Changed(TProp::Items);
}

void TListBox::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  auto at = static_cast<std::ptrdiff_t>(index);
  // Read before erasing, since both the flag and ItemIndex refer to the row being removed.
  bool wasSelected = selected_[static_cast<size_t>(index)] != 0 || itemIndex_ == index;
  items_.erase(items_.begin() + at);
  objects_.erase(objects_.begin() + at);
  selected_.erase(selected_.begin() + at);
  if (itemIndex_ == index) itemIndex_ = -1;
  else if (itemIndex_ > index) --itemIndex_;
  RowsDeleted(index, 1);
  Changed(TProp::Items);
  if (wasSelected && OnChange) OnChange(this);
}

void TListBox::SetItem(int index, const std::string& s) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<size_t>(index)] = s;
  Changed(TProp::Items);
}

void TListBox::Clear() { SetItems({}); }

// at() throws std::out_of_range for a bad index, unlike the silently ignoring item setters.
void TListBox::SetObject(int i, intptr_t o) {
  objects_.at(static_cast<size_t>(i)) = o;
  Changed(TProp::Items);
}

int TListBox::IndexOf(const std::string& s) const {
  auto it = std::find(items_.begin(), items_.end(), s);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TListBox::SetMultiSelect(bool m) {
  if (m == multiSelect_) return;
  multiSelect_ = m;
  Changed(TProp::Style);
}

// Replaces the whole selection with that one row through SelectionFromUser, which fires OnChange
// on a change; Changed(ItemIndex) is raised even when nothing changed.
void TListBox::SetItemIndex(int i) {
  if (i < -1 || i >= Count()) i = -1;
  std::vector<int> rows;
  if (i >= 0) rows.push_back(i);
  SelectionFromUser(i, rows);
  Changed(TProp::ItemIndex);
}

// In single-select mode, deselecting a row that is not the current one leaves ItemIndex as it is.
void TListBox::SetSelected(int i, bool s) {
  if (i < 0 || i >= Count()) return;
  if (!multiSelect_) {
    SetItemIndex(s ? i : (itemIndex_ == i ? -1 : itemIndex_));
    return;
  }
  if ((selected_[static_cast<size_t>(i)] != 0) == s) return;
  selected_[static_cast<size_t>(i)] = s;
  Changed(TProp::Selection);
  if (OnChange) OnChange(this);
}

int TListBox::SelCount() const { return static_cast<int>(std::count(selected_.begin(), selected_.end(), 1)); }

// Out-of-range rows are skipped and duplicates collapse into one flag; OnChange fires only when
// the flags or the focused row differ. No Changed is raised.
void TListBox::SelectionFromUser(int itemIndex, const std::vector<int>& rows) {
  std::vector<char> sel(items_.size(), 0);
  for (int r : rows) {
    if (r >= 0 && r < Count()) sel[static_cast<size_t>(r)] = 1;
  }
  if (itemIndex < -1 || itemIndex >= Count()) itemIndex = -1;
  if (sel == selected_ && itemIndex == itemIndex_) return;
  selected_ = std::move(sel);
  itemIndex_ = itemIndex;
  if (OnChange) OnChange(this);
}

void TListBox::SetStyle(TListBoxStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed(TProp::Style);
}

void TListBox::SetItemHeight(int h) {
  if (h == itemHeight_) return;
  itemHeight_ = h;
  Changed(TProp::Style);
}

// A measured height of 0 or less becomes 1.
int TListBox::RowHeight(int index) {
  int height = itemHeight_;
  if (style_ == lbOwnerDrawVariable && OnMeasureItem) OnMeasureItem(this, index, height);
  return std::max(height, 1);
}

// Plain list boxes have no per-row data of their own, so the hooks do nothing and rows have no
// cells.
std::vector<TDrawCell> TListBox::RowCells(int) const { return {}; }
void TListBox::RowsInserted(int, int) {}
void TListBox::RowsDeleted(int, int) {}
void TListBox::RowsReset() {}

std::unique_ptr<IControlBackend> TCheckListBox::CreateBackend(IWidgetFactory& f) { return f.CreateCheckListBox(*this); }

// Records the row as LastCheckedRow before OnClickCheck runs, so the handler can read it.
void TCheckListBox::SetChecked(int i, bool c) {
  if (i < 0 || i >= Count() || (checked_[static_cast<size_t>(i)] != 0) == c) return;
  checked_[static_cast<size_t>(i)] = c;
  lastChecked_ = i;
  Changed(TProp::Checked);
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::CheckedFromUser(int i, bool c) {
  if (i < 0 || i >= Count() || !ItemEnabled(i)) return;
  SetChecked(i, c);
}

void TCheckListBox::SetItemEnabled(int i, bool e) {
  if (i < 0 || i >= Count() || (enabled_[static_cast<size_t>(i)] != 0) == e) return;
  enabled_[static_cast<size_t>(i)] = e;
  Changed(TProp::ItemEnabled);
}

// Inserted rows start unchecked and enabled, at the same positions as the base list's rows.
void TCheckListBox::RowsInserted(int index, int count) {
  auto at = static_cast<std::ptrdiff_t>(index);
  checked_.insert(checked_.begin() + at, static_cast<size_t>(count), 0);
  enabled_.insert(enabled_.begin() + at, static_cast<size_t>(count), 1);
}

void TCheckListBox::RowsDeleted(int index, int count) {
  auto at = static_cast<std::ptrdiff_t>(index);
  checked_.erase(checked_.begin() + at, checked_.begin() + at + count);
  enabled_.erase(enabled_.begin() + at, enabled_.begin() + at + count);
}

void TCheckListBox::RowsReset() {
  checked_.assign(static_cast<size_t>(Count()), 0);
  enabled_.assign(static_cast<size_t>(Count()), 1);
}

std::unique_ptr<IControlBackend> TGroupBox::CreateBackend(IWidgetFactory& f) { return f.CreateGroupBox(*this); }

}  // namespace ui
