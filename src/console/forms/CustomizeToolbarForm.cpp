/*
 * A modal dialog that edits the toolbar text: the left list offers either the visible navigation
 * nodes or the FUNCTION lines of the default toolbar, and the right list holds the toolbar's items
 * in order. Each row's Data points at a TToolbarItem owned by sourceItems_ or selectedItems_, and
 * selectedItems_ is kept in the same order as the right list's rows. The caller sets ToolbarText
 * before showing; FormShow parses it into the right list and OK writes the rows back into
 * ToolbarText. The form made last is reachable through CustomizeToolbarForm() until it is
 * destroyed.
 */
#include "console/forms/CustomizeToolbarForm.h"

#include <functional>
#include <utility>

#include "console/MessageTexts.h"
#include "console/NavigationTree.h"
#include "console/PageRow.h"
#include "console/forms/ConfigForm.h"
#include "foundation/RecordImage.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor only when it still points at that form.
TCustomizeToolbarForm* g_customizeToolbar = nullptr;

// Every button of the dialog is 25 pixels high; only position and width vary.
TButton* CustomizeToolbarFormMakeButton(TForm* form, const char* name, const char* caption, int left, int top, int width) {
  auto* button = form->Make<TButton>(name, form);
  button->SetCaption(caption);
  button->SetBounds(left, top, width, 25);
  return button;
}

}  // namespace

TCustomizeToolbarForm* CustomizeToolbarForm() { return g_customizeToolbar; }

TCustomizeToolbarForm::TCustomizeToolbarForm(TComponent* owner) : TForm(owner) {
  SetName("CustomizeToolbarForm");
  SetCaption("Tool Bar Customization");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 560, 380);
  // With KeyPreview the form sees Escape before the focused control does.
  KeyPreview = true;

  // The right list's own picture store; pictures are copied in from either of the main window's
  // image lists, so one list can show items of both.
  ComboImages = Make<TImageList>("ComboImages");

  MenuType = Make<TComboBox>("MenuType", this);
  MenuType->SetStyle(csDropDownList);
  MenuType->SetBounds(8, 8, 220, 24);
  MenuType->SetItems({"Menu items", "Functions"});
  MenuType->SetItemIndex(0);
  MenuType->OnChange = [this](TComponent* s) { MenuTypeChange(s); };

  ListView = Make<TListView>("ListView", this);
  ListView->SetBounds(8, 40, 220, 290);
  ListView->SetViewStyle(vsList);
  ComboView = Make<TListView>("ComboView", this);
  ComboView->SetBounds(330, 8, 220, 322);
  ComboView->SetViewStyle(vsList);
  ComboView->SetSmallImages(ComboImages);
  for (TListView* list : {ListView, ComboView}) {
    list->HideSelection = false;
    list->OnClick = [this](TComponent* s) { ListViewClick(s); };
    list->OnSelectItem = [this](TComponent* s, TListItem*, bool) { ListViewClick(s); };
  }
  // A double click adds on the left and removes on the right.
  ListView->OnDblClick = [this](TComponent* s) { SelectButtonClick(s); };
  ComboView->OnDblClick = [this](TComponent* s) { RemoveButtonClick(s); };

  SelectButton = CustomizeToolbarFormMakeButton(this, "SelectButton", "&Add ->", 236, 100, 86);
  RemoveButton = CustomizeToolbarFormMakeButton(this, "RemoveButton", "<- &Remove", 236, 132, 86);
  DividerButton = CustomizeToolbarFormMakeButton(this, "DividerButton", "Add &Divider", 236, 176, 86);
  UpButton = CustomizeToolbarFormMakeButton(this, "UpButton", "Up", 236, 220, 86);
  DownButton = CustomizeToolbarFormMakeButton(this, "DownButton", "Down", 236, 252, 86);
  OKButton = CustomizeToolbarFormMakeButton(this, "OKButton", "&OK", 370, 342, 86);
  OKButton->SetDefault(true);
  CancelButton = CustomizeToolbarFormMakeButton(this, "CancelButton", "&Cancel", 464, 342, 86);
  CancelButton->Cancel = true;
  CancelButton->ModalResult = mrCancel;

  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  RemoveButton->OnClick = [this](TComponent* s) { RemoveButtonClick(s); };
  DividerButton->OnClick = [this](TComponent* s) { DividerButtonClick(s); };
  UpButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  DownButton->OnClick = [this](TComponent* s) { DownButtonClick(s); };
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnKeyPress = [this](TComponent* s, char32_t& key) { FormKeyPress(s, key); };

  g_customizeToolbar = this;
}

