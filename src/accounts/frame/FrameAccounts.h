#pragma once
// TFrameAccounts: the console's domain and account area. On the left the
// tree UserPanelBox lists the server's domains (the primary first, the rest
// by their texts), under each the nine categories of AccountTreeRules.h, and
// under those the accounts of that kind; on the right UserShowPanel shows
// the domain page (DomainPanel) or the page of one account kind (UserPanel
// with its nine page controls).
//
// Loading. A rebuild (ReloadAccountsTree) makes only domain and category
// nodes. A domain's accounts are read when its node is first expanded, at
// most MaxAccountsShown of them from AccountListStart, by the account list
// loader: on a worker thread locally, through the wrappers remotely, so the
// window never waits on the store or the network. The domain is marked
// loaded before anything is read, so a second expansion reads nothing; a
// rebuild while a load runs throws the late result away. A failed read
// leaves the domain with empty categories (its remote accounts aside) until
// the next rebuild, as the wrappers have reported the failure already.
//
// Filters (SetSearchFilter / SetSearchCriteria): a domain filter and an
// account filter of ";"-separated items, and a stored account type (-1
// any) that counts only together with an account text. They apply at the
// next rebuild and at each domain load. In file storage the frame tests the
// records; in database storage the store receives StoreFilterText and
// filters itself. With an account filter a domain is listed only when it
// holds a match.
//
// Pages plug in here: SetAccountPage(pageKind, page) registers the page of
// one account kind (or, kind 1, the domain page). Selecting a node opens it
// on that page (IAccountPage::Open); the page builds its sheets into
// PageControlOf(kind) and reports edits with PageChanged() (the domain
// page) or UserChange(control) (account pages). The leave-page check
// (AskSaveChanges) and the Save button ask the page to Save. An
// unregistered kind shows its empty page control. The domain page
// (DomainPage.h) also serves New Domain (AddDomainItemClick), which opens it
// for the spare domain object at GetDomainCount() without changing the
// tree's selection; selecting a node leaves New Domain.
//
// The edit buffer. Opening an account (OpenAccountNode) first completes its
// object: a record listed from a database or a remote server is only what
// the listing carried, so the full record is fetched by address before the
// page sees it; when that fetch fails the page is not filled and cannot be
// saved. The record is then copied into the domain's spare object, the edit
// buffer, which the page fills from and stores into. New accounts open on
// the spare itself, cleared and given their defaults. StoreEditBuffer
// stores the buffer through the data-access layer; the account object in
// the tree takes the stored record only after the store succeeded, so a
// failed save leaves the tree as it was and the page modified.
//
// Several selected accounts (the tree allows several siblings): the
// controls the user changes are collected (UserChange), and Save applies
// the page to each selected account in turn, from the last to the first,
// writing only the fields of changed controls (ControlChanged is the test).
//
// Tree commands (FrameAccountsCommands.cpp): New account opens an unsaved
// page of the kind on the spare object of the current node's domain (once
// that domain's accounts came in); Copy keeps the selected account's record
// in the frame's clipboard without the names of files that belong to it,
// and Paste opens it as such a new account, modified (a user whose mailbox
// folder a stored account names gets the folder a new account of the
// domain gets, which the administrator may change); Delete asks
// TAccountDeleteForm for each node and removes domains, accounts and remote
// accounts with or without their data; Make Primary moves a domain to the
// front of the list. Enter and a double click on a user open its mailbox in
// the monitor's queue view.
//
// The frame reaches the main window only through IAccountsFrameHost (menus,
// the data-access layer, the place it is shown in) and the main window
// reaches it only through IAccountsFrame (ShellServices.h). Everything runs
// on the user-interface thread; the loader's worker touches no frame state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/AccountListLoader.h"
#include "accounts/frame/AccountTreeRules.h"
#include "console/ShellServices.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"
#include "store/accounts/TRemoteAccountRecord.h"
#include "ui/UI.h"

