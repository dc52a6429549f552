/*
 * Combines the mail archive settings, kept in the server settings record, with a list of domains
 * kept one per line in archivedomains.dat. A load runs BeforeLoad, which fills the controls from
 * the record while filling_ is set, then the base load of the domain list, then RefreshRows, which
 * clears filling_ and Changed and restores the host's loading flag. Each control change goes
 * through ActiveBoxClick, which marks the page changed and runs UpdateEnabled again. SaveChanges
 * copies the controls into the record with ControlsToSettings and then writes the domain file
 * through SaveFile. The most recently constructed form is returned by MailArchiveForm().
 */
#include "pages/tools/MailArchiveForm.h"

#include <algorithm>

#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "pages/tools/BackupForm.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// The record keeps 240 bytes of the folder; the edit takes 255 like every
// other path edit.
constexpr std::size_t kArchivePathCapacity = 240;
// The edits accept 255 typed characters, while ArchivePath is stored cut to 240.
constexpr int kArchiveEditLimit = 255;
// The main window's folder button that fills this page's folder edit.
constexpr int kArchiveFolderTag = 3;
constexpr int kArchiveDomainImage = 0;

TMailArchiveForm* gMailArchiveForm = nullptr;

// A day count as typed: 0 when it is not a number, at most what the field holds.
std::int64_t MailArchiveDays(const std::string& text, std::int64_t most) {
  // Clamped, so "-5" gives 0 and "70000" with most 0xFFFF gives 65535.
  return std::clamp<std::int64_t>(StrToNum(Trim(text), true), 0, most);
}

}  // namespace

TMailArchiveForm* MailArchiveForm() { return gMailArchiveForm; }

TMailArchiveForm::TMailArchiveForm(TComponent* owner)
    : TDataFilePage<TDomainObject>(owner, {&MailArchiveFormRow(),
                                           "archivedomains.dat",
                                           "Mail archive",
                                           "MailArchiveContent",
                                           "DomainList",
                                           {{"Domain", 380}},
                                         false,
                                         TRowImages::Main}) {
  SetName("MailArchiveForm");
  gMailArchiveForm = this;
  // The list is added to and deleted from only.
  for (TButton* b : {EditButton, UpButton, DownButton, FileButton}) b->SetVisible(false);
  // Delete moves up beside Add, into the room of the hidden Edit.
  DeleteButton->SetLeft(EditButton->Left());
  List->SetMultiSelect(true);

  const TControlKit kit(*this);
  // Fixed at 336 pixels at the top of ContentPanel, above the list, which holds both groups: 6+186
  // and 198+132.
  SettingsPanel = Make<TPanel>("ArchiveSettingsPanel", ContentPanel);
  SettingsPanel->SetBevelOuter(bvNone);
  SettingsPanel->SetAlign(alTop);
  SettingsPanel->SetHeight(336);

  TGroupBox* archive = kit.Group("ArchiveGroup", SettingsPanel, "Mail Archive", 8, 6, 470, 186);
  ActiveBox = kit.Check("ActiveBox", archive, "Active", 10, 20, 440, 21);
  kit.Label("", archive, "Archive to directory:", 10, 50, 150, 17);
  ArchivePath = kit.Edit("ArchivePath", archive, 170, 46, 290, 23);
  ArchivePath->SetMaxLength(kArchiveEditLimit);
  ArchivePathButton = kit.BrowseButton("ArchivePathButton", archive, ArchivePath);
  ArchivePathButton->Tag = kArchiveFolderTag;
  kit.Label("", archive, "Archive the following:", 10, 80, 150, 17);
  ArchiveKindBox = kit.Combo("ArchiveKindBox", archive, {"Received messages", "Received messages + sent messages"},
                             170, 76, 290, 23);
  kit.Label("", archive, "Delete emails older than (Days):", 10, 110, 250, 17);
  DeleteDaysEdit = kit.NumberEdit("DeleteDaysEdit", archive, 380, 106, 80, 23);
  // Only the starting text; BeforeLoad overwrites it from the record.
  DeleteDaysEdit->SetText("365");
  AllDomainsRadio = kit.Radio("AllDomainsRadio", archive, "Archive all domains", 10, 138, 220, 21);
  SpecifiedDomainsRadio = kit.Radio("SpecifiedDomainsRadio", archive, "Archive specified domains", 10, 160, 220, 21);

  TGroupBox* backup = kit.Group("BackupGroup", SettingsPanel, "Archive Backup", 8, 198, 470, 132);
  BackupBox = kit.Check("BackupBox", backup, "Create archive backup", 10, 20, 440, 21);
  kit.Label("", backup, "Backup to file:", 10, 50, 150, 17);
  BackupFileEdit = kit.Edit("BackupFileEdit", backup, 170, 46, 290, 23);
  BackupFileEdit->SetMaxLength(kArchiveEditLimit);
  BackupFileButton = kit.BrowseButton("BackupFileButton", backup, BackupFileEdit);
  kit.Label("", backup, "Delete backup files older than (Days):", 10, 80, 250, 17);
  BackupDaysEdit = kit.NumberEdit("BackupDaysEdit", backup, 380, 76, 80, 23);
  BackupDaysEdit->SetText("365");
  ScheduleButton = kit.Button("ScheduleButton", backup, "Schedule...", 10, 100, 110, 25);

  // The check boxes, radios, combo and edits all share ActiveBoxClick, so any change marks the
  // page changed and recomputes which controls are enabled.
  const TNotifyEvent change = [this](TComponent* s) { ActiveBoxClick(s); };
  for (TCheckBox* c : {ActiveBox, BackupBox}) c->OnChange = change;
  for (TRadioButton* r : {AllDomainsRadio, SpecifiedDomainsRadio}) r->OnChange = change;
  ArchiveKindBox->OnChange = change;
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{ArchivePath, DeleteDaysEdit, BackupFileEdit, BackupDaysEdit})
    e->OnChange = change;
  ArchivePathButton->OnClick = [this](TComponent* s) { ArchivePathButtonClick(s); };
  BackupFileButton->OnClick = [this](TComponent* s) { BackupFileButtonClick(s); };
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };
}

