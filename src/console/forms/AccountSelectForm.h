#pragma once
// TAccountSelectForm, "Select Item": the one picker behind the "..." buttons
// of the fields that take addresses. It lists the domains, or the accounts
// of one domain (of one account type), of the server the console works on,
// and gives the choice as the address fields store it:
// - an account: its first alias, "@", the domain in ASCII form (lower case,
//   "xn--" labels for a domain with non-ASCII characters);
// - a group: the same in "[" and "]" (the "Select &Group" button's Tag 1);
// - a domain: "[" the domain in ASCII form "]"; a domain double-clicked in
//   the domain-only list comes without brackets;
// - several: joined with ";" in list order.
// The dialog shows names in display form and returns the ASCII form.
//
// Listing never holds up the window: locally a worker reads the account
// store (or, domains only, the domain records) and hands the rows back
// through the form's messages; remotely the rows are read through the
// data-access wrappers from a posted message, whose exchanges wait on their
// own thread while the window's messages run. A new listing (another domain
// or type chosen meanwhile) makes the running one stop at its next record
// and throws its rows away. At most kMaxRows matching accounts are listed,
// without a message. A failed enumeration leaves the list empty, a failure
// while reading keeps what was read; the wrappers report their own errors.
//
// The form registers itself as the console's account picker (the main
// window's Services, and ShellServices() for windows made later) while it
// exists. Everything but the worker runs on the user-interface thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/ShellServices.h"
#include "store/accounts/TAccountRecord.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"

class TAccountCursor;
class TDataAccess;

// One row of the picker's list.
struct TPickRow {
  std::string Caption;  // display form
  std::string Name;     // the "Name" column
  int Image = -1;
  friend bool operator==(const TPickRow&, const TPickRow&) = default;
};

// What one listing reads.
struct TPickListing {
  bool DomainOnly = false;
  // Domain-only: the domains as "Domain:" shows them, with their indexes.
  std::vector<std::pair<std::string, int>> Domains;
  std::string Domain;       // the chosen domain, ASCII form
  std::string DomainShown;  // as "Domain:" shows it
  int TypeIndex = 0;        // the account-type choice
};

// Where a listing reads from: the account store and domain records of this
// machine, or the data-access wrappers.
class IPickSource {
 public:
  virtual ~IPickSource() = default;
  virtual bool Open(TAccountCursor& cursor, const std::string& domain) = 0;
  // True at the end.
  virtual bool Next(TAccountCursor& cursor) = 0;
  virtual void Close(TAccountCursor& cursor) = 0;
  virtual std::string Description(int domainIndex) = 0;
};

// The rows of a listing; stops (keeping what it has) when `cancel` is set.
std::vector<TPickRow> ListPickRows(const TPickListing& listing, IPickSource& source, int maxRows,
                                   const std::atomic<bool>* cancel);
// The image of an account row: user 2 (a domain administrator 10, else an
// administrator 9), executable 4, notification 3, static route 5, catalog
// 13, group 43, mailing list and list server 12 with the list-server mark
// (byte 1030) set, else 6; -1 for an unknown type.
int PickerImage(const TAccountRecord& record);

class TAccountSelectForm : public ui::TForm, public IAccountPicker {
 public:
  // Flags of SelectItem.
  static constexpr int kPickDomain = 1;
  static constexpr int kPickAccount = 2;
  static constexpr int kPickGroup = 4;
  static constexpr int kMaxRows = 2000;
  static constexpr std::uint32_t kMsgListed = 0x0640;      // a local listing finished
  static constexpr std::uint32_t kMsgListRemote = 0x0641;  // run the remote listing

  explicit TAccountSelectForm(ui::TComponent* owner);
  ~TAccountSelectForm() override;
  UI_CLASS(TAccountSelectForm)

  // Modal. `domain` is preselected (its display form; the primary domain
  // when it is not listed). True for OK with something chosen: `result` is
  // the selection text, or with `multi` and a non-empty `current`, current
  // ";" selection. Otherwise false and `result` unchanged.
  bool SelectItem(const std::string& domain, const std::string& current, std::string& result, int flags,
                  bool multi);
  // IAccountPicker: `value` is the current text and receives the result.
  bool SelectItem(const std::string& domain, std::string& value, bool multi, int flags) override;

  // The data access the remote listing goes through; null: the main
  // window's. (Whether the console is remote is its Remote().)
  TDataAccess* Data = nullptr;

  // True while a listing runs or waits.
  bool Listing() const { return running_ || pending_; }
  bool DomainOnly() const { return domainOnly_; }
  // The selection text built by the last select button.
  const std::string& Selection() const { return selection_; }

  void FormShow(ui::TComponent* Sender);
  void FillList();
  void UpdateButtons();
  // "Select &Account" and "Select &Group"; Sender's Tag 1 brackets.
  void SelectAccountClick(ui::TComponent* Sender);
  void SelectDomainClick(ui::TComponent* Sender);
  void ItemListDblClick(ui::TComponent* Sender);

  ui::TGroupBox* ItemGroup = nullptr;
  ui::TPanel* FilterPanel = nullptr;
  ui::TLabel* DomainLabel = nullptr;
  ui::TComboBox* DomainBox = nullptr;
  ui::TLabel* AccountTypeLabel = nullptr;
  ui::TComboBox* AccountTypeBox = nullptr;
  ui::TListView* ItemList = nullptr;
  ui::TButton* SelectDomainButton = nullptr;
  ui::TButton* SelectAccountButton = nullptr;
  ui::TButton* SelectGroupButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void StartListing();
  void ShowRows(std::uint64_t generation, std::vector<TPickRow> rows);
  void RunRemoteListing();

  bool domainOnly_ = false;
  std::string domain_;
  std::string selection_;
  bool ready_ = false;  // the combos are filled: their changes list again
  // Listing state.
  std::unique_ptr<ui::TBackgroundTask> task_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
  bool pending_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_;
  TPickListing listing_;
};

// The picker while it exists; nullptr otherwise.
TAccountSelectForm* AccountSelectForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccountSelectFormRow();