class TDataAccess;
class TStoredMailboxFolders;

// Shown after a delete found accounts of the tree that the store no longer
// holds at their places.
inline constexpr const char* kAccountListChangedText =
    "The accounts of the domain have changed on the server since the list was shown. The accounts that no longer "
    "match were not deleted; the list has been read again.";
// The Tags of the controls whose changes fill others (UserChange).
inline constexpr int kTagUserAlias = 6;
inline constexpr int kTagPassword = 7;
inline constexpr int kTagAlias = 8;  // list server and catalog aliases
inline constexpr int kTagMailingListAlias = 9;
inline constexpr int kTagStaticRouteAlias = 10;
inline constexpr int kTagNotificationAlias = 11;
inline constexpr int kTagExecutableAlias = 12;
inline constexpr int kTagGroupAlias = 13;

// Where the frames read the anti-spam option that switches challenge
// response on (the anti-spam settings sit above the frame; the program
// sets it at start). Unset: off.
void SetSpamChallengeSource(std::function<bool()> source);

// What the frame needs of the main window.
class IAccountsFrameHost {
 public:
  virtual ~IAccountsFrameHost() = default;
  virtual TDataAccess& Data() = 0;
  // The form whose message queue delivers the loader's results.
  virtual ui::TForm& MessageForm() = 0;
  // The main window's AccountsPanel; nullptr leaves the frame where it is.
  virtual ui::TWinControl* AccountsPanel() { return nullptr; }
  // The main window's shared image list, whose indexes the tree's node
  // images are; nullptr: the tree shows no images.
  virtual ui::TImageList* SharedImages() { return nullptr; }
  // The main window's Accounts menu.
  virtual void EnableDeleteItem(bool) {}
  virtual void EnableNewAccountItems(bool) {}
  virtual void EnableCopyCutItems(bool) {}
  virtual void EnableStatisticsItem(bool, int) {}
  virtual void EnableUserItems(bool) {}
  virtual void EnableMakePrimaryItem(bool) {}
  // The main window's "Paste": enabled after a Copy or Cut, disabled by a
  // full reload.
  virtual void EnablePasteItem(bool) {}
  // Shows the Accounts menu's items as a pop-up menu at the screen point (the
  // mouse pointer when both are negative) and returns the item chosen once
  // it closed, nullptr when none was; nothing runs meanwhile.
  virtual ui::TMenuItem* PopupAccountsMenu(int x, int y) {
    (void)x, (void)y;
    return nullptr;
  }
  // The tree width kept in the console preferences (0: none saved).
  virtual std::int32_t SavedTreeWidth() const { return 0; }
  virtual void SaveTreeWidth(std::int32_t) {}
  // The main window's checks and stores around the tree commands: false
  // when "settings.cfg" changed on disk and the administrator chose not to
  // go on; storing the settings record with the domain list (true when
  // stored); Reload Config.
  virtual bool CheckConfigFileChanged() { return true; }
  virtual bool ApplySettings() { return true; }
  virtual void ReloadAll() {}
  // Shows the main window's accounts panel.
  virtual void ShowAccountsPanel() {}
  // Shows the server monitor's queue of a user's mailbox (folder 0) or spam
  // folder (1), read again.
  virtual void ShowUserQueue(const std::string& address, int folder) { (void)address, (void)folder; }
  // Whether a check box of the main window's settings is checked
  // ("UseDomainExpiration", "DomainKeys"); false when there is none.
  virtual bool SettingChecked(const std::string& name) const {
    (void)name;
    return false;
  }
};

// One page of the frame: an account kind's, or the domain page (kind 1).
struct TAccountPageTarget {
  int DomainIndex = -1;
  // The account's position in its domain's list (a remote account: its
  // index in the remote account store); -1 for the domain page.
  std::int32_t Position = -1;
  // The domain page for a category node: its "Info" sheet only.
  bool InfoOnly = false;
};