void TMailArchiveForm::ResetLoaded() {
  TDataFilePage<TDomainObject>::ResetLoaded();
  Changed = false;
}

void TMailArchiveForm::BeforeLoad() {
  // Filling the controls is no change: the main window ignores it, and so
  // does the page. RefreshRows, which ends every load, lets go again.
  IPageHost& main = PageHost();
  wasLoading_ = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  filling_ = true;
  const TServerSettings& s = ServerSettings();
  ActiveBox->SetChecked(s.ArchiveActive());
  ArchivePath->SetText(s.ArchivePath());
  // Any stored mode other than 1 is shown as received messages only.
  ArchiveKindBox->SetItemIndex(s.ArchiveMode() == 1 ? 1 : 0);
  // The day counts show their stored numbers, so a stored 0 shows as 0, not as 365.
  DeleteDaysEdit->SetText(std::to_string(s.ArchiveDeleteDays()));
  SpecifiedDomainsRadio->SetChecked(s.ArchiveDomains());
  AllDomainsRadio->SetChecked(!s.ArchiveDomains());
  BackupBox->SetChecked(s.ArchiveBackupActive());
  BackupFileEdit->SetText(s.ArchiveBackupFile());
  BackupDaysEdit->SetText(std::to_string(s.ArchiveBackupDeleteDays()));
}

void TMailArchiveForm::RefreshRows() {
  TDataFilePage<TDomainObject>::RefreshRows();
  // A refresh with filling_ already false, one not started by BeforeLoad, leaves Changed and the
  // host's flag alone.
  if (!filling_) return;
  filling_ = false;
  Changed = false;
  if (HasPageHost()) PageHost().SetSettingsLoading(wasLoading_);
}

std::unique_ptr<MailArchiveFormUnit::TDomainObject> TMailArchiveForm::ParseLine(const std::string& line) const {
  // The domain is taken as it comes from the base reader, with no trimming or check here.
  return std::make_unique<TDomainObject>(TDomainObject{line});
}

void TMailArchiveForm::DisplayRow(TDomainObject& row, int& image, std::string& caption, std::vector<std::string>&) {
  // Image 0 of the main image list.
  image = kArchiveDomainImage;
  caption = row.Domain;
}

bool TMailArchiveForm::AddRow(std::unique_ptr<TDomainObject>& row) {
  std::string domain;
  // False when the picker is cancelled; otherwise domain receives the choice.
  if (!PageAccountPicker().SelectItem("", domain, false, TAccountSelectForm::kPickDomain)) return false;
  // The picker returns a domain in brackets; the file holds the bare name.
  // A domain listed already is added again, as typed.
  row = std::make_unique<TDomainObject>(TDomainObject{StripBrackets(domain)});
  return true;
}