TCustomizeToolbarForm::~TCustomizeToolbarForm() {
  // The check keeps a later form's registration when an older one is destroyed.
  if (g_customizeToolbar == this) g_customizeToolbar = nullptr;
}

void TCustomizeToolbarForm::FormShow(TComponent* /*Sender*/) {
  // The lists are rebuilt on every show, so the dialog always starts from the current ToolbarText.
  FillSourceList();
  FillSelectedList();
  UpdateToolbarButtons();
}

void TCustomizeToolbarForm::FormKeyPress(TComponent* /*Sender*/, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Swallowing the key keeps Escape from reaching the controls once the dialog is cancelled.
  Key = 0;
  SetModalResult(mrCancel);
}

void TCustomizeToolbarForm::MenuTypeChange(TComponent* /*Sender*/) {
  FillSourceList();
  UpdateToolbarButtons();
}

const TToolbarItem* TCustomizeToolbarForm::ItemOf(const TListItem* row) const {
  // Works for rows of both lists, since both keep a TToolbarItem in Data; a null row gives null.
  return row ? static_cast<const TToolbarItem*>(row->Data) : nullptr;
}

void TCustomizeToolbarForm::FillSourceList() {
  ListView->BeginUpdate();
  // The rows are cleared before sourceItems_ frees the items they point at.
  ListView->Clear();
  sourceItems_.clear();
  TConfigForm* main = ConfigForm();
  auto add = [this](TToolbarItem entry, int image) {
    auto* row = ListView->AddItem();
    row->SetCaption(entry.Caption);
    row->SetImageIndex(image);
    // The item lives on the heap, so the pointer put into Data stays valid when the vector grows.
    sourceItems_.push_back(std::make_unique<TToolbarItem>(std::move(entry)));
    row->Data = sourceItems_.back().get();
  };
  // Index 1 is "Functions": the default toolbar's FUNCTION lines with the main ImageList;
  // otherwise the navigation tree with the small images.
  if (MenuType->ItemIndex() == 1) {
    ListView->SetSmallImages(main ? main->ImageList : nullptr);
    for (const TToolbarItem& line : ParseToolbarItems(MessageTexts::DefaultToolbar)) {
      if (line.Type != "FUNCTION") continue;
      add(line, line.ImageIndex);
    }
  } else if (main) {
    ListView->SetSmallImages(main->SmallImageList);
    // Pre-order over the nodes that show; a hidden node hides its subtree.
    std::function<void(TTreeNode*)> visit = [&](TTreeNode* node) {
      const TNavigationNode* record = NavigationRecord(node);
      // A node is offered only when its record exists, is marked visible and the tree node shows;
      // returning here skips its children too.
      if (!record || record->Visible != 1 || !node->Visible()) return;
      TToolbarItem entry;
      entry.Caption = record->Title;
      entry.ImageIndex = record->SmallImage;
      // Navigation items use the small image list, which MenuImages records for the toolbar text.
      entry.MenuImages = true;
      entry.Type = record->Type;
      entry.Value = record->ID;
      add(std::move(entry), record->SmallImage);
      for (int i = 0; i < node->Count(); ++i) visit(node->Item(i));
    };
    // With no main window the menu-item list stays empty.
    for (int i = 0; i < main->NodeMenu->TopCount(); ++i) visit(main->NodeMenu->TopNode(i));
  }
  ListView->EndUpdate();
}

void TCustomizeToolbarForm::FillSelectedList() {
  ComboView->Clear();
  selectedItems_.clear();
  ComboImages->Clear();
  TConfigForm* main = ConfigForm();
  for (const TToolbarItem& line : ParseToolbarItems(ToolbarText)) {
    // A line's MenuImages flag picks the image list its index refers to.
    TImageList* images = main ? (line.MenuImages ? main->SmallImageList : main->ImageList) : nullptr;
    AddSelectedItem(line.Caption, line.Type, line.ImageIndex, images, line.Value);
  }
}