class IAccountPage {
 public:
  virtual ~IAccountPage() = default;
  // Fills the page for the target (the frame shows the page first; an
  // account page fills from the frame's EditBuffer()).
  virtual void Open(const TAccountPageTarget& target) { (void)target; }
  // Stores the page; true when it was stored (the frame then clears its
  // page-modified flag).
  virtual bool Save() { return true; }
  // Something outside the page that its enabling rules read changed (the
  // main window's settings); the page brings its controls in step without
  // marking itself modified.
  virtual void Refresh() {}
};

// Node data of the tree.
struct TDomain {
  std::int32_t Index = 0;
  std::vector<std::unique_ptr<TUser>> Accounts;  // load order, then the spare
  std::int32_t AccountTotal = 0;
  bool Loaded = false;
};

struct TRemoteAccount {
  std::int32_t StoreIndex = -1;
  TRemoteAccountRecord RemoteAccount;
};

// An account node to add: its text, image and data.
struct TNodeItem {
  std::string Text;
  int Image = 0;
  void* Data = nullptr;
};

class TFrameAccounts : public ui::TFrame, public IAccountsFrame {
 public:
  TFrameAccounts(ui::TComponent* owner, IAccountsFrameHost& host);
  ~TFrameAccounts() override;
  UI_CLASS(TFrameAccounts)

  // -- IAccountsFrame --
  ui::TComponent* Form() const override { return const_cast<TFrameAccounts*>(this); }
  bool AskSaveChanges() override;
  void SetSearchFilter(bool clear) override;
  void ReloadAccountsTree() override;
  void ReloadTreeKeepDomain() override;
  bool TreeLoaded() const override { return treeLoaded_; }
  void SetTreeLoaded(bool loaded) override { treeLoaded_ = loaded; }
  void DomainChange() override;
  void EnableDomainControls(TDomainSwitch which, bool enabled) override;
  void ExpandFirstDomain() override;
  void OpenFirstUser() override;
  int DomainIndex() const override { return currentDomain_; }
  int AccountKind() const override { return pageKind_ == kPageDomain ? -1 : pageKind_; }
  bool NewDomain() const override;
  // New Domain: the domain page for a domain not stored yet.
  void AddDomainItemClick() override;
  bool NewAccount() const override;
  std::string BoundIPText() const override;
  std::string RemoteDataFile() const override { return remoteRecord_.RemoteDataFile(); }
  void SetRemoteDataFile(const std::string& name) override { remoteRecord_.SetRemoteDataFile(name); }
  // The window's commands reach these fields by what they hold; the edits
  // that hold them are the frame's own business.
  bool FieldText(TFrameField field, std::string& text) const override;
  bool SetFieldText(TFrameField field, const std::string& text) override;
  // The "Options" dialog on an account options file (AccountDefaultsForm.h).
  void EditOptionsFile(const std::string& fileName, int tabs, bool localOnly) override;

  // -- Filters --
  // The texts SetSearchFilter(false) takes (the search dialog's): trimmed;
  // both empty clears the filters.
  void SetSearchCriteria(const std::string& accountText, const std::string& domainText, int accountType);
  const std::string& AccountFilter() const { return accountFilter_; }
  // The find command: the search dialog, then the tree filtered with its
  // texts, keeping the domain shown. The dialog plugs in as SearchDialog: it
  // fills the criteria (starting from the last ones) and gives true for OK;
  // without one the command does nothing.
  struct TSearchCriteria {
    std::string AccountText;
    std::string DomainText;
    int AccountType = -1;
  };
  std::function<bool(TSearchCriteria& criteria)> SearchDialog;
  void FindAccounts() override;
  const std::string& DomainFilter() const { return domainFilter_; }