void TMailArchiveForm::UpdateEnabled() {
  TDataFilePage<TDomainObject>::UpdateEnabled();
  // UpdateEnabled can run before the settings controls exist; until then only the base part
  // applies.
  if (!ActiveBox) return;
  const bool active = ActiveBox->Checked();
  // Everything except the Active box depends on it, and the backup controls also need the backup
  // box.
  for (TControl* c : std::initializer_list<TControl*>{ArchivePath, ArchivePathButton, DeleteDaysEdit, ArchiveKindBox,
                                                      BackupBox, AllDomainsRadio, SpecifiedDomainsRadio})
    c->SetEnabled(active);
  const bool backup = active && BackupBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{BackupFileEdit, BackupFileButton, BackupDaysEdit, ScheduleButton})
    c->SetEnabled(backup);
  // The list is usable only when the host allows lists, the file loaded, archiving is on and
  // specified domains is chosen. With all domains chosen, the list is kept but locked.
  List->SetEnabled(ListEnabled() && !ReadOnly() && active && SpecifiedDomainsRadio->Checked());
  // Run again so that Add and Delete follow the list's new state.
  List->UpdateButtons();
}

void TMailArchiveForm::ActiveBoxClick(TComponent* Sender) {
  // Fills from BeforeLoad are not user changes.
  if (filling_) return;
  Changed = true;
  // Runs before ConfigChange, so the enabled state already matches the new settings.
  UpdateEnabled();
  PageHost().ConfigChange(Sender);
}

// The main window does the browsing; the button's tag picks which edit it fills.
void TMailArchiveForm::ArchivePathButtonClick(TComponent* Sender) { PageHost().PathFolderAClick(Sender); }

void TMailArchiveForm::BackupFileButtonClick(TComponent*) {
  TBackupForm* backup = BackupForm();
  // The save dialog belongs to the backup page; without that page the button does nothing.
  if (!backup) return;
  backup->SaveDialog->FileName = BackupFileEdit->Text();
  // Cancel leaves the edit as it was.
  if (backup->SaveDialog->Execute()) BackupFileEdit->SetText(backup->SaveDialog->FileName);
}

void TMailArchiveForm::ScheduleButtonClick(TComponent* Sender) {
  // Edits a copy; the record changes only when EditSchedule returns true.
  TScheduleRecord schedule = ServerSettings().ArchiveBackupSchedule();
  if (!EditSchedule(schedule)) return;
  ServerSettings().SetArchiveBackupSchedule(schedule);
  // The schedule is stored at once but still marks the page changed, so Apply stays enabled.
  ActiveBoxClick(Sender);
}

void TMailArchiveForm::ControlsToSettings() {
  TServerSettings& s = ServerSettings();
  s.SetArchiveActive(ActiveBox->Checked());
  // Cut to the record's 240 bytes; the backup file is cut only by CutField's default.
  s.SetArchivePath(CutField(ArchivePath->Text(), kArchivePathCapacity));
  s.SetArchiveMode(static_cast<std::uint8_t>(ArchiveKindBox->ItemIndex() == 1 ? 1 : 0));
  // Delete days are limited to 0..65535 for a 16-bit field; backup days to 0..2147483647.
  s.SetArchiveDeleteDays(static_cast<std::uint16_t>(MailArchiveDays(DeleteDaysEdit->Text(), 0xFFFF)));
  s.SetArchiveDomains(SpecifiedDomainsRadio->Checked());
  s.SetArchiveBackupActive(BackupBox->Checked());
  s.SetArchiveBackupFile(CutField(BackupFileEdit->Text()));
  s.SetArchiveBackupDeleteDays(static_cast<std::int32_t>(MailArchiveDays(BackupDaysEdit->Text(), 0x7FFFFFFF)));
}

void TMailArchiveForm::SaveChanges(bool forced) {
  // A forced save runs even when nothing changed. Before a load, nothing is saved.
  if (!Loaded || (!forced && !Changed)) return;
  // The record is updated before the file is written, so it is stored even if the write fails.
  ControlsToSettings();
  // A page whose list did not load writes no file (SaveFile refuses), so a
  // failed fetch never empties the server's list; the record is stored all
  // the same.
  const int before = SavesDone();
  // Afterwards Changed clears when a write went through, and also on a read-only page, where no
  // write can succeed and Apply would otherwise stay pending.
  SaveFile();
  // A write that failed (and was shown) leaves the page changed, so that
  // the next Apply tries the file again.
  if (SavesDone() != before || ReadOnly()) Changed = false;
}

const TPageRow& MailArchiveFormRow() {
  static const TPageRow row{.FormName = "TMailArchiveForm",
                            .CreationRank = 98,
                            .Factory = MakeConsoleForm<TMailArchiveForm>,
                            .Page = TSettingsPageKind::MailArchive,
                            .Panel = "AutoArchivePanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 7,
                            .ApplyRank = 3};
  return row;
}
