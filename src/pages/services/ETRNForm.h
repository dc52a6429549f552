#pragma once
// TETRNForm, the "ETRN/ATRN Settings" page: the remote mail servers the SMTP
// service asks to release the mail they hold for this server (ETRN, or per
// entry ATRN), on the ETRN schedule or at once ("Download Now"). Entries,
// their count and the schedule live in the settings record (ETRNCount,
// ETRNEntries, ETRNSchedule); there is no file. Every change goes to the
// server at once through the main window's ApplySettings. The page loads on
// its first show after a reset; its content panel fills the area below the
// "ETRN download active" box of the main window's ETRN/ATRN panel.
//
// An entry keeps host and description in one field: the host, "," and the
// description URL-encoded (so "," and ";" in a description survive), cut to
// 63 bytes; the parameter is cut to 62. At most 16 entries; a count above 16
// is read as 0. Delete moves the later entries down and leaves the slot
// after the last one as it was.
//
// TETRNClientForm, "ETRN / ATRN Item": edits the entry at Index. On show,
// when no entry is in use yet, all 16 are cleared first.
#include <string>

#include "store/settings/TServerSettings.h"
#include "console/ShellServices.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class IPageHost;

// The entry's parts as the page shows them.
std::string ETRNHost(const TETRNEntry& entry);         // before the first ","
std::string ETRNDescription(const TETRNEntry& entry);  // field 1 after it, decoded
// The entry the dialog stores.
TETRNEntry MakeETRNEntry(const std::string& host, const std::string& description, const std::string& parameter,
                         bool atrn);

inline constexpr int kMaxETRNEntries = 16;

class TETRNForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TETRNForm(ui::TComponent* owner);
  ~TETRNForm() override;
  UI_CLASS(TETRNForm)

  bool Loaded = false;

  ui::TComponent* Form() const override { return const_cast<TETRNForm*>(this); }
  void FormShow() override;
  void ResetLoaded() override { Loaded = false; }
  void AfterConstruction() override;

  void UpdateButtons();
  void AddButtonClick(ui::TComponent* Sender);
  void ChangeButtonClick(ui::TComponent* Sender);
  void DeleteButtonClick(ui::TComponent* Sender);
  void ScheduleButtonClick(ui::TComponent* Sender);
  void DownloadButtonClick(ui::TComponent* Sender);

  ui::TPanel* ContentPanel = nullptr;
  ui::TListView* ETRNList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* ChangeButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* ScheduleButton = nullptr;
  ui::TButton* DownloadButton = nullptr;

 private:
  void ShowEntry(ui::TListItem* item, int index);
  // Shows the item dialog for entry `index`; true on OK.
  bool EditEntry(int index);
  void Apply();

  TListLayoutKeeper layout_;
  bool registered_ = false;
};

class TETRNClientForm : public ui::TForm {
 public:
  explicit TETRNClientForm(ui::TComponent* owner);
  ~TETRNClientForm() override;
  UI_CLASS(TETRNClientForm)

  // The entry the dialog works on.
  int Index = 0;

  void LoadEntry();
  void StoreEntry();

  ui::TGroupBox* ItemGroup = nullptr;
  ui::TEdit* DescriptionEdit = nullptr;
  ui::TEdit* HostEdit = nullptr;
  ui::TEdit* ParametersEdit = nullptr;
  ui::TCheckBox* ATRNBox = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The program's item dialog (nullptr before it is made).
TETRNClientForm* ETRNClientForm();

// The area of the main window's ETRN/ATRN panel the page fills.
inline constexpr const char* kETRNAreaName = "ETRNArea";

// Their registration rows (console/PageRow.h).
struct TPageRow;
const TPageRow& ETRNFormRow();
const TPageRow& ETRNClientFormRow();
