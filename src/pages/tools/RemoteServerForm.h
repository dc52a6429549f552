#pragma once
// TRemoteServerForm, the "Remote Server Watchdog" page: the servers the
// control service watches ("remoteservers.dat", RemoteServerFile.h) and the
// watchdog's own settings in the settings record. Its content panel goes
// into the main window's "RemoteServerWatchdogPanel".
//
// The settings: "Active", "Report email address:" with "..." (the account
// picker), "Server is down if unreachable for more than (Min):", "Notify
// when server is back online" and "Schedule...". A change of one of them
// marks the page changed and enables Apply; Apply (SaveChanges) copies them
// into the in-memory record, which the main window then stores. The global
// schedule goes into the record as soon as its dialog closes with OK, and
// enables Apply as the other settings do. Everything but "Active" is
// enabled only while "Active" is checked.
//
// The list ServerList: columns "Description", "Server / URL" (the URL when
// the host is empty), "Port", "Email"; sorted by a click on a column header,
// the column layout kept in the console preferences; Add..., Edit...,
// Delete (no Up and Down). Each row is its file line, kept as read; the item
// dialog (RemoteServerWatchdogItemForm.h) parses and makes it. A list
// change posts the page-save message, whose handler saves at once
// (SaveChanges forced): the settings are copied into the record as on
// Apply (stored with the next Apply; the message does not mark the settings
// changed) and the file is written whole as the data-file pattern writes it
// (DataFilePage.h: an empty list deletes the file; nothing is written after
// a failed load; a failed write is shown). After every save the page reads
// the file and the record again at its next show.
//
// "Check Now" asks the control service to check the selected server now
// (its place in the file), or every server (-1) when none is selected.
// User-interface thread only.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

class TAdvancedEdit;
class TRemoteServerWatchdogItemForm;

// One watched server: its line of the file.
struct TServerObject {
  std::string Line;
};

class TRemoteServerForm : public TDataFilePage<TServerObject> {
 public:
  explicit TRemoteServerForm(ui::TComponent* owner);
  UI_CLASS(TRemoteServerForm)

  // A setting changed since the last load or save.
  bool Changed = false;

  void FormShow() override;
  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void ActiveClick(ui::TComponent* Sender);
  void ScheduleButtonClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void CheckNowClick(ui::TComponent* Sender);

  ui::TPanel* SettingsPanel = nullptr;
  ui::TCheckBox* ActiveBox = nullptr;          // "Active"
  ui::TEdit* ReportEmailEdit = nullptr;        // "Report email address:"
  ui::TButton* SelectButton = nullptr;         // its "..."
  TAdvancedEdit* DownMinutesEdit = nullptr;    // "Server is down if unreachable for more than (Min):"
  ui::TCheckBox* NotifyBackBox = nullptr;      // "Notify when server is back online"
  ui::TButton* ScheduleButton = nullptr;       // "Schedule..."
  ui::TButton* CheckNowButton = nullptr;       // "Check Now"

 protected:
  void PageSaveMessage() override { SaveChanges(true); }
  void UpdateEnabled() override;
  // The settings are stored with the next Apply.
  void AfterSave() override {}
  std::unique_ptr<TServerObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TServerObject& row) const override { return row.Line; }
  bool AddRow(std::unique_ptr<TServerObject>& row) override;
  bool EditRow(TServerObject& row) override;
  void DisplayRow(TServerObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;
  void RefreshRows() override;

 private:
  TRemoteServerWatchdogItemForm& ItemDialog();
  bool EditLine(std::string& line);
  bool filling_ = false;
  // A save went through: the next show reads the file and the record again.
  bool readAgain_ = false;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& RemoteServerFormRow();
