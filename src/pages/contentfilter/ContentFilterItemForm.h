#pragma once
// TContentFilterItemForm, "Filter": edits one content filter through a
// description in which every condition and action is a line and the
// variable parts are links. Ticking a row of the condition list adds a
// condition of that template (Ctrl held: before the caret's condition);
// unticking removes every condition of it. Ticking an action row switches
// the action on (fields as the action table below says). A click on a link
// opens the value dialog of that condition or action, or, on an "and"/"or"
// word at the start of a line, the And/Or dialog; the buttons beside the
// description move, delete, bracket and negate the caret's condition.
//
// Callers (the content-filter page, the account pages) go through
// EditContentFilter: the dialog is made once at start-up and reused. On OK
// the filter gets the edited title, actions and conditions; Cancel changes
// nothing of the caller's filter. A read-only filter opens with OK disabled.
// In conditions-only mode title and actions are hidden and not written.
//
// Link clicks are handled through the posted message 1072 (wParam 0 refresh
// the buttons, 1 a condition's value, 2 its and/or link, 3 an action row's
// value; lParam the condition index or the action row), so that the value
// dialogs open after the click is done.
//
// Description layout: line i is condition i; the shown actions follow in
// row order. Positions are characters of the description's text
// (TRichEditWithLinks). Link texts longer than 32 bytes are cut (never
// inside a UTF-8 character) and end in " ...".
#include <array>
#include <cstdint>
#include <string>

#include "contentfilter/ContentFilterUnit.h"
#include "foundation/ObjectCollection.h"
#include "ui/UI.h"
#include "ui/components/RichEditWithLinks.h"

inline constexpr std::uint32_t kFilterEditorMessage = 1072;
inline constexpr int kConditionTemplates = 34;
inline constexpr int kActionTemplates = 16;

class TContentFilterObject {
 public:
  virtual ~TContentFilterObject() = default;
  TContentFilterCondition Condition;
  std::int32_t TemplateRow = 0;  // recomputed by every rebuild
  std::int32_t Position = 0;
};

class TContentFilterItemForm : public ui::TForm {
 public:
  explicit TContentFilterItemForm(ui::TComponent* owner);
  ~TContentFilterItemForm() override;
  UI_CLASS(TContentFilterItemForm)

  TContentFilterItem EditedFilter;
  TObjectCollection<TContentFilterObject> ConditionObjects;
  std::uint8_t DefaultLinkAnd = 1;
  std::uint8_t ConditionsOnly = 0;
  std::int32_t FullHeight = 0;
  std::array<std::int32_t, kActionTemplates> ActionLines{};
  TRichEditWithLinks* DescriptionBox = nullptr;

  // The template row a condition is shown with and the text of its link
  // ("" when the line has none).
  static int ConditionRow(const TContentFilterCondition& c, std::string& link);
  // Whether an action row is shown (and ticked) for these actions, and its
  // link text ("" when none).
  static bool ActionShown(const TContentFilterActions& a, int row);
  static std::string ActionLink(const TContentFilterActions& a, int row);
  static std::string ShortenLinkText(const std::string& text);
  // The list texts of the two check lists.
  static std::string ConditionListText(int row);
  static std::string ActionListText(int row);

  void FormCreate();
  void FormShow(ui::TComponent* Sender);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);
  void TitleEditChange(ui::TComponent* Sender);
  void ConditionListBoxClickCheck(ui::TComponent* Sender);
  void ConditionListBoxDblClick(ui::TComponent* Sender);
  void UpButtonClick(ui::TComponent* Sender);
  void ConditionDeleteButtonClick(ui::TComponent* Sender);
  void RoundLButtonClick(ui::TComponent* Sender);
  void NotButtonClick(ui::TComponent* Sender);
  void OKButtonClick(ui::TComponent* Sender);
  void LinkClicked(ui::TComponent* Sender, int position, const std::string& text);

  void ToggleTemplate(bool ticked, int row, int list);
  void BuildDescription();
  void UpdateDescriptionButtons();
  void EditConditionValue(int index, bool andOr);
  void EditActionValue(int row);
  void LoadConditions();
  void StoreConditions();
  void ClearConditions();

  ui::TPanel* TitlePanel = nullptr;
  ui::TLabel* TitleLabel = nullptr;
  ui::TEdit* TitleEdit = nullptr;
  ui::TLabel* FilterFlags = nullptr;
  ui::TPanel* ConditionPanel = nullptr;
  ui::TCheckListBox* ConditionListBox = nullptr;
  ui::TPanel* ActionPanel = nullptr;
  ui::TCheckListBox* ActionListBox = nullptr;
  ui::TPanel* DescriptionPanel = nullptr;
  ui::TSpeedButton* UpButton = nullptr;
  ui::TSpeedButton* DownButton = nullptr;
  ui::TSpeedButton* ConditionDeleteButton = nullptr;
  ui::TSpeedButton* RoundLButton = nullptr;
  ui::TSpeedButton* RoundRButton = nullptr;
  ui::TSpeedButton* NotButton = nullptr;
  ui::TPanel* DescPanel = nullptr;
  ui::TPanel* ButtonPanel = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void HandleEditorMessage(ui::TMessage& m);
  // The condition on the caret's line; -1 on an action line or without one.
  int CaretCondition() const;
  void AddDescriptionLine(const std::string& line, std::vector<TRichEditWithLinks::TLinkRange>& links);
  bool building_ = false;  // the form itself ticks rows: no toggling
};

// The dialog while it exists; nullptr otherwise.
TContentFilterItemForm* ContentFilterItemForm();

// Shows the dialog modally on `filter`; with conditionsOnly only the
// conditions can be edited. True on OK, and `filter` then holds the result.
bool EditContentFilter(TContentFilterItem& filter, bool conditionsOnly = false);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentFilterItemFormRow();
