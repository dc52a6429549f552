#pragma once
// The domain page: one domain's record (TDomainRecord) on the "Domain",
// "Limits" and "Options" sheets of the frame's DomainPageControl, its name
// (the frame's DomainNameEdit) and its bound addresses (DomainIP), with the
// "Info" sheet, the "DomainKey" sheet (DomainKeySheet.h) and the "B&&W List" sheet (BWDomainSheet, where the black and
// white list page shows the domain's list); it stores them back through the data-access layer, renames
// domains and creates new ones (New Domain: TFrameAccounts::AddDomainItemClick
// opens it for the spare domain object at GetDomainCount()).
//
// Open fills the page from the record (the frame's cache, or the defaults
// of a new domain, with the account defaults of "default.ini" when the
// settings ask) under the frame's filling flag; the page is then not
// modified. A change of a control runs DomainChange: the header label, the
// frame's modified mark and changed-controls list, and the enabling rules.
//
// Save (SaveDomainPage) checks, in order, and shows the first failure with
// the caption "Warning": an empty name (cBeName); a name that is not a
// valid domain name, or "." or ".." (cInvalidChar); the primary domain
// without an administrator address (cPostMasterError); a new name, or a
// rename, that another domain has in any letter case
// (cCheckDuplicityDomain). Then it stores, stopping at the first step the
// data-access layer reports failed (its own message is the message; the
// page stays modified with the edits shown):
//   a new domain: its name is listed (lower case), the server is told
//     (NotifyDomainCreated);
//   an existing domain whose name changed: RenameDomain, then its node;
//   the record (PutDomainRecord), the binding (SetDomainBinding);
//   the DomainKey settings when the sheet's own controls changed (a file
//     that could not be written is shown and keeps the page changed);
//   locally, when the domain is new, renamed or its binding changed, the
//   main window's Apply (the settings and the domain list).
// A new domain whose save failed is taken out of the domain list again and
// the page stays on the new domain; a rename that failed leaves the old
// name in the list and the tree. The failure flag is cleared first, so a
// failure of an earlier call elsewhere never stops a save.
//
// Several selected domains: the frame calls Save for each with its record
// read again; only the controls changed since the selection are written,
// and the name never changes. User-interface thread only.
#include <memory>
#include <string>

#include "accounts/frame/DomainKeySheet.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "store/accounts/TDomainRecord.h"

class TDomainPage : public IAccountPage, public TAccountPageKit {
 public:
  explicit TDomainPage(TFrameAccounts& frame);
  ~TDomainPage() override;

  void Open(const TAccountPageTarget& target) override;
  bool Save() override { return SaveDomainPage(); }
  void Refresh() override;

  bool SaveDomainPage();
  // The shared change handler; `sender` nullptr: no control of the page.
  void DomainChange(ui::TComponent* sender);
  // Copies the page into the record buffer and the new name under the
  // write rule; false, with the message shown, for a refused value.
  bool ControlsToDomain();
  void ShowDomainInfo(int index);
  // Loads the "DomainKey" sheet when it is the active sheet or `sender`,
  // unless its settings hold unsaved changes or the page is hidden; the
  // page's modified state stays as it was.
  void DomainKeySheetShow(ui::TComponent* sender);
  // Set by a change of the sheet's settings; the save then writes the
  // domain's "domainkey.dat". Showing a domain clears it.
  bool DomainKeyChanged() const { return domainKeyChanged_; }
  TDomainKeySheet& DomainKey() { return *domainKey_; }

  const TDomainRecord& Record() const { return record_; }
  const std::string& NewName() const { return newName_; }

  // Components, by their names.
  ui::TTabSheet* DomainSheet = nullptr;
  ui::TTabSheet* DomainOptionSheet = nullptr;
  ui::TTabSheet* DomainOtherSheet = nullptr;
  ui::TTabSheet* BWDomainSheet = nullptr;  // the domain's black and white list
  ui::TTabSheet* InfoTabSheet = nullptr;
  ui::TEdit* DescriptionEdit = nullptr;
  ui::TComboBox* DomainType = nullptr;
  ui::TEdit* DomainToEdit = nullptr;
  ui::TComboBox* DomainVRFYList = nullptr;
  ui::TEdit* DefaultAlias = nullptr;
  ui::TEdit* AdminForwardEdit = nullptr;
  ui::TComboBox* DomainUnknownUsersType = nullptr;
  ui::TEdit* ForwardToEdit = nullptr;
  ui::TCheckBox* InfoToAdminBox = nullptr;
  ui::TComboBox* DomainIP = nullptr;
  ui::TCheckListBox* DomainServicesAccess = nullptr;
  ui::TEdit* DomainHost = nullptr;
  ui::TEdit* DomainFolder = nullptr;
  ui::TCheckBox* DomainExpires = nullptr;
  ui::TEdit* DomainExpiresEdit = nullptr;
  ui::TCheckBox* DomainNotifyBefore = nullptr;
  ui::TCheckBox* DomainDeleteWhenExpires = nullptr;
  // "..." beside the administrator's and the catch-all address: the account
  // picker (accounts only, several; a choice is appended after ";").
  ui::TButton* SelectButton = nullptr;
  ui::TButton* UnknownSelectButton = nullptr;
  // "..." of the expiry date (the main window's calendar, "yyyy/mm/dd") and
  // of the folder (its folder browser, with a trailing "\").
  ui::TButton* DomainExpiresButton = nullptr;
  ui::TButton* DomainFolderPath = nullptr;
  // "Header/Footer...": the header and footer dialog on "tags.dat" in the
  // domain's folder under the config folder.
  ui::TButton* DomainHeadFootButton = nullptr;
  std::string HeaderFooterFile() const;
  void DomainHeadFootButtonClick();

 private:
  void CreateComponents();
  void PickAccountsInto(ui::TEdit* edit);
  void ApplyRules();
  void UpdateLabel();
  bool Warn(const std::string& text, ui::TComponent* focus = nullptr);
  // Undoes the listing of a new domain whose save failed.
  bool FailNewDomain(int index);

  std::unique_ptr<TDomainKeySheet> domainKey_;
  bool domainKeyChanged_ = false;
  TDomainRecord record_;
  std::string newName_;
  // The domain whose record the page shows; -1 before the first.
  int pageDomain_ = -1;
};
