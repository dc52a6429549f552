/*
 * Edits one content filter in a modal dialog: the conditions and actions are ticked from two
 * template lists and shown as linked lines in a rich-edit description. EditContentFilter copies
 * the filter into EditedFilter. FormShow turns its conditions into TContentFilterObject entries in
 * ConditionObjects and calls BuildDescription. BuildDescription rebuilds every line, ticks the
 * matching template rows and records which line shows each action. Ticks, the side buttons and
 * link clicks change ConditionObjects or EditedFilter.Actions and then rebuild. Caret moves and
 * link clicks are posted as kFilterEditorMessage and handled later by HandleEditorMessage. OK
 * copies ConditionObjects back into EditedFilter.Conditions, and EditContentFilter copies the
 * result to the caller.
 */
#include "pages/contentfilter/ContentFilterItemForm.h"

#include <cstdio>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "pages/contentfilter/ActionValueForms.h"
#include "pages/contentfilter/ConditionValueForms.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Set by the constructor and cleared by the destructor; EditContentFilter reuses this form instead
// of making a new one.
TContentFilterItemForm* contentFilterItemFormInstance = nullptr;

// What ticking a condition row sets in a new condition; Field -1 for the
// kinds other than 0.
struct TTemplate {
  std::uint8_t Kind;
  int Field;
};
// One entry per condition list row, in list order; ConditionRow searches it from the top and
// ToggleTemplate uses it to start new conditions.
constexpr TTemplate kTemplates[kConditionTemplates] = {
    {0, 0},  {0, 1},  {0, 2},  {0, 3},  {0, 7},  {0, 4},  {0, 5},  {0, 8},  {0, 17}, {0, 18}, {0, 14}, {0, 22},
    {0, 10}, {0, 9},  {6, -1}, {0, 6},  {0, 13}, {0, 11}, {0, 12}, {0, 16}, {2, -1}, {7, -1}, {4, -1}, {0, 15},
    {0, 19}, {5, -1}, {0, 28}, {0, 20}, {9, -1}, {8, -1}, {0, 23}, {0, 24}, {10, -1}, {3, -1},
};

constexpr int kRFC822Row = 21;

// The placeholder word of a condition row; nullptr for the rows without a link.
const std::string* ConditionPlaceholder(int row) {
  switch (row) {
    // These rows show no value link; all other rows without their own case show the "contains some
    // words" placeholder.
    case 10: case 26: case 27: case 30: case 33: return nullptr;
    case 14: return &MT::LocalRemote;
    case 20: return &MT::HasSize;
    case 21: return &MT::RFC822;
    case 22: return &MT::ExecuteApplication;
    case 25: return &MT::RBLServer;
    case 28: return &MT::HasHits;
    case 29: return &MT::HasProb;
    case 31: return &MT::StrAntivirus;
    case 32: return &MT::HasTime;
    default: return &MT::ContainsSomeWords;
  }
}

const std::string* ActionPlaceholder(int row) {
  switch (row) {
    case 2: case 3: return &MT::ForwardToEmailAddress;
    case 4: case 5: return &MT::EmailSend;
    case 6: return &MT::ExecuteApplication;
    case 7: return &MT::MessageHeader;
    case 8: return &MT::HeaderFooter;
    case 10: return &MT::PathText;
    case 11: case 12: return &MT::SomeText;
    // Rows without a placeholder, including 0, 1 and 14, give no link word here.
    default: return nullptr;
  }
}

std::string WithoutLinkTags(std::string text) {
  for (const char* tag : {"<a>", "</a>"}) {
    // Removes every occurrence of each tag, not just the first.
    for (std::size_t at; (at = text.find(tag)) != std::string::npos;) text.erase(at, std::string(tag).size());
  }
  return text;
}

// The first "%s" replaced; nothing else of the template is interpreted.
std::string PutLink(std::string text, const std::string& link) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, link);
  return text;
}

std::string OrPlaceholder(const std::string& value, const std::string& placeholder) {
  // A value that is empty after trimming shows the placeholder, so a link always has something to
  // click.
  return Trim(value).empty() ? placeholder : value;
}

std::string Comparison(std::uint8_t smaller) { return smaller ? "<" : ">"; }

}  // namespace

TContentFilterItemForm* ContentFilterItemForm() { return contentFilterItemFormInstance; }

// -- Templates ----------------------------------------------------------------

