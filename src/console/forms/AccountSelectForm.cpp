/*
 * Implements the "Select Item" picker dialog that lists domains or one domain's accounts and turns
 * the chosen rows into address-field text. SelectItem configures the buttons and filters, then
 * runs the form modally. FormShow fills the domain combo, and FillList snapshots the filter into
 * listing_ and starts a listing. A local listing runs ListPickRows on a background task over the
 * machine's store; a remote one runs from a posted message over the data-access wrappers. Both
 * paths end in ShowRows, which uses generation_, pending_ and the shared cancel flag to drop stale
 * rows. It also chains to a listing that was queued meanwhile.
 */
#include "console/forms/AccountSelectForm.h"

#include <algorithm>

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/forms/AccountSearchForm.h"
#include "console/forms/ConfigForm.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that form;
// AccountSelectForm() returns it.
TAccountSelectForm* accountSelectFormInstance = nullptr;

// Byte of a mailing list's record that marks it a list server.
constexpr std::size_t kListServerMark = 1030;

// The machine's own store; any thread.
class TStorePickSource : public IPickSource {
 public:
  bool Open(TAccountCursor& cursor, const std::string& domain) override {
    return OpenAccountList(domain, cursor, "", 0, 0);
  }
  bool Next(TAccountCursor& cursor) override { return NextAccount(cursor); }
  void Close(TAccountCursor& cursor) override { CloseAccountList(cursor); }
  std::string Description(int index) override {
    TDomainRecord record;
    // A domain record that cannot be loaded gives an empty "Name" column rather than failing the
    // listing.
    return LoadDomainRecordByIndex(record, index) ? record.Description() : std::string();
  }
};

// The data-access wrappers; user-interface thread.
class TWrapperPickSource : public IPickSource {
 public:
  explicit TWrapperPickSource(TDataAccess& data) : data_(data) {}
  bool Open(TAccountCursor& cursor, const std::string& domain) override {
    return data_.ServerOpenAccountList(cursor, domain, "", 0, 0);
  }
  bool Next(TAccountCursor& cursor) override { return data_.ServerNextAccount(cursor); }
  void Close(TAccountCursor& cursor) override { data_.ServerCloseAccountList(cursor); }
  std::string Description(int index) override {
    TDomainRecord record;
    data_.ServerGetDomainRecord(record, index, false);
    return record.Description();
  }

 private:
  TDataAccess& data_;
};

// A null flag means the listing can never be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

TDataAccess* MainWindowData() {
  TConfigForm* main = ConfigForm();
  return main ? &main->Data : nullptr;
}

}  // namespace

int PickerImage(const TAccountRecord& record) {
  switch (record.U_Type()) {
    case 0:
      // Domain administrator is tested first, so an account that is both gets 10, not 9.
      if (record.DomainAdmin()) return 10;
      if (record.Administrator()) return 9;
      return 2;
    case 1:
    // Types 1 and 6 share the list-server test, so the record's bytes must reach past
    // kListServerMark for them.
    case 6: return record.Bytes()[kListServerMark] != 0 ? 12 : 6;
    case 2: return 4;
    case 3: return 3;
    case 4: return 5;
    case 5: return 13;
    case 7: return 43;
    default: return -1;
  }
}

