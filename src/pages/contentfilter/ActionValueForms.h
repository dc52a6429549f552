#pragma once
// The value dialogs of content-filter actions (TContentFilterActions): each
// is filled from the actions, shown modally and read back after OK only;
// Cancel and Escape change nothing. The header/footer dialog lives in
// HeaderFooterForm.h, the Executable dialog in ConditionValueForms.h.
//
// Headers dialog (TContentEditHeader): the text is the header action list,
// lines separated by CR LF, each a one-digit code and a header ("0" add or
// change, "1" remove). Row i of the list is the i-th non-empty line
// (trimmed); a row shows "Remove" for code 1, nothing for codes 2..9 and
// "Add/Change" otherwise. Add and Edit work in two presses (start, commit);
// a commit with an empty edit adds nothing; OK commits what is pending.
#include <cstdint>
#include <string>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "pages/contentfilter/ValueDialog.h"

class TContentActionForm : public TValueDialogForm {
 public:
  explicit TContentActionForm(ui::TComponent* owner);
  UI_CLASS(TContentActionForm)
  void Fill(const TContentFilterActions& a);
  void ReadBack(TContentFilterActions& a) const;
  ui::TRadioButton* Reject = nullptr;
  ui::TRadioButton* Accept = nullptr;
  ui::TRadioButton* Delete = nullptr;
};

class TContentEditHeader : public TValueDialogForm {
 public:
  explicit TContentEditHeader(ui::TComponent* owner);
  UI_CLASS(TContentEditHeader)
  // The header action list being edited (in before showing, out after OK).
  std::string Text;
  // The non-empty lines of Text, trimmed: one per row.
  std::vector<std::string> RowLines() const;
  static std::string RowText(const std::string& line);

  void FormShow(ui::TComponent* Sender);
  void AddButtonClick(ui::TComponent* Sender);
  void ChangeButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void HeaderListClick(ui::TComponent* Sender);
  void FormCloseQuery(ui::TComponent* Sender, bool& CanClose);
  void UpdateControls();

  ui::TLabel* HeaderLabel = nullptr;
  TAdvancedHeaderList* HeaderList = nullptr;
  ui::TLabel* HeaLabel = nullptr;
  ui::TEdit* HeaderEdit = nullptr;
  ui::TLabel* ActionL = nullptr;
  ui::TPanel* ActionPanel = nullptr;
  ui::TRadioButton* AddRadio = nullptr;
  ui::TRadioButton* DeleteRadio = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* ChangeButton = nullptr;
  ui::TButton* DeleteButton = nullptr;

 private:
  void FillList(int select);
  void ShowRow(int row);
  void Commit();
  std::string ComposedLine() const;
  bool editing_ = false;
  bool adding_ = false;
};

class TExtractAttach : public TValueDialogForm {
 public:
  explicit TExtractAttach(ui::TComponent* owner);
  UI_CLASS(TExtractAttach)
  void Fill(const TContentFilterActions& a);
  void ReadBack(TContentFilterActions& a) const;
  void PathFolderBClick(ui::TComponent* Sender);
  ui::TLabel* AppendFL = nullptr;
  ui::TEdit* Directory = nullptr;
  ui::TButton* PathFolderB = nullptr;
  ui::TCheckBox* Package = nullptr;
  ui::TCheckBox* Overwrite = nullptr;
};

class TAppendFile : public TValueDialogForm {
 public:
  explicit TAppendFile(ui::TComponent* owner);
  UI_CLASS(TAppendFile)
  void Fill(const TContentFilterActions& a);
  void ReadBack(TContentFilterActions& a) const;
  void ButtonAClick(ui::TComponent* Sender);
  ui::TLabel* AppendFL = nullptr;
  ui::TEdit* AppendFile = nullptr;
  ui::TButton* ButtonA = nullptr;
  ui::TLabel* AppendL = nullptr;
  ui::TEdit* AppendText = nullptr;
  ui::TCheckBox* AppendRewrite = nullptr;
};

class TContentSpamGenuineForm : public TValueDialogForm {
 public:
  explicit TContentSpamGenuineForm(ui::TComponent* owner);
  UI_CLASS(TContentSpamGenuineForm)
  void Fill(const TContentFilterActions& a);
  void ReadBack(TContentFilterActions& a) const;
  ui::TLabel* ActionLabel = nullptr;
  ui::TRadioButton* SpamRadio = nullptr;
  ui::TRadioButton* GenuineRadio = nullptr;
};

// The dialogs by action row: 0 Message Action, 2 Forward and 3 Copy (the
// input dialog "Email Address"), 6 Executable, 7 Headers, 8 Header/Footer,
// 10 Extract, 11 Add Text, 12 SMTP Response, 14 Spam/Genuine; 4 and 5 the
// message dialog (EditContentMessageAction). True on OK; false, and nothing
// shown, for a row without a dialog.
bool EditActionValueDialog(TContentFilterActions& actions, int row);
// True when OK on that row's dialog changes the text its line shows.
bool ActionValueChangesLink(int row);

// The message dialog of the "Respond with" (respond true) and "Send"
// actions: From, To (Send only), Subject, the text or a file, and the send
// type. True on OK with the fields written back.
bool EditContentMessageAction(TContentFilterActions& actions, bool respond);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentEditHeaderRow();
const TPageRow& ContentActionFormRow();
const TPageRow& AppendFileRow();
const TPageRow& ExtractAttachRow();
const TPageRow& ContentSpamGenuineFormRow();
