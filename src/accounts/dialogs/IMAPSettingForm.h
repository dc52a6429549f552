#pragma once
// TIMAPSettingForm, the "Rules" dialog behind the user page's "Rules..."
// button: an account's folder rules ("rules.dat" in its mailbox folder) and
// the "Allow direct SMTP mailbox delivery" flag of its IMAP options text.
//
// "rules.dat": one rule a line, CR LF: the target folder, ";", the item's
// prefix letter (none for "Specified header"), the flags "$" case
// sensitive, "%" whole word, "#" parse XML, "!" NOT in that order, the
// function's operator character and the string as typed (ComposeRule). The
// prefixes are written for every row, even where the row's inputs are off,
// so "Size greater" 100000 is "G~100000". The condition is read back with
// the rule language's own reader (FilterRules.h).
//
// The folder list is "Inbox" and the folders of the mailbox with the public
// folders, each name ended by ";" (a last name without ";" is not listed):
// locally ListMailboxFolders, remotely the virtual file "(" + the rules
// file's path. Each show reads the folders and the rules anew; changes stay
// in RulesText until OK writes the whole file (locally, folders created;
// remotely through a temporary copy put to the server and deleted).
//
// The IMAP options text (at most 91 bytes in the record, 63 typed): its
// second ";" field holds flags; "1" is the direct-delivery flag. Show takes
// the first "1" out and ticks the box; OK puts "1" back at the end of the
// flags when the box is ticked.
//
// Failures: a missing file is an empty list, and OK writes the file. A
// fetch or read that failed (the error is shown by the transfer, or here for
// a local file) leaves the list empty and read-only: OK then writes no file,
// so the server's rules are never replaced by an empty view. A write that
// fails shows "File I/O operation error..." (locally) or "Remote operation
// error..." (remotely) and keeps the dialog open with the rules as edited.
//
// Made once; the user-interface thread only.
#include <string>

#include "ui/UI.h"

class TIMAPSettingForm : public ui::TForm {
 public:
  explicit TIMAPSettingForm(ui::TComponent* owner);
  ~TIMAPSettingForm() override;
  UI_CLASS(TIMAPSettingForm)

  // Shows the dialog for the account; true on OK with `imapMailbox` set to
  // the new options text. Cancel changes neither the file nor the text.
  bool Execute(const std::string& accountTitle, const std::string& rulesFile, std::string& imapMailbox);

  // The list text of one rule line: "If Body Contains string 'offer' Move
  // to <Sales>" (the string cut to 32 characters).
  static std::string RuleListText(const std::string& line);
  // The line the inputs make.
  std::string ComposeRule() const;

  void FormShow();
  void ItemComboChange();
  void ShowRule(int index);
  void AddButtonClick();
  void EditButtonClick();
  void DeleteButtonClick();
  void RuleListClick();
  void FormCloseQuery(bool& canClose);

  // The whole rules file, each line ending in CR LF.
  std::string RulesText;
  bool Remote = false;
  bool Editing() const { return editing_; }
  bool Adding() const { return adding_; }
  bool ReadOnly() const { return readOnly_; }

  ui::TComboBox* ItemCombo = nullptr;
  ui::TComboBox* FunctionCombo = nullptr;
  ui::TCheckBox* NotBox = nullptr;
  ui::TEdit* StringEdit = nullptr;
  ui::TCheckBox* CaseBox = nullptr;
  ui::TCheckBox* WholeWordBox = nullptr;
  ui::TCheckBox* ParseXMLBox = nullptr;
  ui::TListBox* FolderList = nullptr;
  ui::TListView* RuleList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TCheckBox* DirectDeliveryBox = nullptr;
  ui::TEdit* IMAPMailboxEdit = nullptr;  // hidden: the account's options text
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void LoadFolders();
  void LoadRules();
  void ListRules();
  void LeaveEditing();
  void UpdateButtons();
  void SetInputsEnabled(bool on);
  bool WriteRules();
  int RuleCount() const;

  std::string accountTitle_;
  std::string rulesFile_;
  bool editing_ = false;
  bool adding_ = false;
  bool readOnly_ = false;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TIMAPSettingForm& IMAPSettingForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& IMAPSettingFormRow();
