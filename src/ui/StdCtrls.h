#pragma once
// The standard controls: label, buttons, check box, radio button, edit, memo,
// combo box, list box, check list box, group box.
//
// Change events: setting Checked, Text or ItemIndex in code fires OnChange
// just as the user's change does (the forms' change tracking relies on it),
// but only when the value really changes. A check box's or radio button's
// click handler of the old forms is its OnChange here. ItemIndex -1 means
// nothing is selected. Item lists are vectors of UTF-8 texts; every row of a
// list or combo box carries an integer object (intptr_t, 0 by default).
#include <cstdint>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TImageList;

class TLabel : public TControl {
 public:
  using TControl::TControl;
  UI_CLASS(TLabel)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);

 private:
  TAlignment alignment_ = taLeftJustify;
  bool wordWrap_ = false;
};

class TButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TButton)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  // Set on the form when the button is clicked (before OnClick runs).
  TModalResult ModalResult = mrNone;
  bool Default() const { return default_; }
  void SetDefault(bool d);
  bool Cancel = false;  // Esc clicks it
  void Click() override;

 private:
  bool default_ = false;
};

// A flat button that never takes the focus; shows an image from an image list.
class TSpeedButton : public TControl {
 public:
  using TControl::TControl;
  UI_CLASS(TSpeedButton)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  TImageList* Images() const { return images_; }
  int ImageIndex() const { return imageIndex_; }
  void SetImage(TImageList* images, int index);
  bool Flat() const { return flat_; }
  void SetFlat(bool f);
  // GroupIndex > 0: the buttons of a group with the same parent stay down one at a time.
  int GroupIndex = 0;
  bool AllowAllUp = false;
  bool Down() const { return down_; }
  void SetDown(bool d);
  void Click() override;

 private:
  TImageList* images_ = nullptr;
  int imageIndex_ = -1;
  bool flat_ = false;
  bool down_ = false;
};

class TCheckBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TCheckBox)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  bool Checked() const { return checked_; }
  void SetChecked(bool c);  // fires OnChange when it changes
  void CheckedFromUser(bool c) { SetChecked(c); }
  TNotifyEvent OnChange;

 private:
  bool checked_ = false;
};

// Radio buttons with the same parent form one group: checking one unchecks
// the others. OnChange fires on the button that became checked only.
class TRadioButton : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TRadioButton)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  void CheckedFromUser(bool c) { SetChecked(c); }
  TNotifyEvent OnChange;

 private:
  bool checked_ = false;
};

// Shared by edit and memo. SelStart and SelLength count Unicode characters of Text().
class TCustomEdit : public TWinControl {
 public:
  using TWinControl::TWinControl;
  void SetText(std::string s) override;  // fires OnChange when the text changes
  void TextFromUser(std::string s) { SetText(std::move(s)); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r);
  int MaxLength() const { return maxLength_; }  // 0: no limit
  void SetMaxLength(int n);
  int SelStart() const { return selStart_; }
  int SelLength() const { return selLength_; }
  void SetSelection(int start, int length);
  void SetSelStart(int s) { SetSelection(s, 0); }
  void SelectAll();
  std::string SelText() const;
  void SelectionFromUser(int start, int length);
  bool Modified = false;  // set by every change of the text, cleared by the form
  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  bool readOnly_ = false;
  int maxLength_ = 0;
  int selStart_ = 0;
  int selLength_ = 0;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  UI_CLASS(TEdit)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  char32_t PasswordChar() const { return passwordChar_; }  // 0: shows the text
  void SetPasswordChar(char32_t c);

 private:
  char32_t passwordChar_ = 0;
};

// Multi-line text. Text() joins the lines with "\r\n".
class TMemo : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  UI_CLASS(TMemo)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  void AddLine(const std::string& line);
  int LineCount() const { return static_cast<int>(Lines().size()); }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool w);
  bool WantReturns = true;
  bool WantTabs = false;

 private:
  bool wordWrap_ = true;
};

// The rich text box: a memo whose lines may be coloured. SelColor is the
// colour the text AddLine appends takes (clDefault: the box's own text
// colour), as a rich edit's selection attributes colour what is typed next.
// The colours are kept as runs over character positions of Text() (Unicode
// characters, a line break counting two, as SelStart does). Replacing the
// text with SetText or SetLines drops every colour; appending keeps them.
class TRichEdit : public TMemo {
 public:
  using TMemo::TMemo;
  UI_CLASS(TRichEdit)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  struct TTextRun {
    int Start = 0;
    int Length = 0;
    TColor Color = clDefault;
    bool operator==(const TTextRun&) const = default;
  };

  TColor SelColor() const { return selColor_; }
  void SetSelColor(TColor c) { selColor_ = c; }
  // Appends a line in SelColor (TMemo::AddLine would append it uncoloured).
  void AddLine(const std::string& line);
  void SetText(std::string s) override;
  // The coloured runs in text order; text outside them has the box's colour.
  const std::vector<TTextRun>& Runs() const { return runs_; }
  // The colour of the character at a position; clDefault outside every run.
  TColor ColorAt(int pos) const;
  // The colour of a line's first character (clDefault for an empty line or
  // a line beyond the last).
  TColor LineColor(int line) const;

