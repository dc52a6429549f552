#pragma once
// TBWForm, "Black & White List": the page that edits a black and white
// list, one rule file at a time, in the rule dialog (BWItemForm.h). One page
// serves the three kinds of lists; the main window's list-file handler
// opens them (OpenList) with the host their panel BWPanel docks into:
//   the global "filter.dat" (Tag 10, bypass list Tag 24) on the filtering
//     panel's "Black && White Lists" sheet (BWPanelArea), opened every time
//     that panel is entered (FormShow);
//   a domain's "filter.dat" (Tag 28, bypass Tag 27) on its "B&&W List"
//     sheet (BWDomainSheet);
//   an account's "filter.dat" in its mailbox folder (Tag 19, bypass Tag 69)
//     on the "B&&W List" sheet of its page.
// Opening the file shown already does nothing; ResetLoaded (every reload)
// makes the next opening read it again. The remote flag is taken when a
// file is opened.
//
// The list FilterList shows one row per non-blank line (BWRuleLines.h) with
// the action in force (its own digit, else the section line's above it) as
// its image. Add (with Ctrl held: before the selected row), Edit (also a
// double click), Delete (also the Delete key; asks "Are you sure to remove
// this item?"), Up and Down change RulesText, the list is shown again and
// the whole file is written at once: locally atomically (an empty text
// deletes the file), remotely with the file transfer (the delete flag when
// empty), while the window's messages keep running. A write that fails is
// reported ("File I/O operation error..." / "Remote operation error...");
// the list keeps the change and the next change writes the whole text
// again. Writes run one after another; one asked for meanwhile follows with
// the text as it is then, unless another file was opened since.
//
// A missing file is an empty list that the first change creates. A file
// that cannot be read shows the error and an empty list, and the page
// changes nothing until a read succeeds (the editor's save or the next
// opening), so the file is never replaced by what the page does not know.
// Without a file (a path the list-file handler could not make) the list is
// empty and every button is off.
//
// Buttons: Add, "Edit File..." and "B" need the host's "Active" box (the
// main window's GlobalAntiSpamBox, the account sheets' UserBW, ListBW, ...;
// always on for a domain); Edit and Delete also a non-empty text, Up a
// selected row below the first, Down a selected row above the last. "Edit
// File..." opens the file in the server file editor and reads it again when
// the editor saved; "B" opens the bypass list through the list-file handler.
//
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "console/ShellServices.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TConsoleFormTable;
class TBWItemForm;

// One row of the list: the line it shows.
struct TBWRow {
  std::string Line;
  std::string Item, Function, Value;
  int Image = -1;
};

class TBWForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TBWForm(ui::TComponent* owner);
  ~TBWForm() override;
  UI_CLASS(TBWForm)

  // -- ISettingsPage --
  ui::TComponent* Form() const override { return const_cast<TBWForm*>(this); }
  // Entering the filtering panel: the global list, through the main
  // window's list-file handler with BlackWhiteSheet (Tag 10).
  void FormShow() override;
  void ResetLoaded() override;
  void RefreshButtons() override { UpdateButtons(); }
  void OpenList(const std::string& path, int bypassTag, ui::TWinControl* host) override;

  void AfterConstruction() override;

  std::string FileName;      // the file shown; empty: none
  std::string RulesText;     // the whole file, lines ending with CR LF
  std::string SelectedLine;  // the selected row's line
  bool RemoteMode = false;   // the console's remote flag when the file was opened
  bool InsertAtSelection = false;  // Ctrl was held when Add was pressed
  ui::TWinControl* Host = nullptr;

  void UpdateButtons();
  // Reads the file (after writing it when `save`) and shows it.
  void ReloadList(bool save, bool keepSelection);
  // Writes RulesText as the whole file; false when the write failed.
  bool SaveList();
  void FillList(bool keepSelection);
  void SelectRow(int index);
  // The digit of the last section line among rows 0..index; 0 for none.
  std::uint8_t SectionActionBefore(int index) const;
  int RowCount() const;
  // Whether the last read failed (the page then changes nothing).
  bool ReadFailed() const { return !file_.SaveAllowed(); }
  // How many writes went through since the page was made.
  int SavesDone() const { return savesDone_; }

  void AddButtonClick(ui::TComponent* Sender);
  void ChangeButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void UpButtonClick(ui::TComponent* Sender);
  void DownButtonClick(ui::TComponent* Sender);
  void EditFileClick(ui::TComponent* Sender);
  void BypassButtonClick(ui::TComponent* Sender);
  void FilterListClick(ui::TComponent* Sender);
  void FilterListKeyDown(ui::TComponent* Sender, std::uint16_t& Key, ui::TShiftState Shift);
  void FormKeyPress(ui::TComponent* Sender, char32_t& Key);

  ui::TPanel* BWPanel = nullptr;
  TExtListViewManagement<TBWRow>* FilterList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* ChangeButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* UpButton = nullptr;
  ui::TButton* DownButton = nullptr;
  ui::TButton* EditFile = nullptr;
  ui::TButton* BypassButton = nullptr;

 private:
  TBWItemForm& ItemDialog();
  // The host's "Active" box (A of the button rules).
  bool HostActive() const;
  // Whether the page may change the list now.
  bool Writable() const;
  // The lines of RulesText and the line index of each row.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  // Runs the dialog on `line` with `defaultAction`; false on Cancel.
  bool EditRule(std::string& line, std::uint8_t defaultAction);
  // After a change: RulesText shown again, row `select` selected, written.
  void Changed(int select);

  TServerFileEdit file_;
  bool saving_ = false;
  bool savePending_ = false;
  int savesDone_ = 0;
  // Counts openings, so that a write asked for before another file was
  // opened does not reach the new one.
  std::uint64_t generation_ = 0;
  bool registered_ = false;
};

// The page while it exists; nullptr otherwise.
TBWForm* BWForm();

// Registers the page and its rule dialog with the console's table of forms.
void RegisterBlackWhiteForms(TConsoleFormTable& table);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& BWFormRow();