// Domain-only listings copy listing.Domains without opening a cursor, so maxRows does not limit
// them.
std::vector<TPickRow> ListPickRows(const TPickListing& listing, IPickSource& source, int maxRows,
                                   const std::atomic<bool>* cancel) {
  std::vector<TPickRow> rows;
  if (listing.DomainOnly) {
    for (const auto& [shown, index] : listing.Domains) {
      if (Cancelled(cancel)) break;
      rows.push_back({shown, source.Description(index), -1});
    }
    return rows;
  }
  if (Cancelled(cancel)) return rows;
  TAccountCursor cursor;
  // Close runs even after a failed Open, so every cursor the source touched is released on every
  // path.
  if (!source.Open(cursor, listing.Domain)) {
    source.Close(cursor);
    return rows;
  }
  // Only rows that pass the type filter count toward maxRows. With maxRows 2000, skipped accounts
  // let the loop read more than 2000 records.
  while (!Cancelled(cancel) && static_cast<int>(rows.size()) < maxRows) {
    // Next returns true at the end of the list, not on success.
    if (source.Next(cursor)) break;
    const TAccountRecord& record = cursor.Record;
    if (!TAccountSearchForm::MatchesAccountType(record, listing.TypeIndex)) continue;
    // The caption is the first alias plus the domain in display form; SelectAccountClick later
    // splits it at the last '@'.
    rows.push_back({FirstListItem(record.Aliases()) + "@" + listing.DomainShown, FirstListItem(record.FullName()),
                    PickerImage(record)});
  }
  source.Close(cursor);
  return rows;
}

TAccountSelectForm* AccountSelectForm() { return accountSelectFormInstance; }

TAccountSelectForm::TAccountSelectForm(TComponent* owner) : TForm(owner) {
  SetName("AccountSelectForm");
  SetCaption("Select Item");
  SetBorderStyle(bsSizeable);
  Position = poMainFormCenter;
  SetBounds(0, 0, 470, 400);
  ItemGroup = Make<TGroupBox>("ItemGroup", this);
  ItemGroup->SetCaption("Item");
  ItemGroup->SetBounds(8, 8, 340, 384);
  FilterPanel = Make<TPanel>("FilterPanel", ItemGroup);
  FilterPanel->SetAlign(alTop);
  FilterPanel->SetHeight(60);
  DomainLabel = Make<TLabel>("DomainLabel", FilterPanel);
  DomainLabel->SetCaption("Domain:");
  DomainLabel->SetBounds(6, 8, 90, 17);
  DomainBox = Make<TComboBox>("DomainBox", FilterPanel);
  DomainBox->SetStyle(csDropDownList);
  DomainBox->SetBounds(100, 4, 226, 23);
  AccountTypeLabel = Make<TLabel>("AccountTypeLabel", FilterPanel);
  AccountTypeLabel->SetCaption("Account type:");
  AccountTypeLabel->SetBounds(6, 36, 90, 17);
  AccountTypeBox = Make<TComboBox>("AccountTypeBox", FilterPanel);
  AccountTypeBox->SetStyle(csDropDownList);
  // The combo's item order gives the TypeIndex that MatchesAccountType receives, so
  // kAccountTypeChoices and that filter must stay aligned.
  AccountTypeBox->SetItems({std::begin(kAccountTypeChoices), std::end(kAccountTypeChoices)});
  AccountTypeBox->SetBounds(100, 32, 226, 23);
  ItemList = Make<TListView>("ItemList", ItemGroup);
  ItemList->SetAlign(alClient);
  ItemList->SetViewStyle(vsReport);
  ItemList->RowSelect = true;
  ItemList->ReadOnly = true;
  ItemList->AutoSort = true;
  ItemList->AddColumn("Item", 150);
  ItemList->AddColumn("Name", 150);
  const TControlKit kit(*this);
  SelectDomainButton = kit.Button("SelectDomainButton", this, "Select &Domain", 356, 16, 106, 25);
  // Tag 1 makes SelectAccountClick bracket each item; the domain and group buttons set it, the
  // account button does not.
  SelectDomainButton->Tag = 1;
  SelectDomainButton->ModalResult = mrOk;
  SelectAccountButton = kit.Button("SelectAccountButton", this, "Select &Account", 356, 46, 106, 25);
  SelectAccountButton->ModalResult = mrOk;
  SelectGroupButton = kit.Button("SelectGroupButton", this, "Select &Group", 356, 76, 106, 25);
  SelectGroupButton->Tag = 1;
  SelectGroupButton->ModalResult = mrOk;
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 356, 106, 106, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;

  SelectDomainButton->OnClick = [this](TComponent* s) { SelectDomainClick(s); };
  SelectAccountButton->OnClick = [this](TComponent* s) { SelectAccountClick(s); };
  // The group button reuses the account handler; only its Tag 1 differs.
  SelectGroupButton->OnClick = [this](TComponent* s) { SelectAccountClick(s); };
  ItemList->OnSelectItem = [this](TComponent*, TListItem*, bool) { UpdateButtons(); };
  ItemList->OnDblClick = [this](TComponent* s) { ItemListDblClick(s); };
  // The ready_ guard stops a listing while FormShow or SelectItem is still setting the combo
  // values.
  DomainBox->OnChange = [this](TComponent*) {
    if (ready_) FillList();
  };
  AccountTypeBox->OnChange = [this](TComponent*) {
    if (ready_) FillList();
  };
  OnShow = [this](TComponent* s) { FormShow(s); };

  // Finished local listings come back as kMsgListed messages and are applied on this form's
  // thread.
  task_ = std::make_unique<TBackgroundTask>(*this, kMsgListed);
  OnMessage(kMsgListRemote, [this](TMessage&) { RunRemoteListing(); });
  accountSelectFormInstance = this;
  // Registering with ShellServices covers windows made later; the main window's Services gets the
  // form directly.
  ShellServices().SetPicker(this);
  if (TConfigForm* main = ConfigForm()) main->Services.SetPicker(this);
}

