#pragma once
// TAdvancedHeaderList: a list whose rows are delimited texts shown in the
// columns of a header control above it.
//
// Row format: the columns of a row are separated by Delimiter (";"); a column
// of the form "<image index>|<text>" (IndexDelimiter "|") shows that image of
// ImageList before its text. The high 16 bits of the row's object choose the
// slice of a strip image (slice n starts at n * ImageWidth). A row with more
// columns than the header has sections shows the first ones only; without
// sections the whole row text shows.
//
// TAdvancedListBox computes the cells of a row (RowCells); the renderer draws
// them. TAdvancedHeaderList makes and owns its header control and list box,
// lays them out, and passes their events on with the inner control as sender:
// every event both inner controls have (clicks, mouse, keys, focus, drag and
// drop) from each of them, the section events from the header and
// OnMeasureItem from the list. The list's properties (its font, style, drag
// mode and drag cursor among them) pass through to the list box, HeaderFont
// to the header control.
#include <string>
#include <vector>

#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"

class TAdvancedListBox : public ui::TListBox {
 public:
  explicit TAdvancedListBox(ui::TComponent* owner);
  UI_CLASS(TAdvancedListBox)
  ui::THeaderControl* HeaderControl() const { return header_; }
  void SetHeaderControl(ui::THeaderControl* h);
  const std::string& Delimiter() const { return delimiter_; }
  void SetDelimiter(std::string d);
  const std::string& IndexDelimiter() const { return indexDelimiter_; }
  void SetIndexDelimiter(std::string d);
  ui::TColor TransparentColor() const { return transparent_; }
  void SetTransparentColor(ui::TColor c);
  ui::TImageList* ImageList() const { return images_; }
  void SetImageList(ui::TImageList* l);
  int ImageWidth() const { return imageWidth_; }
  void SetImageWidth(int w);
  std::vector<ui::TDrawCell> RowCells(int index) const override;

 private:
  ui::THeaderControl* header_ = nullptr;
  std::string delimiter_ = ";";
  std::string indexDelimiter_ = "|";
  ui::TColor transparent_ = ui::clWhite;
  ui::TImageList* images_ = nullptr;
  int imageWidth_ = 16;
};

class TAdvancedHeaderList : public ui::TPanel {
 public:
  explicit TAdvancedHeaderList(ui::TComponent* owner);
  UI_CLASS(TAdvancedHeaderList)

  ui::THeaderControl* Header() const { return header_; }
  TAdvancedListBox* ListBox() const { return list_; }

  // Passed through to the list box.
  ui::TImageList* ImageList() const { return list_->ImageList(); }
  void SetImageList(ui::TImageList* l) { list_->SetImageList(l); }
  int ImageWidth() const { return list_->ImageWidth(); }
  void SetImageWidth(int w) { list_->SetImageWidth(w); }
  ui::TColor ImageTransparentColor() const { return list_->TransparentColor(); }
  void SetImageTransparentColor(ui::TColor c) { list_->SetTransparentColor(c); }
  const std::vector<std::string>& Items() const { return list_->Items(); }
  void SetItems(std::vector<std::string> items) { list_->SetItems(std::move(items)); }
  int AddItem(const std::string& row, intptr_t object = 0) { return list_->AddItem(row, object); }
  const std::string& Delimiter() const { return list_->Delimiter(); }
  void SetDelimiter(std::string d) { list_->SetDelimiter(std::move(d)); }
  const std::string& ImageIndexDelimiter() const { return list_->IndexDelimiter(); }
  void SetImageIndexDelimiter(std::string d) { list_->SetIndexDelimiter(std::move(d)); }
  bool MultiSelect() const { return list_->MultiSelect(); }
  void SetMultiSelect(bool m) { list_->SetMultiSelect(m); }
  int ItemHeight() const { return list_->ItemHeight(); }
  void SetItemHeight(int h) { list_->SetItemHeight(h); }
  void SetSorted(bool s) { list_->Sorted = s; }
  void SetExtendedSelect(bool e) { list_->ExtendedSelect = e; }
  ui::TListBoxStyle ListBoxStyle() const { return list_->Style(); }
  void SetListBoxStyle(ui::TListBoxStyle s) { list_->SetStyle(s); }
  const ui::TFont& ListFont() const { return list_->Font(); }
  void SetListFont(const ui::TFont& f) { list_->SetFont(f); }
  ui::TDragMode DragMode() const override { return list_->DragMode(); }
  void SetDragMode(ui::TDragMode m) override { list_->SetDragMode(m); }
  ui::TCursor DragCursor() const override { return list_->DragCursor(); }
  void SetDragCursor(ui::TCursor c) override { list_->SetDragCursor(c); }

  // Passed through to the header control.
  const std::vector<ui::THeaderSection>& HeaderSections() const { return header_->Sections(); }
  void SetHeaderSections(std::vector<ui::THeaderSection> s);
  bool HeaderVisible() const { return header_->Visible(); }
  void SetHeaderVisible(bool v);
  int HeaderHeight() const { return header_->Height(); }
  void SetHeaderHeight(int h);
  const ui::TFont& HeaderFont() const { return header_->Font(); }
  void SetHeaderFont(const ui::TFont& f) { header_->SetFont(f); }

  // Run-time access to the selection.
  int ItemIndex() const { return list_->ItemIndex(); }
  void SetItemIndex(int i) { list_->SetItemIndex(i); }
  bool Selected(int i) const { return list_->Selected(i); }
  void SetSelected(int i, bool s) { list_->SetSelected(i, s); }
  int SelCount() const { return list_->SelCount(); }

  // Events of the inner controls, raised with the inner control as sender.
  ui::TSectionEvent OnSectionTrack;
  ui::TSectionEvent OnSectionResize;
  ui::TSectionEvent OnSectionClick;
  ui::TMeasureItemEvent OnMeasureItem;

  // Places the header and the list inside the panel.
  void LayoutChildren();

 protected:
  void BoundsChanged(bool sizeChanged) override;

 private:
  // Passes the inner control's events on to this list's handlers.
  void PassEventsOn(ui::TWinControl& inner);
  ui::THeaderControl* header_ = nullptr;
  TAdvancedListBox* list_ = nullptr;
};