void TCustomizeToolbarForm::AddSelectedItem(const std::string& caption, const std::string& type, int imageIndex,
                                            TImageList* images, const std::string& value) {
  auto entry = std::make_unique<TToolbarItem>();
  entry->Type = type;
  entry->Caption = caption;
  entry->ImageIndex = imageIndex;
  // A divider always gets the divider caption and no picture, whatever was passed.
  if (type == "DIVIDER") {
    entry->Caption = MessageTexts::ToolbarDivider;
    entry->ImageIndex = -1;
  }
  // The value is cut on a UTF-8 boundary to at most kToolbarTextMax bytes.
  entry->Value = value.substr(0, Utf8CutLength(value, kToolbarTextMax));
  TConfigForm* main = ConfigForm();
  // MenuImages is true only when the pictures came from the main window's small image list.
  entry->MenuImages = main && images && images == main->SmallImageList;
  auto* row = ComboView->AddItem();
  row->SetCaption(entry->Caption);
  int picture = -1;
  // An index outside the source list gives no picture (-1) instead of failing.
  if (entry->ImageIndex >= 0 && images && entry->ImageIndex < images->Count())
    picture = ComboImages->Add(images->Image(entry->ImageIndex));
  row->SetImageIndex(picture);
  row->Data = entry.get();
  // The right list's rows and selectedItems_ grow together, so row index i matches entry i.
  selectedItems_.push_back(std::move(entry));
  UpdateToolbarButtons();
}

void TCustomizeToolbarForm::SelectButtonClick(TComponent* /*Sender*/) {
  const TToolbarItem* item = ItemOf(ListView->Selected());
  if (!item) return;
  const TToolbarItem copy = *item;
  AddSelectedItem(copy.Caption, copy.Type, copy.ImageIndex, ListView->SmallImages(), copy.Value);
}

void TCustomizeToolbarForm::RemoveButtonClick(TComponent* /*Sender*/) {
  TListItem* row = ComboView->Selected();
  if (!row) return;
  const int index = row->Index();
  ComboView->DeleteItem(index);
  // The entry is erased at the same index as the row, keeping both in step.
  selectedItems_.erase(selectedItems_.begin() + index);
  UpdateToolbarButtons();
}

void TCustomizeToolbarForm::MoveSelected(int step) {
  TListItem* row = ComboView->Selected();
  if (!row) return;
  const int from = row->Index();
  const int to = from + step;
  // A move past either end does nothing.
  if (to < 0 || to >= ComboView->Count()) return;
  TListItem* other = ComboView->Item(to);
  // The two rows change places: texts, pictures and items.
  const std::string caption = row->Caption();
  const int image = row->ImageIndex();
  void* data = row->Data;
  row->SetCaption(other->Caption());
  row->SetImageIndex(other->ImageIndex());
  row->Data = other->Data;
  other->SetCaption(caption);
  other->SetImageIndex(image);
  other->Data = data;
  // Rows swap their texts, pictures and Data, and the owning vector swaps the same two places, so
  // ownership still follows row order.
  std::swap(selectedItems_[static_cast<std::size_t>(from)], selectedItems_[static_cast<std::size_t>(to)]);
  // The selection follows the moved item, so repeated Up or Down clicks keep moving it.
  ComboView->SetItemIndex(to);
  ComboView->Item(to)->MakeVisible();
  UpdateToolbarButtons();
}

void TCustomizeToolbarForm::UpButtonClick(TComponent* /*Sender*/) { MoveSelected(-1); }

void TCustomizeToolbarForm::DownButtonClick(TComponent* /*Sender*/) { MoveSelected(1); }

void TCustomizeToolbarForm::DividerButtonClick(TComponent* /*Sender*/) {
  AddSelectedItem(MessageTexts::ToolbarDivider, "DIVIDER", -1, nullptr, "");
}

void TCustomizeToolbarForm::ListViewClick(TComponent* /*Sender*/) { UpdateToolbarButtons(); }

void TCustomizeToolbarForm::UpdateToolbarButtons() {
  const int selected = ComboView->ItemIndex();
  RemoveButton->SetEnabled(selected >= 0);
  SelectButton->SetEnabled(ListView->Selected() != nullptr);
  // Up and Down need a selection in the right list; Down also needs one below it, so with none
  // selected all three stay disabled.
  UpButton->SetEnabled(RemoveButton->Enabled() && selected > 0);
  DownButton->SetEnabled(RemoveButton->Enabled() && selected < ComboView->Count() - 1);
}

void TCustomizeToolbarForm::OKButtonClick(TComponent* /*Sender*/) {
  std::vector<TToolbarItem> items;
  // The text is built from the rows in their shown order; a row without an item is left out.
  for (int i = 0; i < ComboView->Count(); ++i)
    if (const TToolbarItem* item = ItemOf(ComboView->Item(i))) items.push_back(*item);
  ToolbarText = ToolbarItemsText(items);
  SetModalResult(mrOk);
}

const TPageRow& CustomizeToolbarFormRow() {
  static const TPageRow row{
      .FormName = "TCustomizeToolbarForm", .CreationRank = 56, .Factory = CreateConsoleForm<TCustomizeToolbarForm>};
  return row;
}