TAccountSelectForm::~TAccountSelectForm() {
  // The flag is raised before the task is reset, so a running worker stops at its next record
  // instead of reading on.
  if (cancel_) cancel_->store(true);
  task_.reset();
  // The picker is unregistered only where it is still this form, so a newer registration is left
  // alone.
  if (&ShellServices().Picker() == this) ShellServices().SetPicker(nullptr);
  if (TConfigForm* main = ConfigForm(); main && &main->Services.Picker() == this) main->Services.SetPicker(nullptr);
  if (accountSelectFormInstance == this) accountSelectFormInstance = nullptr;
}

bool TAccountSelectForm::SelectItem(const std::string& domain, std::string& value, bool multi, int flags) {
  std::string result;
  if (!SelectItem(domain, value, result, flags, multi)) return false;
  value = std::move(result);
  return true;
}

bool TAccountSelectForm::SelectItem(const std::string& domain, const std::string& current, std::string& result,
                                    int flags, bool multi) {
  domain_ = domain;
  ItemList->SetMultiSelect(multi);
  SelectDomainButton->SetVisible(flags & kPickDomain);
  SelectAccountButton->SetVisible(flags & kPickAccount);
  SelectGroupButton->SetVisible(flags & kPickGroup);
  // The mask 7 is the three pick flags together. Flags 1 is domain-only, but flags 3 (domain plus
  // account) is not.
  domainOnly_ = (flags & 7) == kPickDomain;
  FilterPanel->SetVisible(!domainOnly_);
  ready_ = false;
  if ((flags & 7) == kPickGroup) {
    AccountTypeBox->SetItemIndex(1);
    AccountTypeBox->SetEnabled(false);
  } else {
    // The type filter is usable only when the account or group button is shown.
    AccountTypeBox->SetEnabled(flags & (kPickAccount | kPickGroup));
    AccountTypeBox->SetItemIndex(0);
  }
  const bool ok = ShowModal() == mrOk;
  ready_ = false;
  // A listing still running is of no use any more.
  ++generation_;
  if (cancel_) cancel_->store(true);
  // All three buttons are shown again, so the next caller starts from the full set before hiding
  // some.
  SelectDomainButton->Show();
  SelectAccountButton->Show();
  SelectGroupButton->Show();
  // OK with nothing chosen leaves the field as it was rather than emptying it.
  if (!ok || selection_.empty()) return false;
  result = multi && !current.empty() ? current + ";" + selection_ : selection_;
  return true;
}

