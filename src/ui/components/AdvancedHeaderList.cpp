/*
 * Builds the cells of delimited list rows and assembles a panel from a header control and such a
 * list. RowCells walks the header's sections in order, cutting one column per section from the row
 * and taking an image index off the column's front. The panel wires the inner controls' events to
 * its own handlers and lays out both children again when its size, or the header's visibility or
 * height, changes.
 */
#include "ui/components/AdvancedHeaderList.h"

#include "ui/ImageList.h"

namespace {

// Leading blanks, an optional sign and decimal digits; 0 when none.
int LeadingNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  // Digits stop being read once the value reaches 100000000, so the result is at most 999999999
  // and fits an int.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000; ++i) v = v * 10 + (s[i] - '0');
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

TAdvancedListBox::TAdvancedListBox(ui::TComponent* owner) : ui::TListBox(owner) { SetStyle(ui::lbOwnerDrawFixed); }

// Each setter repaints because RowCells reads these fields whenever a row's cells are built.
void TAdvancedListBox::SetHeaderControl(ui::THeaderControl* h) {
  header_ = h;
  Invalidate();
}

void TAdvancedListBox::SetDelimiter(std::string d) {
  delimiter_ = std::move(d);
  Invalidate();
}

void TAdvancedListBox::SetIndexDelimiter(std::string d) {
  indexDelimiter_ = std::move(d);
  Invalidate();
}

void TAdvancedListBox::SetTransparentColor(ui::TColor c) {
  transparent_ = c;
  Invalidate();
}

void TAdvancedListBox::SetImageList(ui::TImageList* l) {
  images_ = l;
  Invalidate();
}

void TAdvancedListBox::SetImageWidth(int w) {
  imageWidth_ = w;
  Invalidate();
}

std::vector<ui::TDrawCell> TAdvancedListBox::RowCells(int index) const {
  std::vector<ui::TDrawCell> cells;
  if (index < 0 || index >= Count() || !header_) return cells;  // a cleared row
  const std::string& row = Items()[static_cast<size_t>(index)];
  if (header_->Sections().empty()) {
    ui::TDrawCell c;
    c.Width = -1;  // to the row's end
    c.Text = row;
    c.TextLeft = 4;
    cells.push_back(c);
    return cells;
  }
  // Appending the delimiter lets the last column be cut like the others: with three sections and
  // ";", the row "a;b" becomes "a;b;" and gives "a", "b" and an empty third column.
  std::string rest = row + delimiter_;
  int x = 0;
  for (const ui::THeaderSection& s : header_->Sections()) {
    std::string column;
    // With an empty delimiter, the whole row goes to the first section and every later section
    // gets empty text.
    size_t cut = delimiter_.empty() ? std::string::npos : rest.find(delimiter_);
    if (cut == std::string::npos) {
      column = rest;
      rest.clear();
    } else {
      column = rest.substr(0, cut);
      rest.erase(0, cut + delimiter_.size());
    }
    ui::TDrawCell c;
    c.Left = x;
    c.Width = s.Width;
    int textLeft = x + 4;
    size_t bar = indexDelimiter_.empty() ? std::string::npos : column.find(indexDelimiter_);
    // Without an image list, the index prefix stays in the column text.
    if (bar != std::string::npos && images_) {
      // "2|Name" with five images gives image 2 and the text "Name". An index outside the list
      // shows no image, yet the text still moves right by ImageWidth.
      int image = LeadingNumber(column.substr(0, bar));
      column.erase(0, bar + indexDelimiter_.size());
      if (image >= 0 && image < images_->Count()) {
        c.Images = images_;
        c.ImageIndex = image;
        // A row object of 0x30000 picks slice 3 of the strip.
        c.ImageSlice = static_cast<int>((static_cast<uintptr_t>(Objects(index)) >> 16) & 0xFFFF);
        c.ImageLeft = x + 4;
        c.ImageWidth = imageWidth_;
      }
      textLeft += imageWidth_;
    }
    c.Text = column;
    c.TextLeft = textLeft;
    cells.push_back(c);
    // Columns sit side by side, at the running sum of the section widths.
    x += s.Width;
  }
  return cells;
}

// ---------------------------------------------------------------------------

TAdvancedHeaderList::TAdvancedHeaderList(ui::TComponent* owner) : ui::TPanel(owner) {
  SetBevelOuter(ui::bvNone);
  SetSingleBorder(true);
  SetBounds(0, 0, 200, 120);
  header_ = Make<ui::THeaderControl>("", this);
  list_ = Make<TAdvancedListBox>("", this);
  // The list box takes its column count and widths from this header when it builds cells.
  list_->SetHeaderControl(header_);

  header_->OnSectionTrack = [this](ui::TComponent* s, int i) {
    if (OnSectionTrack) OnSectionTrack(s, i);
  };
  header_->OnSectionResize = [this](ui::TComponent* s, int i) {
    // The column widths changed, so the rows are rebuilt and redrawn.
    list_->Invalidate();
    if (OnSectionResize) OnSectionResize(s, i);
  };
  header_->OnSectionClick = [this](ui::TComponent* s, int i) {
    if (OnSectionClick) OnSectionClick(s, i);
  };
  list_->OnMeasureItem = [this](ui::TComponent* s, int index, int& height) {
    if (OnMeasureItem) OnMeasureItem(s, index, height);
  };
  // Both inner controls forward the common events, so a handler may get either one as Sender.
  PassEventsOn(*list_);
  PassEventsOn(*header_);
  LayoutChildren();
}

void TAdvancedHeaderList::PassEventsOn(ui::TWinControl& inner) {
  inner.OnClick = [this](ui::TComponent* s) {
    if (OnClick) OnClick(s);
  };
  inner.OnDblClick = [this](ui::TComponent* s) {
    if (OnDblClick) OnDblClick(s);
  };
  inner.OnEnter = [this](ui::TComponent* s) {
    if (OnEnter) OnEnter(s);
  };
  inner.OnExit = [this](ui::TComponent* s) {
    if (OnExit) OnExit(s);
  };
  inner.OnKeyDown = [this](ui::TComponent* s, uint16_t& k, ui::TShiftState sh) {
    if (OnKeyDown) OnKeyDown(s, k, sh);
  };
  inner.OnKeyUp = [this](ui::TComponent* s, uint16_t& k, ui::TShiftState sh) {
    if (OnKeyUp) OnKeyUp(s, k, sh);
  };
  inner.OnKeyPress = [this](ui::TComponent* s, char32_t& k) {
    if (OnKeyPress) OnKeyPress(s, k);
  };
  inner.OnMouseDown = [this](ui::TComponent* s, ui::TMouseButton b, ui::TShiftState sh, int x, int y) {
    if (OnMouseDown) OnMouseDown(s, b, sh, x, y);
  };
  inner.OnMouseMove = [this](ui::TComponent* s, ui::TShiftState sh, int x, int y) {
    if (OnMouseMove) OnMouseMove(s, sh, x, y);
  };
  inner.OnMouseUp = [this](ui::TComponent* s, ui::TMouseButton b, ui::TShiftState sh, int x, int y) {
    if (OnMouseUp) OnMouseUp(s, b, sh, x, y);
  };
  inner.OnStartDrag = [this](ui::TComponent* s) {
    if (OnStartDrag) OnStartDrag(s);
  };
  // Whether a drop is taken by default follows the header list's own
  // OnDragDrop, as for any control.
  inner.OnDragOver = [this](ui::TComponent* s, ui::TComponent* source, int x, int y, ui::TDragState state,
                            bool& accept) {
    // The default comes from whether OnDragDrop is set; OnDragOver may then change it.
    accept = static_cast<bool>(OnDragDrop);
    if (OnDragOver) OnDragOver(s, source, x, y, state, accept);
  };
  inner.OnDragDrop = [this](ui::TComponent* s, ui::TComponent* source, int x, int y) {
    if (OnDragDrop) OnDragDrop(s, source, x, y);
  };
  inner.OnEndDrag = [this](ui::TComponent* s, ui::TComponent* target, int x, int y) {
    if (OnEndDrag) OnEndDrag(s, target, x, y);
  };
}

void TAdvancedHeaderList::SetHeaderSections(std::vector<ui::THeaderSection> s) {
  // New sections change the columns, so the list repaints its rows.
  header_->SetSections(std::move(s));
  list_->Invalidate();
}

void TAdvancedHeaderList::SetHeaderVisible(bool v) {
  header_->SetVisible(v);
  LayoutChildren();
}

void TAdvancedHeaderList::SetHeaderHeight(int h) {
  header_->SetHeight(h);
  LayoutChildren();
}

// A 200 by 120 panel with a 20-pixel header puts the header at the client top, 196 wide, and the
// list below it, 196 by 96.
void TAdvancedHeaderList::LayoutChildren() {
  ui::TRect cr = ClientRect();
  int top = cr.Top;
  if (header_->Visible()) {
    header_->SetBounds(cr.Left, cr.Top, Width() - 4, header_->Height());
    top += header_->Height();
  }
  int used = header_->Visible() ? header_->Height() : 0;
  list_->SetBounds(cr.Left, top, Width() - 4, Height() - used - 4);
}

void TAdvancedHeaderList::BoundsChanged(bool sizeChanged) {
  ui::TPanel::BoundsChanged(sizeChanged);
  // header_ and list_ are still null when the constructor's SetBounds runs, so layout waits until
  // both exist.
  if (sizeChanged && header_ && list_) LayoutChildren();
}