int TContentFilterItemForm::ConditionRow(const TContentFilterCondition& c, std::string& link) {
  int row = -1;
  for (int r = 0; r < kConditionTemplates; ++r) {
    const TTemplate& t = kTemplates[r];
    // Kinds other than field match on the kind alone; field conditions must also match the field
    // number, and the first matching row wins.
    if (t.Kind == c.Kind && (t.Kind != ckField || t.Field == c.Field)) {
      row = r;
      break;
    }
  }
  link.clear();
  if (row < 0) {
    // A field no row offers reads as row 0 with its value; a kind no row
    // offers keeps the template's "%s".
    if (c.Kind == ckField) link = OrPlaceholder(c.Value, MT::ContainsSomeWords);
    return 0;
  }
  const std::string* placeholder = ConditionPlaceholder(row);
  if (!placeholder) return row;
  switch (row) {
    case 14: case 21: case 31: case 32: link = *placeholder; break;
    // Number is in bytes, shown in whole kB. For example, 51200 with SizeSmaller 0 shows "> 50
    // kB".
    case 20: link = Comparison(c.SizeSmaller) + " " + std::to_string(c.Number / 1024) + " kB"; break;
    case 22: link = OrPlaceholder(c.Value, *placeholder); break;
    case 25: link = OrPlaceholder(c.SecondValue, *placeholder); break;
    case 28: {
      char buffer[32];
      // Number is stored times 100, so 250 shows as "2.50".
      std::snprintf(buffer, sizeof buffer, "%.2f", c.Number / 100.0);
      link = Comparison(c.SizeSmaller) + " " + buffer;
      break;
    }
    case 29: link = Comparison(c.SizeSmaller) + " " + std::to_string(c.Number) + " %"; break;
    default: link = OrPlaceholder(c.Value, *placeholder); break;
  }
  return row;
}

bool TContentFilterItemForm::ActionShown(const TContentFilterActions& a, int row) {
  switch (row) {
    // One row covers Reject, Delete and Accept; it is shown when any of them is set.
    case 0: return a.Reject || a.Delete || a.Accept;
    // Inverted: the row is shown when ProcessNext is 0, that is, when later filters are stopped.
    case 1: return a.ProcessNext == 0;
    case 2: return !a.Forward.empty();
    case 3: return a.CopyMessage;
    case 4: return a.Respond;
    case 5: return a.SendMessage;
    case 6: return a.Execute;
    case 7: return a.EditHeaders;
    case 8: return a.HeaderFooter;
    case 9: return a.StripAll;
    case 10: return a.Extract;
    case 11: return a.Append;
    case 12: return a.SMTPResponse;
    case 13: return a.FixRFC822;
    case 14: return a.MarkSpam || a.MarkGenuine;
    case 15: return a.TarpitSender;
    default: return false;
  }
}

std::string TContentFilterItemForm::ActionLink(const TContentFilterActions& a, int row) {
  const std::string* placeholder = ActionPlaceholder(row);
  switch (row) {
    case 0: return a.Reject ? MT::MessageActionReject : a.Accept ? MT::MessageActionAccept : MT::MessageActionDelete;
    // A Forward of ";" is the value a fresh tick stores, and it shows the placeholder rather than
    // the bare separator.
    case 2: return Trim(a.Forward) == ";" ? *placeholder : OrPlaceholder(a.Forward, *placeholder);
    case 3: return OrPlaceholder(a.CopyMessageTo, *placeholder);
    case 4: case 5: case 7: case 8: return *placeholder;
    case 6: return OrPlaceholder(a.ExecuteFilter, *placeholder);
    case 10: return OrPlaceholder(a.ExtractTo, *placeholder);
    case 11: return OrPlaceholder(a.AppendText, *placeholder);
    case 12: return OrPlaceholder(a.SMTPMessage, *placeholder);
    default: return {};  // row 14 keeps its own link text
  }
}

std::string TContentFilterItemForm::ShortenLinkText(const std::string& text) {
  constexpr std::size_t kShown = 32;
  if (text.size() <= kShown) return text;
  // The cut moves right while the last kept byte is non-ASCII, so it ends after an ASCII byte or
  // at the end of the text and never splits a multi-byte character. A 40-byte ASCII text keeps 32
  // bytes plus " ...".
  std::size_t n = kShown;
  while (n < text.size() && static_cast<unsigned char>(text[n - 1]) >= 0x80) ++n;
  return text.substr(0, n) + " ...";
}