void TAccountSelectForm::FormShow(TComponent*) {
  selection_.clear();
  // The rows take their images from the main window's small images.
  if (TConfigForm* main = ConfigForm(); main && !ItemList->SmallImages()) ItemList->SetSmallImages(main->SmallImageList);
  ready_ = false;
  {
    TBusyCursor busy;
    std::vector<std::pair<std::string, int>> domains;
    const int count = GetDomainCount();
    // Domain 0 is left out of the sort and then put first. The rest sort case-insensitively, and
    // the sort is stable so equal names keep index order.
    for (int i = 1; i < count; ++i) domains.emplace_back(ConvertDomainIDN(GetDomainName(i), false), i);
    std::stable_sort(domains.begin(), domains.end(),
                     [](const auto& a, const auto& b) { return LowerCase(a.first) < LowerCase(b.first); });
    if (count > 0) domains.insert(domains.begin(), {ConvertDomainIDN(GetDomainName(0), false), 0});
    DomainBox->Clear();
    for (const auto& [name, index] : domains) DomainBox->AddItem(name, index);
  }
  if (domainOnly_) ItemList->SetFocus();
  else DomainBox->SetFocus();
  const int preselect = DomainBox->IndexOf(ConvertDomainIDN(domain_, false));
  // A domain that is not listed falls back to the first entry, domain 0, or to no selection when
  // the combo is empty.
  DomainBox->SetItemIndex(preselect >= 0 ? preselect : (DomainBox->Count() > 0 ? 0 : -1));
  ready_ = true;
  FillList();
}

void TAccountSelectForm::FillList() {
  ItemList->Clear();
  UpdateButtons();
  // The listing is rebuilt from scratch so fields from the other mode never carry over.
  listing_ = TPickListing();
  listing_.DomainOnly = domainOnly_;
  if (domainOnly_) {
    for (int i = 0; i < DomainBox->Count(); ++i)
      listing_.Domains.emplace_back(DomainBox->Items()[static_cast<std::size_t>(i)], static_cast<int>(DomainBox->Objects(i)));
  } else {
    // With no domain chosen the list stays empty and no listing starts.
    if (DomainBox->ItemIndex() < 0) return;
    listing_.DomainShown = DomainBox->Text();
    listing_.Domain = ConvertDomainIDN(listing_.DomainShown, true);
    listing_.TypeIndex = AccountTypeBox->ItemIndex();
  }
  // Each new request gets a generation, so rows of any earlier listing no longer match in
  // ShowRows.
  ++generation_;
  if (running_) {
    // The running listing stops at its next record; this one follows it.
    if (cancel_) cancel_->store(true);
    pending_ = true;
    return;
  }
  StartListing();
}

void TAccountSelectForm::StartListing() {
  // Every start calls BeginBusy; the one ShowRows that ends this listing calls the matching
  // EndBusy.
  pending_ = false;
  running_ = true;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  Application().BeginBusy();
  TDataAccess* data = Data ? Data : MainWindowData();
  if (data && data->Remote()) {
    // The remote listing runs later from the message loop, so FillList returns before the
    // wrappers' exchanges begin.
    PostMessage(kMsgListRemote);
    return;
  }
  const std::uint64_t generation = generation_;
  // The worker gets copies of listing_ and the cancel pointer, so a later FillList can change or
  // replace them without touching this run.
  task_->Start([this, listing = listing_, cancel = cancel_, generation](const std::atomic<bool>&) {
    TStorePickSource store;
    auto rows = std::make_shared<std::vector<TPickRow>>(ListPickRows(listing, store, kMaxRows, cancel.get()));
    return TBackgroundTask::TApply([this, rows, generation] { ShowRows(generation, std::move(*rows)); });
  });
}

// Runs on the user-interface thread from kMsgListRemote. Without data access it still calls
// ShowRows with no rows, so running_ and the busy state are always ended.
void TAccountSelectForm::RunRemoteListing() {
  TDataAccess* data = Data ? Data : MainWindowData();
  std::vector<TPickRow> rows;
  // The generation is read before the exchanges, because a FillList handled meanwhile bumps it and
  // makes these rows stale.
  const std::uint64_t generation = generation_;
  if (data) {
    TWrapperPickSource wrappers(*data);
    // The local copy keeps this run's flag alive even if a nested FillList replaces cancel_ while
    // the window's messages run.
    auto cancel = cancel_;
    rows = ListPickRows(listing_, wrappers, kMaxRows, cancel.get());
  }
  ShowRows(generation, std::move(rows));
}