  // -- Tree commands (FrameAccountsCommands.cpp) --
  // New account of a category index (0 user ... 8 catalog; any other: a
  // user) in the current node's domain: an unsaved page on the domain's
  // spare object, stored by its first Save.
  void NewUserItemClick(int kind) override;
  // Deletes the selected domains and accounts, last to first, each after
  // the delete question unless "All" was answered; with the question's
  // "Delete all associated data" their data too. See the .cpp for the
  // order of steps and what a failure leaves.
  void DeleteItemClick() override;
  // Copies the selected account into the clipboard; false (clipboard
  // unchanged) without an account node.
  bool CopyAccount() override;
  // A new account of the copied kind in the current node's domain, filled
  // from the clipboard, unsaved and modified.
  void PasteAccount() override;
  void MakePrimaryItemClick() override;

  // -- Export and import (FrameAccountsTransfer.cpp, AccountTransfer.h) --
  // Writes every account of the selected domains to a ".sxp" file chosen
  // in the save dialog: the selected nodes in selection order, a domain
  // node its domain (which becomes the current one), any other node the
  // current domain, after which the walk ends. The file holds passwords: it
  // is written owner-only, in one piece once every account was read. Says
  // "Account export finished." when written; a file that cannot be written
  // is reported instead, and a failed read ends the export with the
  // wrappers' report alone, writing nothing.
  void ExportAccountsItemClick() override;
  // Reads a ".sxp" file chosen in the open dialog: Apply first, then for
  // each non-empty line the domain of field 1, created (and the console
  // reloaded) when the server lacks it, then the account, filled and
  // stored. Then the reload and "Account import finished.". A file that
  // cannot be read is reported instead; a domain or account that cannot be
  // stored ends the import after the wrappers' report (what was stored
  // stays) and the console is reloaded.
  void ImportAccountsItemClick() override;
  // "Import Windows NT Users...": the system user dialog (WinNTUsersForm.h)
  // for the current node's domain; each picked user not yet an alias of
  // the domain's listed accounts becomes a user account through Paste and
  // the user page's save (whose checks and messages apply): alias and
  // mailbox the lower-cased logon name, the full name (or that name) as
  // description, a generated password (the system gives none), the mailbox
  // folder from the domain's folder, the chosen authentication mode (row 0
  // keeps the defaults'), over the domain's account defaults when the
  // settings ask for them. The clipboard keeps the last user's record.
  void ImportWindowsNTUsersItemClick() override;
  // On a user account node: opens it and shows its mailbox (0) or spam
  // folder (1) in the monitor's queue view.
  void UserPanelBoxDblClick(int folder) override;
  // Appends the message variable of `variable` to the executable's
  // parameters, quoted.
  void ParamFromItemClick(int variable) override;
  void UserPanelBoxKeyPress(ui::TComponent* Sender, char32_t& Key);
  // The "..." beside a file edit of the pages: a file chosen in the open
  // dialog replaces the edit's text. By the sender's Tag: 1 the user's
  // responder file, 2 the user's expiry notification file, 3 the
  // notification's text file; ExternalFilterButtonClick the static route's
  // external filter.
  void RespondEditButtonClick(ui::TComponent* Sender);
  void ExternalFilterButtonClick(ui::TComponent* Sender);
  // The executable's "..." beside "Application:": a file chosen in the open
  // dialog replaces the application.
  void ApplicationButtonClick(ui::TComponent* Sender);
  // The tab shortcuts: the first shown page control, in the order domain,
  // user, mailing list, group, list server, notification, remote account,
  // executable, catalog, static route, takes the tab index when it has
  // such a tab, and its change handler runs as for a click on the tab (the
  // sheet takes the focus, a "Members", "Groups" or "B&&W List" sheet shows
  // its list). An index the page has no tab for does nothing.
  void UsersTabExecute(int tabIndex) override;
  // The executable's parameter button: ParamPopupMenu at the mouse pointer.
  void ParamButtonClick(ui::TComponent* Sender);
  // The clipboard: the copied page kind and records.
  int CopiedKind() const { return copiedKind_; }
  const TAccountRecord& CopiedAccount() const { return copiedAccount_; }
  const TRemoteAccountRecord& CopiedRemoteAccount() const { return copiedRemote_; }
  // Set by Paste until the opened page took the clipboard.
  bool Pasting() const { return paste_; }