std::string TContentFilterItemForm::ConditionListText(int row) {
  const std::string& text = MT::ConditionConst[static_cast<std::size_t>(row)];
  const std::string* placeholder = ConditionPlaceholder(row);
  // The list rows show plain text with the placeholder in place of "%s"; the real values appear
  // only in the description.
  return placeholder ? PutLink(WithoutLinkTags(text), *placeholder) : WithoutLinkTags(text);
}

std::string TContentFilterItemForm::ActionListText(int row) {
  // Row 0 takes its list text from MessageAction, not from ActionConst.
  if (row == 0) return MT::MessageAction;
  const std::string& text = MT::ActionConst[static_cast<std::size_t>(row)];
  const std::string* placeholder = ActionPlaceholder(row);
  return placeholder ? PutLink(WithoutLinkTags(text), *placeholder) : WithoutLinkTags(text);
}

// -- Creation -----------------------------------------------------------------

TContentFilterItemForm::TContentFilterItemForm(TComponent* owner) : TForm(owner) {
  SetName("ContentFilterItemForm");
  SetCaption("Filter");
  SetHint("Select conditions and actions and specify values in the content filter description.");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  KeyPreview = true;
  SetBounds(0, 0, 560, 600);

  const TControlKit kit(*this);
  TitlePanel = kit.Panel("TitlePanel", this, alTop);
  TitlePanel->SetHeight(44);
  TitleLabel = Make<TLabel>("TitleLabel", TitlePanel);
  TitleLabel->SetCaption("&Title:");
  TitleLabel->SetBounds(8, 14, 40, 16);
  TitleEdit = Make<TEdit>("TitleEdit", TitlePanel);
  TitleEdit->SetMaxLength(62);
  TitleEdit->SetBounds(52, 10, 340, 21);
  FilterFlags = Make<TLabel>("FilterFlags", TitlePanel);
  FilterFlags->SetBounds(400, 14, 150, 16);
  ConditionPanel = kit.Panel("ConditionPanel", this, alTop);
  ConditionPanel->SetHeight(160);
  ConditionListBox = Make<TCheckListBox>("ConditionListBox", ConditionPanel);
  // The tags tell the shared handlers apart: 0 is the condition list and 1 the action list;
  // DownButton and RoundRButton have tag 1 for the same reason.
  ConditionListBox->Tag = 0;
  ConditionListBox->SetAlign(alClient);
  ActionPanel = kit.Panel("ActionPanel", this, alTop);
  ActionPanel->SetHeight(140);
  ActionListBox = Make<TCheckListBox>("ActionListBox", ActionPanel);
  ActionListBox->Tag = 1;
  ActionListBox->SetAlign(alClient);
  ButtonPanel = kit.Panel("ButtonPanel", this, alBottom);
  ButtonPanel->SetHeight(40);
  OKButton = Make<TButton>("OKButton", ButtonPanel);
  OKButton->SetCaption("OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(390, 8, 75, 25);
  CancelButton = Make<TButton>("CancelButton", ButtonPanel);
  CancelButton->SetCaption("Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(475, 8, 75, 25);
  DescriptionPanel = kit.Panel("DescriptionPanel", this, alClient);
  DescriptionPanel->SetHeight(200);
  UpButton = kit.SpeedButton("UpButton", DescriptionPanel, "", 4, 4, 24, 24);
  UpButton->SetHint("Move up");
  DownButton = kit.SpeedButton("DownButton", DescriptionPanel, "", 4, 30, 24, 24);
  DownButton->SetHint("Move down");
  DownButton->Tag = 1;
  ConditionDeleteButton = kit.SpeedButton("ConditionDeleteButton", DescriptionPanel, "", 4, 56, 24, 24);
  ConditionDeleteButton->SetHint("Delete");
  RoundLButton = kit.SpeedButton("RoundLButton", DescriptionPanel, "", 4, 82, 24, 24);
  RoundLButton->SetHint("(");
  RoundRButton = kit.SpeedButton("RoundRButton", DescriptionPanel, "", 4, 108, 24, 24);
  RoundRButton->SetHint(")");
  RoundRButton->Tag = 1;
  NotButton = kit.SpeedButton("NotButton", DescriptionPanel, "", 4, 134, 24, 24);
  NotButton->SetHint("NOT");
  DescPanel = Make<TPanel>("DescPanel", DescriptionPanel);
  DescPanel->SetBevelOuter(bvLowered);
  DescPanel->SetBounds(32, 4, 520, 190);

  TitleEdit->OnChange = [this](TComponent* s) { TitleEditChange(s); };
  ConditionListBox->OnClickCheck = [this](TComponent* s) { ConditionListBoxClickCheck(s); };
  // Both lists share one tick handler, which reads the list's Tag to tell conditions from actions.
  ActionListBox->OnClickCheck = [this](TComponent* s) { ConditionListBoxClickCheck(s); };
  ConditionListBox->OnDblClick = [this](TComponent* s) { ConditionListBoxDblClick(s); };
  UpButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  DownButton->OnClick = [this](TComponent* s) { UpButtonClick(s); };
  ConditionDeleteButton->OnClick = [this](TComponent* s) { ConditionDeleteButtonClick(s); };
  RoundLButton->OnClick = [this](TComponent* s) { RoundLButtonClick(s); };
  RoundRButton->OnClick = [this](TComponent* s) { RoundLButtonClick(s); };
  NotButton->OnClick = [this](TComponent* s) { NotButtonClick(s); };
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  // Posted work comes back here; WParam selects the job, as handled in HandleEditorMessage.
  OnMessage(kFilterEditorMessage, [this](TMessage& m) { HandleEditorMessage(m); });
  FormCreate();
  // Registered last, so ContentFilterItemForm returns only a fully built form.
  contentFilterItemFormInstance = this;
}

TContentFilterItemForm::~TContentFilterItemForm() {
  // Only clears the pointer when it still points to this form, so a newer instance stays
  // registered.
  if (contentFilterItemFormInstance == this) contentFilterItemFormInstance = nullptr;
}

void TContentFilterItemForm::FormCreate() {
  ConditionsOnly = 0;
  // Taken from the constructor's bounds (600). FormShow measures the conditions-only height from
  // it: 600 - 140 - 44 = 416.
  FullHeight = Height();
  DescriptionBox = Make<TRichEditWithLinks>("DescItem", DescPanel);
  DescriptionBox->SetAlign(alClient);
  DescriptionBox->OnLinkClicked = [this](TComponent* s, int position, const std::string& text) {
    LinkClicked(s, position, text);
  };
  // Mouse and keys both move the caret; the buttons follow once it has moved.
  DescriptionBox->OnCaretMove = [this](TComponent*) { PostMessage(kFilterEditorMessage, 0, 0); };
  std::vector<std::string> conditions, actions;
  for (int row = 0; row < kConditionTemplates; ++row) conditions.push_back(ConditionListText(row));
  for (int row = 0; row < kActionTemplates; ++row) actions.push_back(ActionListText(row));
  ConditionListBox->SetItems(std::move(conditions));
  ActionListBox->SetItems(std::move(actions));
  // -1 marks an action row that has no description line.
  ActionLines.fill(-1);
}

// -- Showing ------------------------------------------------------------------

void TContentFilterItemForm::FormShow(TComponent*) {
  // Reset before LoadConditions, so a filter without conditions gives new conditions an AND link,
  // and otherwise they take the last loaded condition's link.
  DefaultLinkAnd = 1;
  const int height = ConditionsOnly ? FullHeight - ActionPanel->Height() - TitlePanel->Height() : FullHeight;
  TitlePanel->SetVisible(!ConditionsOnly);
  ActionPanel->SetVisible(!ConditionsOnly);
  if (!ConditionsOnly) TitleEdit->SetText(EditedFilter.Title);
  if (height != Height()) SetHeight(height);
  if (ConditionListBox->CanFocus()) ConditionListBox->SetFocus();
  ConditionListBox->SetItemIndex(0);
  ActionListBox->SetItemIndex(0);

  std::string flags;
  // ID 0 shows no number. Otherwise the hex digits are padded to an even count: 2748 gives "ABC",
  // shown as "[0x0ABC]".
  if (EditedFilter.ID != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(EditedFilter.ID));
    std::string digits = hex;
    if (digits.size() % 2) digits.insert(0, "0");
    flags = "[0x" + digits + "]";
  }
  if (EditedFilter.ReadOnly) flags = "(" + MT::CRO + ") " + flags;
  FilterFlags->SetCaption(flags);
  // A read-only filter can be viewed, but OK stays off, so the dialog can only be cancelled.
  OKButton->SetEnabled(!EditedFilter.ReadOnly);

  LoadConditions();
  building_ = true;
  // All ticks are cleared first because BuildDescription only sets ticks; it would never clear one
  // left from the previous filter.
  for (int row = 0; row < kConditionTemplates; ++row) ConditionListBox->SetChecked(row, false);
  for (int row = 0; row < kActionTemplates; ++row) ActionListBox->SetChecked(row, false);
  building_ = false;
  DescriptionBox->SetSelection(0, 0);
  BuildDescription();
}

void TContentFilterItemForm::FormKeyPress(TComponent*, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Setting the key to 0 consumes it before the closing result is set.
  Key = 0;
  SetModalResult(mrCancel);
}

void TContentFilterItemForm::TitleEditChange(TComponent*) {
  const std::string& text = TitleEdit->Text();
  // The title is cut at a UTF-8 boundary at the filter's title length on every change.
  EditedFilter.Title = text.substr(0, Utf8CutLength(text, kFilterTitleLength));
}

// -- Conditions in and out ----------------------------------------------------

void TContentFilterItemForm::ClearConditions() { ConditionObjects.Clear(); }

void TContentFilterItemForm::LoadConditions() {
  ClearConditions();
  for (const TContentFilterCondition& c : EditedFilter.Conditions) {
    auto object = std::make_unique<TContentFilterObject>();
    object->Condition = c;
    // The last condition's link decides the link of conditions added next.
    DefaultLinkAnd = c.LinkAnd;
    ConditionObjects.Add(std::move(object));
  }
}

void TContentFilterItemForm::StoreConditions() {
  EditedFilter.Conditions.clear();
  // Runs only on OK; until then, condition changes live only in ConditionObjects.
  for (int i = 0; i < ConditionObjects.Count(); ++i) EditedFilter.Conditions.push_back(ConditionObjects[i]->Condition);
}

void TContentFilterItemForm::OKButtonClick(TComponent*) {
  StoreConditions();
  SetModalResult(mrOk);
}

// -- Ticking ------------------------------------------------------------------

void TContentFilterItemForm::ToggleTemplate(bool ticked, int row, int list) {
  if (list == 0) {
    if (row < 0 || row >= kConditionTemplates) return;
    if (ticked) {
      auto object = std::make_unique<TContentFilterObject>();
      TContentFilterCondition& c = object->Condition;
      // New conditions take the last used AND/OR link and the "is one of" operator.
      c.LinkAnd = DefaultLinkAnd;
      c.Operator = coIsOneOf;
      c.Kind = kTemplates[row].Kind;
      if (c.Kind == ckField) c.Field = static_cast<std::uint8_t>(kTemplates[row].Field);
      // The RFC822 row starts its condition with Flags 15.
      if (row == kRFC822Row) c.Flags = 15;
      object->TemplateRow = row;
      const int count = ConditionObjects.Count();
      // Ctrl held while ticking inserts the new condition before the caret's condition line; if
      // the caret is past the conditions, it appends.
      if ((Application().KeyboardShiftState() & ssCtrl) && count > 0) {
        const int line = DescriptionBox->LineFromChar(DescriptionBox->SelStart());
        if (line >= 0 && line < count) {
          ConditionObjects.Insert(line, std::move(object));
          return;
        }
      }
      ConditionObjects.Add(std::move(object));
    } else {
      // Unticking removes every condition made from that row. Walking backwards keeps the
      // remaining indices valid while deleting.
      for (int i = ConditionObjects.Count() - 1; i >= 0; --i)
        if (ConditionObjects[i]->TemplateRow == row) ConditionObjects.Delete(i);
    }
    return;
  }
  TContentFilterActions& a = EditedFilter.Actions;
  const std::uint8_t on = ticked ? 1 : 0;
  switch (row) {
    case 0:
      // Ticking sets Reject only; unticking clears all three of Reject, Accept and Delete, which
      // share this row.
      if (ticked)
        a.Reject = 1;
      else
        a.Reject = a.Accept = a.Delete = 0;
      break;
    // Ticked means ProcessNext 0, so later filters are stopped.
    case 1: a.ProcessNext = ticked ? 0 : 1; break;
    case 2:
      if (ticked)
        a.Forward = ";";
      else
        a.Forward.clear();
      break;
    case 3: a.CopyMessage = on; break;
    case 4: a.Respond = on; break;
    case 5: a.SendMessage = on; break;
    case 6: a.Execute = on; break;
    case 7: a.EditHeaders = on; break;
    case 8: a.HeaderFooter = on; break;
    case 9: a.StripAll = on; break;
    case 10: a.Extract = on; break;
    case 11: a.Append = on; break;
    case 12: a.SMTPResponse = on; break;
    case 13: a.FixRFC822 = on; break;
    case 14:
      if (!ticked)
        a.MarkSpam = a.MarkGenuine = 0;
      else if (!a.MarkSpam && !a.MarkGenuine)
        a.MarkSpam = 1;
      break;
    case 15: a.TarpitSender = on; break;
    default: break;
  }
}

void TContentFilterItemForm::ConditionListBoxClickCheck(TComponent* Sender) {
  // Ticks set by code during rebuilding or showing must not add or remove conditions.
  if (building_) return;
  auto* list = dynamic_cast<TCheckListBox*>(Sender);
  if (!list) return;
  const int row = list->LastCheckedRow();
  if (row < 0) return;
  ToggleTemplate(list->Checked(row), row, static_cast<int>(list->Tag));
  BuildDescription();
}

void TContentFilterItemForm::ConditionListBoxDblClick(TComponent*) {
  const int row = ConditionListBox->ItemIndex();
  if (row < 0) return;
  // The tick is set silently, and a new condition is always added, so a double click on a row that
  // is already ticked adds a second condition of that kind.
  if (!ConditionListBox->Checked(row)) {
    building_ = true;
    ConditionListBox->SetChecked(row, true);
    building_ = false;
  }
  ToggleTemplate(true, row, 0);
  BuildDescription();
}

// -- The description ----------------------------------------------------------

void TContentFilterItemForm::AddDescriptionLine(const std::string& text,
                                                std::vector<TRichEditWithLinks::TLinkRange>& links) {
  std::string line = text;
  // The offset assumes one character between lines, counted in characters rather than bytes.
  const int lineStart = DescriptionBox->TextLength() + (DescriptionBox->LineCount() > 0 ? 1 : 0);
  // At most two link pairs per line: the AND/OR prefix and the value. The closing tag is erased
  // before the opening one so that the index open stays valid. For "If <a>x</a>" the range starts
  // 3 after the line start with length 1.
  for (int pair = 0; pair < 2; ++pair) {
    const std::size_t open = line.find("<a>");
    if (open == std::string::npos) break;
    const std::size_t close = line.find("</a>", open + 3);
    if (close == std::string::npos) break;
    const std::string inner = line.substr(open + 3, close - open - 3);
    line.erase(close, 4);
    line.erase(open, 3);
    links.push_back({lineStart + Utf8Length(line.substr(0, open)), Utf8Length(inner)});
  }
  DescriptionBox->AddLine(line);
}

void TContentFilterItemForm::BuildDescription() {
  building_ = true;
  // The caret is saved because clearing the box moves it; it is restored afterwards, clamped to
  // the new text length.
  const int caret = DescriptionBox->SelStart();
  DescriptionBox->BeginUpdate();
  DescriptionBox->Clear();
  std::vector<TRichEditWithLinks::TLinkRange> links;
  const int count = ConditionObjects.Count();
  for (int i = 0; i < count; ++i) {
    TContentFilterObject* object = ConditionObjects[i];
    const TContentFilterCondition& c = object->Condition;
    std::string link;
    const int row = ConditionRow(c, link);
    object->Position = i;
    object->TemplateRow = row;
    // Every template row that has a condition is ticked; rows are never unticked here.
    ConditionListBox->SetChecked(row, true);
    std::string line = MT::ConditionConst[static_cast<std::size_t>(row)];
    if (c.LogicalNot) line = "! " + line;
    if (c.BracketsLeft > 0) line = std::string(c.BracketsLeft, '(') + line;
    if (c.BracketsRight > 0) line += std::string(c.BracketsRight, ')');
    // The AND/OR prefix on condition lines keeps its link tags, so clicking it edits the link;
    // action lines get the prefix without tags. With LinkAnd 1, two left brackets and NOT, the
    // line is And + "((! " + text.
    if (i > 0) line = (c.LinkAnd ? MT::AndConst : MT::OrConst) + line;
    if (!link.empty()) line = PutLink(line, ShortenLinkText(link));
    AddDescriptionLine(line, links);
  }
  if (!ConditionsOnly) {
    ActionLines.fill(-1);
    int added = 0;
    for (int row = 0; row < kActionTemplates; ++row) {
      if (!ActionShown(EditedFilter.Actions, row)) continue;
      std::string line = MT::ActionConst[static_cast<std::size_t>(row)];
      // Records the description line of each shown action, so LinkClicked can find the action row
      // from a line number.
      ActionLines[static_cast<std::size_t>(row)] = count + added;
      ActionListBox->SetChecked(row, true);
      if (added > 0) line = WithoutLinkTags(MT::AndConst) + line;
      const std::string link = ActionLink(EditedFilter.Actions, row);
      if (!link.empty()) line = PutLink(line, ShortenLinkText(link));
      AddDescriptionLine(line, links);
      ++added;
    }
  }
  // Link ranges are applied only once all lines are in, using the offsets collected while adding
  // them.
  for (const auto& range : links) DescriptionBox->SetLink(range.Start, range.Length, true);
  DescriptionBox->SetSelection(0, 0);
  DescriptionBox->EndUpdate();
  building_ = false;
  DescriptionBox->SetSelection(std::min(caret, DescriptionBox->TextLength()), 0);
  UpdateDescriptionButtons();
}

int TContentFilterItemForm::CaretCondition() const {
  // Uses the end of the selection; a caret on an action line, or past the text, gives -1.
  const int line = DescriptionBox->LineFromChar(DescriptionBox->SelStart() + DescriptionBox->SelLength());
  return line >= 0 && line < ConditionObjects.Count() ? line : -1;
}

void TContentFilterItemForm::UpdateDescriptionButtons() {
  const int d = CaretCondition();
  const int n = ConditionObjects.Count();
  const bool on = d >= 0;
  for (TSpeedButton* b : {ConditionDeleteButton, RoundLButton, RoundRButton, NotButton}) b->SetEnabled(on);
  UpButton->SetEnabled(on && d > 0);
  // Up needs a condition above and Down one below; with a single condition, both stay off.
  DownButton->SetEnabled(on && d < n - 1);
}

// -- Operations on the caret's condition -------------------------------------

void TContentFilterItemForm::ConditionDeleteButtonClick(TComponent*) {
  // Collapses any selection first, so CaretCondition and BuildDescription work from the caret
  // alone.
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
  const int d = CaretCondition();
  if (d < 0) return;
  const int row = ConditionObjects[d]->TemplateRow;
  ConditionObjects.Delete(d);
  bool other = false;
  // The template row is unticked only when no other condition still comes from it.
  for (int i = 0; i < ConditionObjects.Count(); ++i) other = other || ConditionObjects[i]->TemplateRow == row;
  if (!other) {
    building_ = true;
    ConditionListBox->SetChecked(row, false);
    building_ = false;
  }
  BuildDescription();
  UpdateDescriptionButtons();
}

void TContentFilterItemForm::UpButtonClick(TComponent* Sender) {
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
  const int d = CaretCondition();
  if (d < 0 || !Sender) return;
  // Tag 0 (UpButton) moves up and tag 1 (DownButton) moves down.
  const int to = Sender->Tag == 0 ? d - 1 : d + 1;
  if (to < 0 || to >= ConditionObjects.Count()) return;
  // The caret's offset within its line is kept, so it stays on the same text after the move.
  const int offset = DescriptionBox->SelStart() - DescriptionBox->LineStart(d);
  ConditionObjects.Move(d, to);
  BuildDescription();
  DescriptionBox->SetSelection(DescriptionBox->LineStart(to) + offset, 0);
  UpdateDescriptionButtons();
}

void TContentFilterItemForm::RoundLButtonClick(TComponent* Sender) {
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
  const int d = CaretCondition();
  if (d < 0 || !Sender) return;
  TContentFilterCondition& c = ConditionObjects[d]->Condition;
  std::uint16_t& count = Sender->Tag == 0 ? c.BracketsLeft : c.BracketsRight;
  // Ctrl or Alt removes a bracket, which stops at 0; otherwise one is added, up to UINT16_MAX.
  const bool remove = Application().KeyboardShiftState() & (ssCtrl | ssAlt);
  int move = 0;
  if (remove) {
    if (count > 0) {
      --count;
      move = -1;
    }
  } else if (count < UINT16_MAX) {
    ++count;
    move = 1;
  }
  const int caret = DescriptionBox->SelStart();
  BuildDescription();
  // The caret stays on the same text of the line.
  if (Sender->Tag == 0) DescriptionBox->SetSelection(std::max(0, caret + move), 0);
  UpdateDescriptionButtons();
}

void TContentFilterItemForm::NotButtonClick(TComponent*) {
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
  const int d = CaretCondition();
  if (d < 0) return;
  TContentFilterCondition& c = ConditionObjects[d]->Condition;
  c.LogicalNot = c.LogicalNot ? 0 : 1;
  BuildDescription();
  UpdateDescriptionButtons();
}

// -- Links --------------------------------------------------------------------

void TContentFilterItemForm::LinkClicked(TComponent*, int position, const std::string& text) {
  const int line = DescriptionBox->LineFromChar(position);
  if (line < 0) return;
  // Lines after the conditions are action lines; one that no action row recorded does nothing.
  if (line >= ConditionObjects.Count()) {
    for (int row = 0; row < kActionTemplates; ++row) {
      if (ActionLines[static_cast<std::size_t>(row)] == line) {
        PostMessage(kFilterEditorMessage, 3, row);
        return;
      }
    }
    return;
  }
  // Counts as an AND/OR click only when the clicked text is the AND or OR word and it lies within
  // the first 8 characters of the line; otherwise the value editor opens.
  const bool andOr = (text == MT::hlAnd || text == MT::hlOr) && position - DescriptionBox->LineStart(line) <= 8;
  // The edit runs later, when the posted message arrives, after this click handler has returned.
  PostMessage(kFilterEditorMessage, andOr ? 2 : 1, line);
}

void TContentFilterItemForm::HandleEditorMessage(TMessage& m) {
  switch (m.WParam) {
    case 0: UpdateDescriptionButtons(); break;
    case 1: EditConditionValue(static_cast<int>(m.LParam), false); break;
    case 2: EditConditionValue(static_cast<int>(m.LParam), true); break;
    case 3: EditActionValue(static_cast<int>(m.LParam)); break;
    default: break;
  }
}

void TContentFilterItemForm::EditConditionValue(int index, bool andOr) {
  if (index < 0 || index >= ConditionObjects.Count()) return;
  TContentFilterObject* object = ConditionObjects[index];
  // Works on a copy that is always stored back; the description is rebuilt only when the value
  // dialog returns OK and the change affects the shown link.
  TContentFilterCondition c = object->Condition;
  bool rebuild = false;
  if (andOr) {
    if (EditConditionAndOr(c.LinkAnd)) {
      // The chosen link also becomes the default for conditions added next.
      DefaultLinkAnd = c.LinkAnd;
      rebuild = true;
    }
  } else {
    rebuild = EditConditionValueDialog(c) && ConditionValueChangesLink(c);
  }
  object->Condition = c;
  if (rebuild) BuildDescription();
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
}

void TContentFilterItemForm::EditActionValue(int row) {
  if (row < 0 || row >= kActionTemplates) return;
  if (EditActionValueDialog(EditedFilter.Actions, row) && ActionValueChangesLink(row)) BuildDescription();
  DescriptionBox->SetSelection(DescriptionBox->SelStart(), 0);
}

// -- Entry point --------------------------------------------------------------

bool EditContentFilter(TContentFilterItem& filter, bool conditionsOnly) {
  TContentFilterItemForm* form = ContentFilterItemForm();
  // One form is reused across calls; it is created only the first time.
  if (!form) form = Application().CreateForm<TContentFilterItemForm>();
  form->EditedFilter = filter;
  form->ConditionsOnly = conditionsOnly ? 1 : 0;
  const bool ok = form->ShowModal() == mrOk;
  // Reset after showing, so the next call starts in full mode unless it asks otherwise.
  form->ConditionsOnly = 0;
  if (!ok) return false;
  // In conditions-only mode the caller keeps its own title and actions and takes only the
  // conditions; Cancel leaves the filter untouched.
  if (conditionsOnly)
    filter.Conditions = form->EditedFilter.Conditions;
  else
    filter = form->EditedFilter;
  return true;
}

const TPageRow& ContentFilterItemFormRow() {
  static const TPageRow row{
      .FormName = "TContentFilterItemForm", .CreationRank = 14, .Factory = MakeConsoleForm<TContentFilterItemForm>};
  return row;
}