void TAccountSelectForm::ShowRows(std::uint64_t generation, std::vector<TPickRow> rows) {
  running_ = false;
  Application().EndBusy();
  // A queued request wins: this run's rows are dropped unseen and the pending listing starts.
  if (pending_) {
    StartListing();
    return;
  }
  // Rows from an older request, or rows arriving after the dialog closed, are discarded.
  if (generation != generation_ || !ready_) return;
  TBusyCursor busy;
  ItemList->BeginUpdate();
  for (TPickRow& row : rows) {
    TListItem* item = ItemList->AddItem();
    item->SetCaption(std::move(row.Caption));
    item->SetSubItems({std::move(row.Name)});
    item->SetImageIndex(row.Image);
  }
  ItemList->EndUpdate();
  if (ItemList->Count() > 0) {
    ItemList->SetFocus();
    ItemList->SetItemIndex(0);
  }
  UpdateButtons();
}

void TAccountSelectForm::UpdateButtons() {
  TListItem* selected = ItemList->Selected();
  SelectAccountButton->SetEnabled(selected != nullptr);
  // Short-circuiting keeps ImageIndex from being read with no selected row. Only rows with image
  // 43, groups, enable the group button.
  SelectGroupButton->SetEnabled(SelectAccountButton->Enabled() && selected->ImageIndex() == 43);
}

void TAccountSelectForm::SelectAccountClick(TComponent* Sender) {
  if (!ItemList->Selected()) return;
  const bool brackets = Sender && Sender->Tag == 1;
  selection_.clear();
  for (int i = 0; i < ItemList->Count(); ++i) {
    TListItem* row = ItemList->Item(i);
    if (!row->Selected()) continue;
    std::string item;
    if (domainOnly_) {
      // In domain-only mode the whole caption is a domain; it is turned into ASCII form without
      // lower-casing.
      item = ConvertDomainIDN(row->Caption(), true);
    } else {
      const std::string& caption = row->Caption();
      const std::size_t at = caption.rfind('@');
      item = at == std::string::npos ? caption
                                     : caption.substr(0, at) + "@" +
                                           ConvertDomainIDN(LowerCase(caption.substr(at + 1)), true);
    }
    if (brackets) item = "[" + item + "]";
    selection_ += item + ";";
  }
  // Removes the ';' after the last item; with no selected rows the selection stays empty.
  if (!selection_.empty()) selection_.pop_back();
}

void TAccountSelectForm::SelectDomainClick(TComponent* Sender) {
  if (domainOnly_) {
    // In domain-only mode the domain button's Tag 1 brackets each selected domain.
    SelectAccountClick(Sender);
    return;
  }
  selection_ = DomainBox->Text().empty() ? std::string() : "[" + ConvertDomainIDN(DomainBox->Text(), true) + "]";
}

void TAccountSelectForm::ItemListDblClick(TComponent*) {
  // In domain-only mode the double-click works even with the account button hidden. It passes that
  // button's Tag 0, so domains come without brackets.
  if ((SelectAccountButton->Visible() && SelectAccountButton->Enabled()) || domainOnly_) {
    if (!ItemList->Selected()) return;
    SelectAccountClick(SelectAccountButton);
  } else if (SelectGroupButton->Visible() && SelectGroupButton->Enabled()) {
    SelectAccountClick(SelectGroupButton);
  } else {
    return;
  }
  // Closes the modal dialog as OK, which SelectItem reads from ShowModal.
  SetModalResult(mrOk);
}

const TPageRow& AccountSelectFormRow() {
  // Rank 92 sets this form's place in console form creation; the factory builds it through
  // CreateConsoleForm.
  static const TPageRow row{
      .FormName = "TAccountSelectForm", .CreationRank = 92, .Factory = CreateConsoleForm<TAccountSelectForm>};
  return row;
}