  // -- Tree --
  void ClearAccountsTree();
  void CreateDomainObjects();
  void AddDomainNodes();
  ui::TTreeNode* AddDomainNode(int index);
  // Starts reading the domain's accounts unless it was read; false when
  // nothing was started.
  bool LoadDomainAccounts(const std::string& name);
  void LoadRemoteAccounts();
  void ClearRemoteAccounts() { remoteAccounts_.clear(); }
  void SortDomainNodes();
  ui::TTreeNode* FindDomainNode(int index) const;
  ui::TTreeNode* FindCategoryNode(int pageKind) const;
  TDomain* DomainObject(int index) const;
  // True while a domain is being read or the rebuild checks domains.
  bool Loading() const { return loader_ && loader_->Busy(); }

  // -- Pages --
  void SetAccountPage(int pageKind, IAccountPage* page);
  // The page registered for a kind; nullptr for none.
  IAccountPage* PageOf(int pageKind) const;
  ui::TPageControl* PageControlOf(int pageKind) const;
  void ShowPage(int pageKind);
  void DomainToControls(int index);
  void ShowDomainInfo(int index);
  void OpenAccountNode(int domainIndex, std::int32_t position, int pageKind);
  // A page's controls changed (ignored while it is being filled).
  void PageChanged();
  // An account page's control changed (ignored while filling): marks the
  // page modified, adds the control to the changed-controls list, runs the
  // page kind's enabling rules (AccountEnablingRules.h) and the sender's
  // automatic fills (a new account's alias fills its mailbox, name, folder
  // and list file; the password fills its confirmation), and shows a new
  // account's first alias in the header.
  void UserChange(ui::TComponent* sender);
  // The shown page kind's enabling rules alone.
  void ApplyEnablingRules();
  // The services-access rows and the "Anti-Virus" boxes from the settings
  // record, the anti-spam option that switches challenge response on
  // (SpamChallengeSource) and the domain's record (read once
  // per domain; -1 forgets it, so the next call reads it again). Keeps the page-modified flag and the two
  // Save buttons as they were.
  void UpdateServicesAccess(int domainIndex);
  // The member list shown with the opened account (the member panel plugs
  // in here): SaveMembers writes it when it has unsaved changes and gives
  // false when that write failed (the account is then not stored);
  // ForgetMembers drops unsaved member changes when another account opens.
  // Unset: nothing to do.
  std::function<bool()> SaveMembers;
  std::function<void()> ForgetMembers;