 private:
  std::vector<TTextRun> runs_;
  TColor selColor_ = clDefault;
  bool appending_ = false;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TComboBox)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  const std::vector<std::string>& Items() const { return items_; }
  // Replaces the items; nothing is selected afterwards (a drop-down keeps its text).
  void SetItems(std::vector<std::string> items);
  // Items from a text of lines ("\r\n" or "\n").
  void SetItemsText(const std::string& text);
  std::string ItemsText() const;  // lines joined with "\r\n"
  int AddItem(const std::string& s, intptr_t object = 0);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  intptr_t Objects(int i) const { return objects_.at(static_cast<size_t>(i)); }
  int IndexOf(const std::string& s) const;  // exact match, -1 when absent
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int i);  // fires OnChange when it changes; sets Text
  // Drop-down: the typed text; list: selects the item with that text.
  void SetText(std::string s) override;
  // A choice from the list: OnChange when the item changed, then OnSelect
  // (also for the item already chosen).
  void ItemIndexFromUser(int i) {
    SetItemIndex(i);
    if (OnSelect) OnSelect(this);
  }
  void TextFromUser(std::string s) { SetText(std::move(s)); }
  bool Sorted = false;  // AddItem keeps the items sorted
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;

 private:
  TComboBoxStyle style_ = csDropDown;
  std::vector<std::string> items_;
  std::vector<intptr_t> objects_;
  int itemIndex_ = -1;
};

// One cell of an owner-drawn row, in pixels from the row's left edge.
struct TDrawCell {
  int Left = 0;
  int Width = 0;
  std::string Text;
  int TextLeft = 0;
  const TImageList* Images = nullptr;
  int ImageIndex = -1;  // -1: no image
  int ImageSlice = 0;   // the slice of a strip image, in image widths
  int ImageLeft = 0;
  int ImageWidth = 0;
};

// Owner-drawn rows are ItemHeight high (fixed) or as high as OnMeasureItem
// makes each (variable).
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// The height of row `Index` of an owner-drawn list of variable height; Height
// comes in as the list's ItemHeight.
using TMeasureItemEvent = std::function<void(TComponent* Control, int Index, int& Height)>;

class TListBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TListBox)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);  // clears the selection
  int AddItem(const std::string& s, intptr_t object = 0);
  void InsertItem(int index, const std::string& s, intptr_t object = 0);
  void DeleteItem(int index);
  void SetItem(int index, const std::string& s);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  intptr_t Objects(int i) const { return objects_.at(static_cast<size_t>(i)); }
  void SetObject(int i, intptr_t o);
  int IndexOf(const std::string& s) const;
  bool Sorted = false;

  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool m);
  bool ExtendedSelect = true;
  // The focused row in multi-select mode, the selected row otherwise; -1 for none.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int i);  // selects that row alone; fires OnChange when it changes
  bool Selected(int i) const { return selected_.at(static_cast<size_t>(i)) != 0; }
  void SetSelected(int i, bool s);  // fires OnChange when it changes
  int SelCount() const;
  // The user chose rows: the focused row and the full selection.
  void SelectionFromUser(int itemIndex, const std::vector<int>& selectedRows);

  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int h);
  // Owner-drawn rows: the cells of a row, computed by the model (empty = plain text).
  virtual std::vector<TDrawCell> RowCells(int index) const;
  bool OwnerDrawn() const { return style_ != lbStandard; }
  // The height a row shows at: ItemHeight, or for lbOwnerDrawVariable what
  // OnMeasureItem gives (at least 1).
  int RowHeight(int index);
  TMeasureItemEvent OnMeasureItem;
  // Repaint request after a change that affects drawing.
  void Invalidate() { Changed(TProp::Items); }

  TNotifyEvent OnChange;

 protected:
  void ItemsChanged() { Changed(TProp::Items); }
  virtual void RowsInserted(int index, int count);
  virtual void RowsDeleted(int index, int count);
  virtual void RowsReset();

 private:
  std::vector<std::string> items_;
  std::vector<intptr_t> objects_;
  std::vector<char> selected_;
  int itemIndex_ = -1;
  bool multiSelect_ = false;
  TListBoxStyle style_ = lbStandard;
  int itemHeight_ = 16;
};

// A list box with a check mark per row; rows can be disabled one by one.
class TCheckListBox : public TListBox {
 public:
  using TListBox::TListBox;
  UI_CLASS(TCheckListBox)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  bool Checked(int i) const { return checked_.at(static_cast<size_t>(i)) != 0; }
  void SetChecked(int i, bool c);  // fires OnClickCheck when it changes
  void CheckedFromUser(int i, bool c);  // ignored for a disabled row
  bool ItemEnabled(int i) const { return enabled_.at(static_cast<size_t>(i)) != 0; }
  void SetItemEnabled(int i, bool e);
  // The row whose check mark changed last.
  int LastCheckedRow() const { return lastChecked_; }
  TNotifyEvent OnClickCheck;

 protected:
  void RowsInserted(int index, int count) override;
  void RowsDeleted(int index, int count) override;
  void RowsReset() override;

 private:
  std::vector<char> checked_;
  std::vector<char> enabled_;
  int lastChecked_ = -1;
};

class TGroupBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TGroupBox)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  // Aligned children stay clear of the frame and the caption.
  TRect ClientRect() const override { return {2, 16, Width() - 2, Height() - 2}; }
};

// Number of Unicode characters in a UTF-8 text.
int Utf8Length(const std::string& s);
// Byte offset of the character at `index` (clamped to the text's length).
size_t Utf8Offset(const std::string& s, int index);

}  // namespace ui
