#pragma once
// TContentMessageForm, "Message": the dialog that edits a message to send
// (sender, recipients, subject, and a text or a message file, and how it is
// sent). It is made once and shared by everything that edits such a
// message: the anti-spam page's challenge message, through the plain use
// below, and the content filter's "respond" and "send" actions
// (EditContentMessageAction, ActionValueForms.h). "Message patterns..."
// pops up samples of the template language that replace the memo's text;
// the message file's "..." picks a file.
//
// Controls (names are the contract of tests and language files): FromEdit
// "From:" with FromSelectButton "..." (the account picker, one account);
// ToEdit "To:" with ToSelectButton "..." (accounts, several, appended after
// ";"); SubjectEdit "Subject:"; the radios TextButton "Text:" (ticked at
// first) with Memo and PatternBox "Message patterns...", and FileNameButton
// "Message file:" with MessageFileEdit and MsgFileButton "..."; the type
// radios EmailRadio "Email" (ticked at first), IMRadio "Instant Messaging",
// EmaiLIMRadio "Email && Instant Messaging" under MessageTypeL.
//
// TextButtonClick: the file edit and its button are enabled while "Message
// file:" is ticked, the memo and the patterns button while "Text:" is.
// FormShow: each "..." is enabled like its edit; From gets the focus with
// its text selected.
//
// EditPlainMessage is the plain use: only From, Subject and the text can be
// used (To empty and disabled; the file, type and pattern parts hidden); the
// dialog is put back as it was afterwards, after OK and after Cancel alike.
// User-interface thread only.
#include <string>

#include "ui/UI.h"

class TContentMessageForm : public ui::TForm {
 public:
  explicit TContentMessageForm(ui::TComponent* owner);
  ~TContentMessageForm() override;
  UI_CLASS(TContentMessageForm)

  void FormShow(ui::TComponent* Sender);
  void TextButtonClick(ui::TComponent* Sender);
  void FromSelectButtonClick(ui::TComponent* Sender);
  void ToSelectButtonClick(ui::TComponent* Sender);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);
  void PatternBoxClick(ui::TComponent* Sender);
  // The pattern menu's items: Tag 0 text, 1 HTML, 2 with an attachment.
  void PatternItemClick(ui::TComponent* Sender);
  void MsgFileButtonClick(ui::TComponent* Sender);

  // The memo's lines, each ended by CR LF.
  std::string MemoText() const;

  ui::TGroupBox* MessageGroup = nullptr;
  ui::TLabel* FromLabel = nullptr;
  ui::TEdit* FromEdit = nullptr;
  ui::TButton* FromSelectButton = nullptr;
  ui::TLabel* ToLabel = nullptr;
  ui::TEdit* ToEdit = nullptr;
  ui::TButton* ToSelectButton = nullptr;
  ui::TLabel* SubjectLabel = nullptr;
  ui::TEdit* SubjectEdit = nullptr;
  ui::TPanel* SourcePanel = nullptr;
  ui::TRadioButton* TextButton = nullptr;
  ui::TMemo* Memo = nullptr;
  ui::TButton* PatternBox = nullptr;
  ui::TRadioButton* FileNameButton = nullptr;
  ui::TEdit* MessageFileEdit = nullptr;
  ui::TButton* MsgFileButton = nullptr;
  ui::TLabel* MessageTypeL = nullptr;
  ui::TPanel* TypePanel = nullptr;
  ui::TRadioButton* EmailRadio = nullptr;
  ui::TRadioButton* IMRadio = nullptr;
  ui::TRadioButton* EmaiLIMRadio = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
  ui::TPopupMenu* PopupMenu = nullptr;
};

// The sample text of a pattern menu item (Tag 0, 1 or 2), lines ended by
// CR LF; empty for any other tag.
std::string MessagePattern(int tag);

// The dialog while it exists; nullptr otherwise.
TContentMessageForm* ContentMessageForm();

// The plain use (see above): `from`, `subject` and `body` are shown and, on
// OK, take the dialog's values (the body as the memo's lines, each ended by
// CR LF); the result is true. Cancel changes nothing. The dialog is made
// when the program has none.
bool EditPlainMessage(std::string& from, std::string& subject, std::string& body);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ContentMessageFormRow();