  // -- The opened account --
  // The opened domain's spare account object, which the account pages edit;
  // nullptr while the domain's accounts were not read.
  TUser* EditBuffer() const;
  // The opened account's position in its domain's list; -1 when none is
  // open (or its full record could not be fetched).
  std::int32_t OpenedPosition() const { return openedPosition_; }
  // Completes an object listed with a partial record: fetches the full
  // record for its first alias at the domain. True when the object is
  // complete (it stays incomplete when the fetch failed).
  bool LoadAccountByAddress(TUser& user, int domainIndex);
  // The remote account shown: the frame's own copy of its record, which the
  // remote account page edits (the tree's object keeps the stored one).
  TRemoteAccountRecord& RemoteRecord() { return remoteRecord_; }
  // Stores the remote record as the opened remote account (a new one, at
  // the end of "remote.cfg", when the new-account flag is set); the tree's
  // object and node take it only after the store succeeded. True when
  // stored.
  bool StoreRemoteRecord();
  // The text of a remote account's node and header: its name.
  static std::string RemoteAccountLabel(const TRemoteAccountRecord& record) { return record.RemoteName(); }
  // The write rule's test. With at most one tree node selected: true. With
  // several: no control gives !singleOnly; a control gives whether it is in
  // the changed-controls list (adding it first when `add`), false when
  // singleOnly.
  bool ControlChanged(ui::TComponent* control, bool add, bool singleOnly);
  const std::vector<ui::TComponent*>& ChangedControls() const { return changedControls_; }
  int SelectedCount() const { return UserPanelBox->SelectionCount(); }
  // The Save button: the page's Save for the opened account, or for each of
  // several selected accounts. True when every store succeeded.
  bool SaveUserButtonClick();
  // The domain page's Save button: nothing when the main window's settings
  // file changed on disk and the administrator keeps the other change; the
  // domain page's Save for the domain shown, or for each of several
  // selected domains (from the last selected; the first node that is not a
  // domain ends it), then the domain nodes are sorted again. True when
  // every store succeeded.
  bool SaveDomainButtonClick();
  // The object of the opened account in its domain's list (the edit buffer
  // itself for a new account); nullptr when none is open.
  TUser* OpenedAccount() const;
  TDataAccess& Data() const { return host_.Data(); }
  IAccountsFrameHost& FrameHost() const { return host_; }
  // The new domain, stored: the spare domain object becomes its object and
  // a new spare is appended. TakeBackNewDomain undoes it for a save that
  // failed after the name was listed.
  void AdoptNewDomain();
  void TakeBackNewDomain();
  // Sets the current domain (the domain page's multi-domain save).
  void SetCurrentDomain(int index) { currentDomain_ = index; }
  // After a domain page save: the page is no longer modified.
  void ClearPageModified() { pageModified_ = false; }
  // Stores the edit buffer as the opened account (a new one when the
  // new-account flag is set); see above. True when stored.
  bool StoreEditBuffer();
  // The first alias, "@" and the domain's display name; with brackets in
  // "<" and ">".
  static std::string AccountLabel(const std::string& aliases, const std::string& displayName, bool brackets);
  // The header over an account page: the full name and "<alias@domain>".
  void ShowAccountHeader(const TAccountRecord& record, int domainIndex);
  // The size the domain and account pages need to show every control; below
  // it their panel scrolls.
  static constexpr int kPageMinWidth = 640;
  static constexpr int kPageMinHeight = 520;
  void FitPages();
  bool PageModified() const { return pageModified_; }
  bool Filling = false;  // set while a page fills its controls
  // The file fields' buttons of the pages: the view button ("Join File...")
  // opens the list-file row of the button's Tag in the editor, "..."
  // (Browse) fills its field from a file dialog. The program that shows the
  // frame binds their clicks.
  struct TFileButton {
    ui::TButton* Button = nullptr;
    bool Browse = false;
  };
  std::vector<TFileButton> FileButtons;

  // -- Tree events --
  void UserPanelBoxExpanded(ui::TComponent* Sender, ui::TTreeNode* Node);
  void UserPanelBoxChange(ui::TComponent* Sender, ui::TTreeNode* Node);
  void UserPanelBoxMouseUp(ui::TComponent* Sender);
  // The right button on the tree: the node under the pointer (none when
  // there is none) is selected, which runs the selection handler when the
  // selection changes; it becomes the current node; the main window's
  // Accounts menu shows at the pointer (IAccountsFrameHost::
  // PopupAccountsMenu). Once the menu closed, the selection handler runs
  // again (the button's release) and then the item chosen, if any.
  void UserPanelBoxMouseDown(ui::TComponent* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
  void UserPanelBoxRightClick(ui::TTreeNode* node);

  ui::TTreeNode* CurrentNode() const { return currentNode_; }
  const std::vector<std::unique_ptr<TRemoteAccount>>& RemoteAccounts() const { return remoteAccounts_; }

  // Components, by their names.
  ui::TPanel* Accounts = nullptr;
  ui::TPanel* BackPanel = nullptr;
  ui::TTreeView* UserPanelBox = nullptr;
  ui::TSplitter* Splitter = nullptr;
  ui::TPanel* UserShowPanel = nullptr;
  ui::TPanel* DomainPanel = nullptr;
  ui::TPanel* TopDomainPanel = nullptr;
  ui::TLabel* DomainLabel = nullptr;
  ui::TEdit* DomainNameEdit = nullptr;
  ui::TButton* SaveDomainButton = nullptr;
  ui::TPageControl* DomainPageControl = nullptr;
  ui::TPanel* UserPanel = nullptr;
  ui::TPanel* TopAccountPanel = nullptr;
  ui::TLabel* UserLabel = nullptr;
  ui::TButton* SaveUserButton = nullptr;
  // The message variables (Tags 0 to 5) for the executable's parameters.
  ui::TPopupMenu* ParamPopupMenu = nullptr;

 private:
  void CreateComponents();
  void FillDomainAccounts(TDomain& domain, const std::string& name, TAccountListResult result);
  void AddRemoteAccountItems(std::vector<TNodeItem>& items, const std::string& name);
  void AddCheckedDomains(std::vector<int> indexes);
  void FinishRebuild();
  void SetMenuState(ui::TTreeNode* node);
  TAccountListRequest RequestFor(const std::string& name, bool checkOnly) const;
  // A pasted user whose mailbox folder a stored account names gets a
  // folder of its own in the domain it is pasted into.
  void ClaimPastedMailbox(int domainIndex);
  bool PrepareEditBuffer(int domainIndex, std::int32_t position, int pageKind);
  int DomainIndexOfNode(ui::TTreeNode* node) const;
  bool DeleteDomainNode(ui::TTreeNode* node, bool withData, TStoredMailboxFolders& keptFolders);
  void OpenNewAccount(int domainIndex, int pageKind, bool paste);
  void DeleteRemoteAccountNode(ui::TTreeNode* node);
  // False when the stored record no longer is the node's account.
  bool DeleteAccountNode(ui::TTreeNode* node, bool withData, bool& stale, TStoredMailboxFolders& keptFolders);
  void RenumberAfterDelete(int domainIndex, std::int32_t deletedStoreIndex);
  void PickFileInto(const char* editName);

  IAccountsFrameHost& host_;
  std::unique_ptr<TAccountListLoader> loader_;
  std::vector<std::unique_ptr<TDomain>> domains_;  // per index, then the spare
  std::vector<std::unique_ptr<TRemoteAccount>> remoteAccounts_;
  std::array<ui::TPageControl*, kPageKindCount> pageControls_{};
  std::array<IAccountPage*, kPageKindCount> pages_{};
  std::string accountFilter_;
  std::string domainFilter_;
  int accountType_ = -1;
  std::string criteriaAccount_, criteriaDomain_;
  int criteriaType_ = -1;
  ui::TTreeNode* currentNode_ = nullptr;
  int pageKind_ = kPageDomain;
  int currentDomain_ = -1;
  int lastShownDomain_ = -1;
  // Counts rebuilds; a load result of an older tree is thrown away.
  std::uint64_t generation_ = 0;
  bool treeLoaded_ = false;
  bool clearing_ = false;
  bool keepDomain_ = false;
  bool pageModified_ = false;
  std::int32_t openedPosition_ = -1;
  ui::TTreeNode* openedNode_ = nullptr;
  std::vector<ui::TComponent*> changedControls_;
  // The domain whose record the services-access rows were last set from.
  int servicesDomain_ = -1;
  TDomainRecord servicesRecord_;
  // The first alias an automatic fill took from its sender ("" for none).
  std::string AutomaticFill(ui::TComponent* sender);
  TRemoteAccountRecord remoteRecord_;
  // The clipboard of Copy and Paste (all zero until the first copy).
  int copiedKind_ = kPageUser;
  TAccountRecord copiedAccount_;
  TRemoteAccountRecord copiedRemote_;
  bool paste_ = false;
  // A new account asked for in a domain not read yet: opened when it is.
  struct TPendingNew {
    int DomainIndex = -1;
    int PageKind = kPageUser;
    bool Paste = false;
  } pendingNew_;
};
