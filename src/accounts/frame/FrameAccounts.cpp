/*
 * Shows the mail server's domains and their accounts as a tree and opens the matching domain or
 * account page beside it. Top-level nodes are domains, each with one child per account category; a
 * category's account nodes are filled only when its domain is expanded, through the asynchronous
 * loader. Selecting a node goes through UserPanelBoxMouseUp: it asks about unsaved edits, then
 * opens a page under the Filling flag, so the fill does not count as an edit. Each domain object
 * keeps its listed accounts followed by one edit buffer, and domains_ ends with a spare object for
 * a domain being created. generation_ is raised on every rebuild, so loader answers that arrive
 * after the tree was cleared are dropped.
 */
#include "accounts/frame/FrameAccounts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/frame/AccountTransfer.h"
#include "accounts/pages/AccountEnablingRules.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountChecks.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

// The tree's width, and the splitter's position, when the host has no saved width greater than
// zero.
constexpr int kDefaultTreeWidth = 219;
// Used when the settings give zero or a negative number of accounts to show.
constexpr int kDefaultMaxAccounts = 1000;

// The captions are registered texts, so a language file can replace them.
std::string CategoryCaption(int category) {
  // Indexed by category number, so the caption at index c labels the child node at position c,
  // whose image comes from kAccountCategories[c]; `category` must lie in 0..kCategoryCount-1,
  // since nothing checks it.
  static const std::string* const kCaptions[kCategoryCount] = {
      &MessageTexts::cUsers,   &MessageTexts::cGroups,        &MessageTexts::cMailingLists,
      &MessageTexts::cListServers, &MessageTexts::cExecutables, &MessageTexts::cRemoteAccounts,
      &MessageTexts::cStaticRoutes, &MessageTexts::cSMSs,     &MessageTexts::cCatalogs};
  return *kCaptions[category];
}

// Adds the items under `parent` in the tree's text order (byte order, with
// case), so that a category is sorted once per load and never rearranged.
void AddSorted(TTreeView& tree, TTreeNode* parent, std::vector<TNodeItem>& items) {
  // The std::string comparison orders bytes, so "Zeta" comes before "alpha" ('Z' is 0x5A, 'a' is
  // 0x61); equal texts keep their order in `items`.
  std::stable_sort(items.begin(), items.end(), [](const TNodeItem& a, const TNodeItem& b) { return a.Text < b.Text; });
  for (TNodeItem& item : items) {
    // The normal and the selected image are the same, so selecting a node does not change its
    // icon; Data points at the item's object (an account or a remote account) that the frame owns.
    TTreeNode* node = tree.AddChild(parent, item.Text);
    node->SetImageIndex(item.Image);
    node->SetSelectedIndex(item.Image);
    node->Data = item.Data;
  }
}

}  // namespace

namespace {

// A function-local static, so one source serves every frame; it stays empty until
// SetSpamChallengeSource sets it, and UpdateServicesAccess checks it before calling it.
std::function<bool()>& SpamChallengeSource() {
  static std::function<bool()> source;
  return source;
}

}  // namespace

// An empty function here makes UpdateServicesAccess pass false for the spam-challenge input.
void SetSpamChallengeSource(std::function<bool()> source) { SpamChallengeSource() = std::move(source); }

// The components are built first, because the loader and the saved width refer to them. The hook
// set at the end resets the services-access cache whenever the data-access layer stores a domain,
// so the next account page reads that domain's record again.
TFrameAccounts::TFrameAccounts(TComponent* owner, IAccountsFrameHost& host) : TFrame(owner), host_(host) {
  SetName("FrameAccounts");
  CreateComponents();
  loader_ = std::make_unique<TAccountListLoader>(host_.Data(), host_.MessageForm());
  if (const std::int32_t width = host_.SavedTreeWidth(); width > 0) UserPanelBox->SetWidth(width);
  UserPanelBox->SetImages(host_.SharedImages());
  if (TWinControl* place = host_.AccountsPanel()) Accounts->SetParent(place);
  host_.Data().Frame.OnDomainStored = [this] { UpdateServicesAccess(-1); };
}

// The hook is cleared first, so the data-access layer no longer calls into this frame. clearing_
// is set before the tree is cleared, so any change event raised by Clear returns at the top of
// UserPanelBoxMouseUp instead of opening a page.
TFrameAccounts::~TFrameAccounts() {
  host_.Data().Frame.OnDomainStored = nullptr;
  host_.SaveTreeWidth(UserPanelBox->Width());
  loader_.reset();
  clearing_ = true;
  UserPanelBox->Clear();
}

// Nesting: Accounts > BackPanel > the tree on the left, the splitter, and UserShowPanel, which
// holds DomainPanel and UserPanel; FitPages gives these two their size. pageControls_ is indexed
// by page kind.
void TFrameAccounts::CreateComponents() {
  const TControlKit kit(*this);
  Accounts = kit.Panel("Accounts", this, alClient);
  BackPanel = kit.Panel("BackPanel", Accounts, alClient);
  UserPanelBox = Make<TTreeView>("UserPanelBox", BackPanel);
  UserPanelBox->SetAlign(alLeft);
  UserPanelBox->SetWidth(kDefaultTreeWidth);
  UserPanelBox->ReadOnly = true;
  UserPanelBox->HideSelection = false;
  UserPanelBox->MultiSelect = true;
  UserPanelBox->OnExpanded = [this](TComponent* s, TTreeNode* n) { UserPanelBoxExpanded(s, n); };
  UserPanelBox->OnChange = [this](TComponent* s, TTreeNode* n) { UserPanelBoxChange(s, n); };
  // A double click always passes 0 to its handler.
  UserPanelBox->OnDblClick = [this](TComponent*) { UserPanelBoxDblClick(0); };
  UserPanelBox->OnKeyPress = [this](TComponent* s, char32_t& key) { UserPanelBoxKeyPress(s, key); };
  UserPanelBox->OnMouseDown = [this](TComponent* s, TMouseButton button, TShiftState shift, int x, int y) {
    UserPanelBoxMouseDown(s, button, shift, x, y);
  };
  Splitter = Make<TSplitter>("Splitter", BackPanel);
  Splitter->SetLeft(kDefaultTreeWidth);
  Splitter->SetWidth(4);
  UserShowPanel = kit.Panel("UserShowPanel", BackPanel, alClient);
  // The pages keep the size their controls need and scroll when the window
  // gives them less.
  UserShowPanel->SetAutoScroll(true);
  // OnResize is set before DomainPanel and UserPanel exist, which is why FitPages tests both for
  // nullptr.
  UserShowPanel->OnResize = [this](TComponent*) { FitPages(); };

  DomainPanel = kit.Panel("DomainPanel", UserShowPanel, alNone);
  TopDomainPanel = kit.Panel("TopDomainPanel", DomainPanel, alTop);
  TopDomainPanel->SetHeight(36);
  DomainLabel = Make<TLabel>("DomainLabel", TopDomainPanel);
  DomainLabel->SetCaption("Domain:");
  DomainLabel->SetBounds(8, 10, 236, 18);
  DomainNameEdit = Make<TEdit>("DomainNameEdit", TopDomainPanel);
  DomainNameEdit->SetReadOnly(true);
  DomainNameEdit->SetBounds(252, 6, 280, 24);
  SaveDomainButton = Make<TButton>("SaveDomainButton", TopDomainPanel);
  SaveDomainButton->SetCaption("Save");
  SaveDomainButton->SetBounds(544, 5, 80, 26);
  // It stays disabled until PageChanged reports an edit on the domain panel.
  SaveDomainButton->SetEnabled(false);
  SaveDomainButton->OnClick = [this](TComponent*) { SaveDomainButtonClick(); };
  DomainPageControl = Make<TPageControl>("DomainPageControl", DomainPanel);
  DomainPageControl->SetAlign(alClient);
  pageControls_[kPageDomain] = DomainPageControl;

  UserPanel = kit.Panel("UserPanel", UserShowPanel, alNone);
  // Hidden until ShowPage shows an account page.
  UserPanel->SetVisible(false);
  TopAccountPanel = kit.Panel("TopAccountPanel", UserPanel, alTop);
  TopAccountPanel->SetHeight(36);
  UserLabel = Make<TLabel>("UserLabel", TopAccountPanel);
  UserLabel->SetBounds(8, 10, 528, 18);
  SaveUserButton = Make<TButton>("SaveUserButton", TopAccountPanel);
  SaveUserButton->SetCaption("Save");
  SaveUserButton->SetBounds(544, 5, 80, 26);
  SaveUserButton->SetEnabled(false);
  SaveUserButton->OnClick = [this](TComponent*) { SaveUserButtonClick(); };
  ParamPopupMenu = Make<TPopupMenu>("ParamPopupMenu");
  const char* const paramNames[] = {"ParamFromItem", "ParamToItem", "ParamSubjectItem",
                                    "ParamDateItem", "ParamMessageIDItem", "ParamMessageFileItem"};
  const char* const paramCaptions[] = {"%%From%%", "%%To%%", "%%Subject%%", "%%Date%%", "%%Message-ID%%",
                                       "%%MessageFile%%"};
  // The loop bound is the length of both arrays; each item's Tag is its array index (0 to 5),
  // which the click handler receives.
  for (int i = 0; i < 6; ++i) {
    auto* item = Make<TMenuItem>(paramNames[i]);
    item->SetCaption(paramCaptions[i]);
    item->Tag = i;
    item->OnClick = [this](TComponent* s) { ParamFromItemClick(s->Tag); };
    ParamPopupMenu->Items()->Add(item);
  }
  // One hidden page control for each category, stored at its PageKind; ShowPage makes the one for
  // the current kind visible.
  for (const TAccountCategory& category : kAccountCategories) {
    auto* control = Make<TPageControl>(std::string(category.PageControl), UserPanel);
    control->SetAlign(alClient);
    control->SetVisible(false);
    pageControls_[std::size_t(category.PageKind)] = control;
  }
}

// Each page gets at least kPageMinWidth by kPageMinHeight, so a smaller UserShowPanel scrolls (it
// has AutoScroll) instead of squeezing the controls.
void TFrameAccounts::FitPages() {
  const int width = std::max(UserShowPanel->Width(), kPageMinWidth);
  const int height = std::max(UserShowPanel->Height(), kPageMinHeight);
  for (TPanel* page : {DomainPanel, UserPanel})
    if (page) page->SetBounds(0, 0, width, height);
}

// -- Filters --

void TFrameAccounts::SetSearchCriteria(const std::string& accountText, const std::string& domainText,
                                       int accountType) {
  // Only stores the trimmed criteria; SetSearchFilter applies them.
  criteriaAccount_ = Trim(accountText);
  criteriaDomain_ = Trim(domainText);
  criteriaType_ = accountType;
}

// When both texts are empty, the type alone filters nothing: accountType_ goes back to -1.
// Otherwise each text is cut to 255 characters; for example, a domain text "ex" with no account
// text leaves accountFilter_ empty and domainFilter_ "ex".
void TFrameAccounts::SetSearchFilter(bool clear) {
  if (clear || (criteriaAccount_.empty() && criteriaDomain_.empty())) {
    accountFilter_.clear();
    domainFilter_.clear();
    accountType_ = -1;
    return;
  }
  accountFilter_ = criteriaAccount_.substr(0, 255);
  domainFilter_ = criteriaDomain_.substr(0, 255);
  accountType_ = criteriaType_;
}

// The dialog edits a copy; with no dialog installed, or when it returns false, the criteria and
// the tree stay as they are.
void TFrameAccounts::FindAccounts() {
  TSearchCriteria criteria{criteriaAccount_, criteriaDomain_, criteriaType_};
  if (!SearchDialog || !SearchDialog(criteria)) return;
  SetSearchCriteria(criteria.AccountText, criteria.DomainText, criteria.AccountType);
  SetSearchFilter(false);
  ReloadTreeKeepDomain();
}

// Start is at least 0. CheckOnly requests are those AddDomainNodes sends, to learn only whether a
// domain holds a matching account.
TAccountListRequest TFrameAccounts::RequestFor(const std::string& name, bool checkOnly) const {
  const TServerSettings& settings = ServerSettings();
  TAccountListRequest request;
  request.Domain = name;
  request.Start = std::max<std::int32_t>(0, settings.AccountListStart());
  request.Max = settings.MaxAccountsShown() > 0 ? settings.MaxAccountsShown() : kDefaultMaxAccounts;
  request.AccountFilter = accountFilter_;
  request.AccountType = accountType_;
  request.StoreFilter = StoreFilterText(accountFilter_, accountType_);
  request.DatabaseStorage = settings.StorageMode() == kStorageDatabase;
  request.CheckOnly = checkOnly;
  return request;
}

// -- Tree --

void TFrameAccounts::ReloadAccountsTree() {
  // The services-access cache is reset and Filling is cleared before the rebuild, so no state left
  // by the old tree reaches the first page opened. EndBusy runs on the exception path as well,
  // then the exception is rethrown.
  TDataAccess& data = host_.Data();
  data.Frame.ForgetDomainRecord();
  UpdateServicesAccess(-1);
  Filling = false;
  Application().BeginBusy();
  try {
    ClearAccountsTree();
    CreateDomainObjects();
    AddDomainNodes();
  } catch (...) {
    Application().EndBusy();
    throw;
  }
  Application().EndBusy();
  // Set once the synchronous part is done; with an account filter, the nodes are added later by
  // the last loader answer.
  treeLoaded_ = true;
}

void TFrameAccounts::ReloadTreeKeepDomain() {
  // FinishRebuild reads and clears the flag, so only this one reload reselects the domain last
  // shown.
  keepDomain_ = true;
  ReloadAccountsTree();
}

void TFrameAccounts::ClearAccountsTree() {
  // Raising the generation makes loader callbacks started before this clear return without effect.
  // clearing_ keeps the change events of Clear from opening pages. The domain objects are freed
  // only after the nodes whose Data points to them are gone.
  ++generation_;
  loader_->CancelAll();
  clearing_ = true;
  UserPanelBox->BeginUpdate();
  UserPanelBox->Clear();
  UserPanelBox->EndUpdate();
  clearing_ = false;
  currentNode_ = nullptr;
  openedNode_ = nullptr;
  openedPosition_ = -1;
  changedControls_.clear();
  domains_.clear();
  pendingNew_ = {};
}

// domains_ ends up one longer than the domain count. For example, with 3 domains the indexes are 0
// to 2 and the spare is at 3; DomainObject(3) returns nullptr, and New Domain opens the page at
// index 3.
void TFrameAccounts::CreateDomainObjects() {
  const int count = GetDomainCount();
  for (int i = 0; i < count; ++i) {
    auto domain = std::make_unique<TDomain>();
    domain->Index = i;
    domains_.push_back(std::move(domain));
  }
  domains_.push_back(std::make_unique<TDomain>());  // the domain being created
  LoadRemoteAccounts();
  // With no node, the New Account items are enabled only when at least one domain exists.
  SetMenuState(nullptr);
}

// The first call fills record 0 and returns the count. Each later call returns the count again,
// and the loop stops when it has fallen to i or below; for example, if the count was 3 and the
// call for i = 2 returns 2, two accounts are kept.
void TFrameAccounts::LoadRemoteAccounts() {
  ClearRemoteAccounts();
  TDataAccess& data = host_.Data();
  TRemoteAccountImage record{};
  const std::int32_t count = data.ServerGetRemoteAccount(record, 0);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0 && data.ServerGetRemoteAccount(record, i) <= i) break;
    auto account = std::make_unique<TRemoteAccount>();
    account->StoreIndex = i;
    account->RemoteAccount = TRemoteAccountRecord(record);
    remoteAccounts_.push_back(std::move(account));
  }
}

// Without an account filter, the tree is built at once. With one, an empty candidate list must be
// built at once too: no request would be sent, so no callback would ever count down to zero and
// finish the rebuild.
void TFrameAccounts::AddDomainNodes() {
  const int count = GetDomainCount();
  std::vector<int> candidates;
  for (int i = 0; i < count; ++i)
    if (domainFilter_.empty() || MatchesDomainFilter(domainFilter_, GetDomainName(i))) candidates.push_back(i);
  if (accountFilter_.empty()) {
    AddCheckedDomains(candidates);
    return;
  }
  // With an account filter a domain is listed only when it holds a match:
  // each is asked in turn, off the window's thread, and the tree is built
  // when the last answer came.
  auto matching = std::make_shared<std::vector<int>>();
  auto left = std::make_shared<std::size_t>(candidates.size());
  if (candidates.empty()) {
    AddCheckedDomains({});
    return;
  }
  // The answers may come back in any order, so the matching indexes are sorted before the nodes
  // are added; answers from an older generation are ignored and do not count down.
  const std::uint64_t generation = generation_;
  for (int index : candidates) {
    loader_->Start(RequestFor(GetDomainName(index), true),
                   [this, generation, index, matching, left](TAccountListResult result) {
                     if (generation != generation_) return;
                     if (result.Found) matching->push_back(index);
                     if (--*left == 0) {
                       std::sort(matching->begin(), matching->end());
                       AddCheckedDomains(*matching);
                     }
                   });
  }
}

// Nodes are added in index order, reordered by SortDomainNodes, then one node is selected.
void TFrameAccounts::AddCheckedDomains(std::vector<int> indexes) {
  UserPanelBox->BeginUpdate();
  for (int index : indexes) AddDomainNode(index);
  SortDomainNodes();
  UserPanelBox->EndUpdate();
  FinishRebuild();
}

// Selecting a node raises OnChange, which opens its page; with no domain in the tree, nothing is
// selected and no page opens.
void TFrameAccounts::FinishRebuild() {
  TTreeNode* select = UserPanelBox->GetFirstNode();
  if (keepDomain_ && lastShownDomain_ >= 0)
    if (TTreeNode* node = FindDomainNode(lastShownDomain_)) select = node;
  keepDomain_ = false;
  if (select) UserPanelBox->Select(select);
}

// Returns nullptr for an index that has no domain object (including the spare) or a name the
// domain filter rejects. A display mode other than 0 reads each domain's record to get its
// description, once per node.
TTreeNode* TFrameAccounts::AddDomainNode(int index) {
  TDomain* domain = DomainObject(index);
  if (!domain) return nullptr;
  const std::string name = GetDomainName(index);
  if (!domainFilter_.empty() && !MatchesDomainFilter(domainFilter_, name)) return nullptr;
  std::string description;
  const int mode = ServerSettings().DomainDisplayMode();
  if (mode != 0) {
    TDomainRecord record;
    host_.Data().ServerGetDomainRecord(record, index, false);
    description = record.Description();
  }
  TTreeNode* node = UserPanelBox->AddChild(nullptr, DomainNodeText(name, mode, description));
  const int image = index == 0 ? kImagePrimaryDomain : kImageDomain;
  node->SetImageIndex(image);
  node->SetSelectedIndex(image);
  node->Data = domain;
  // Reset so that the first expansion loads the accounts; the category nodes added below have no
  // children until then.
  domain->Loaded = false;
  for (int c = 0; c < kCategoryCount; ++c) {
    TTreeNode* category = UserPanelBox->AddChild(node, CategoryCaption(c));
    category->SetImageIndex(kAccountCategories[std::size_t(c)].Image);
    category->SetSelectedIndex(kAccountCategories[std::size_t(c)].Image);
  }
  return node;
}

// When the current top-level order already matches CompareDomainNodes, nothing changes. Otherwise
// the whole tree is cleared and the domain nodes are added again, each with new, empty category
// nodes.
void TFrameAccounts::SortDomainNodes() {
  struct TItem {
    int Index;
    std::string Text;
    TTreeNode* Node;
  };
  std::vector<TItem> items;
  for (int i = 0; i < UserPanelBox->TopCount(); ++i) {
    TTreeNode* n = UserPanelBox->TopNode(i);
    // A top-level node's Data is always the TDomain that AddDomainNode or this function set.
    items.push_back({static_cast<TDomain*>(n->Data)->Index, n->Text(), n});
  }
  std::vector<TItem> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), [](const TItem& a, const TItem& b) {
    return CompareDomainNodes(a.Index, a.Text, b.Index, b.Text) < 0;
  });
  bool same = true;
  // Compares node pointers position by position; a single difference means a rebuild.
  for (std::size_t i = 0; i < items.size(); ++i) same = same && items[i].Node == sorted[i].Node;
  if (same) return;
  // Top-level nodes are rebuilt in order; only unloaded domain nodes with
  // their categories exist while the tree is built.
  std::vector<std::pair<std::string, TDomain*>> order;
  for (const TItem& item : sorted) order.push_back({item.Text, static_cast<TDomain*>(item.Node->Data)});
  UserPanelBox->Clear();
  for (const auto& [text, domain] : order) {
    TTreeNode* node = UserPanelBox->AddChild(nullptr, text);
    const int image = domain->Index == 0 ? kImagePrimaryDomain : kImageDomain;
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    node->Data = domain;
    for (int c = 0; c < kCategoryCount; ++c) {
      TTreeNode* category = UserPanelBox->AddChild(node, CategoryCaption(c));
      category->SetImageIndex(kAccountCategories[std::size_t(c)].Image);
      category->SetSelectedIndex(kAccountCategories[std::size_t(c)].Image);
    }
  }
}

// The last element is the spare for a new domain and is never returned; for example, with domains_
// of size 4, indexes 0 to 2 give objects, while 3 and -1 give nullptr.
TDomain* TFrameAccounts::DomainObject(int index) const {
  if (index < 0 || std::size_t(index) + 1 >= domains_.size()) return nullptr;
  return domains_[std::size_t(index)].get();
}

// A linear search of the top-level nodes by stored index; a domain hidden by the filter gives
// nullptr.
TTreeNode* TFrameAccounts::FindDomainNode(int index) const {
  for (int i = 0; i < UserPanelBox->TopCount(); ++i) {
    TTreeNode* node = UserPanelBox->TopNode(i);
    if (static_cast<TDomain*>(node->Data)->Index == index) return node;
  }
  return nullptr;
}

// nullptr when the current domain has no node, or its node lacks the category children.
TTreeNode* TFrameAccounts::FindCategoryNode(int pageKind) const {
  TTreeNode* domain = FindDomainNode(currentDomain_);
  if (!domain || domain->Count() < kCategoryCount) return nullptr;
  return domain->Item(CategoryOfPageKind(pageKind));
}

// Returns false when the name is filtered out, unknown, or already loaded. The callback looks the
// domain up again by index instead of keeping a pointer, and returns when the tree was rebuilt in
// between.
bool TFrameAccounts::LoadDomainAccounts(const std::string& name) {
  if (!domainFilter_.empty() && !MatchesDomainFilter(domainFilter_, name)) return false;
  const int index = GetDomainIndex(name, false);
  TDomain* domain = DomainObject(index);
  if (!domain || domain->Loaded) return false;
  // Marked before anything is read: a second expansion meanwhile reads nothing.
  domain->Loaded = true;
  const std::uint64_t generation = generation_;
  loader_->Start(RequestFor(name, false), [this, generation, index, name](TAccountListResult result) {
    if (generation != generation_) return;  // the tree was rebuilt meanwhile
    if (TDomain* loaded = DomainObject(index)) FillDomainAccounts(*loaded, name, std::move(result));
  });
  return true;
}

// With a remote server or database storage, the listing holds partial records: they are marked
// incomplete so that LoadAccountByAddress reads the full record when one is opened. The edit
// buffer is appended after the listed accounts and gets no node.
void TFrameAccounts::FillDomainAccounts(TDomain& domain, const std::string& name, TAccountListResult result) {
  const bool incomplete = host_.Data().Remote() || ServerSettings().StorageMode() == kStorageDatabase;
  domain.AccountTotal = result.Total;
  domain.Accounts.clear();
  domain.Accounts = std::move(result.Accounts);
  for (auto& user : domain.Accounts) user->Complete = !incomplete;
  domain.Accounts.push_back(std::make_unique<TUser>());  // the edit buffer of a new account

  TTreeNode* node = FindDomainNode(domain.Index);
  // The accounts stay on the domain object even when its node is gone or has no category children;
  // only the nodes are skipped.
  if (!node || node->Count() < kCategoryCount) return;
  std::array<std::vector<TNodeItem>, kCategoryCount> categories;
  for (std::size_t i = 0; i + 1 < domain.Accounts.size(); ++i) {
    TUser* user = domain.Accounts[i].get();
    const int category = CategoryOfRecord(user->Account);
    // The account stays in Accounts but gets no node.
    if (category < 0) continue;  // a type this console does not know
    categories[std::size_t(category)].push_back(
        {AccountNodeText(user->Account, name), AccountImage(user->Account), user});
  }
  AddRemoteAccountItems(categories[kCategoryRemoteAccounts], name);
  UserPanelBox->BeginUpdate();
  for (int c = 0; c < kCategoryCount; ++c) AddSorted(*UserPanelBox, node->Item(c), categories[std::size_t(c)]);
  UserPanelBox->EndUpdate();
  // A new account that was waiting for this domain's accounts opens now; pendingNew_ is cleared
  // before the call, so OpenNewAccount finds nothing pending.
  if (pendingNew_.DomainIndex == domain.Index) {
    const TPendingNew pending = pendingNew_;
    pendingNew_ = {};
    OpenNewAccount(pending.DomainIndex, pending.PageKind, pending.Paste);
  }
}

// A remote account whose domain is not local is given to the domain at its stored index when that
// index is in range, else to domain 0. For example, with 3 domains and a stored index of 5 it goes
// under domain 0; this changes only the frame's copy, not the store. Names are compared without
// regard to letter case.
void TFrameAccounts::AddRemoteAccountItems(std::vector<TNodeItem>& items, const std::string& name) {
  const int count = GetDomainCount();
  for (auto& account : remoteAccounts_) {
    TRemoteAccountRecord& r = account->RemoteAccount;
    std::string owner = r.RemoteDomain();
    if (!IsLocalDomain(owner)) {
      // A domain that is gone: the one at its stored index, else the primary.
      const std::int32_t stored = r.RemoteDomainIndex();
      owner = GetDomainName(stored >= 0 && stored < count ? stored : 0);
      r.SetRemoteDomain(owner);
    }
    if (LowerCase(owner) != LowerCase(name)) continue;
    items.push_back({RemoteAccountLabel(r), kImageRemoteAccount, account.get()});
  }
}

// -- Events --

void TFrameAccounts::UserPanelBoxExpanded(TComponent* /*Sender*/, TTreeNode* Node) {
  // Only an expanding domain node loads accounts; collapsing, and category nodes, do nothing.
  if (!Node || Node->Level() != 0 || !Node->Expanded()) return;
  LoadDomainAccounts(GetDomainName(static_cast<TDomain*>(Node->Data)->Index));
}

// A change of selection runs the same handler as a mouse release.
void TFrameAccounts::UserPanelBoxChange(TComponent* Sender, TTreeNode* Node) {
  currentNode_ = Node;
  UserPanelBoxMouseUp(Sender);
}

// Only the right button matters here; the node under the cursor may be nullptr.
void TFrameAccounts::UserPanelBoxMouseDown(TComponent* /*Sender*/, TMouseButton Button, TShiftState /*Shift*/, int X,
                                           int Y) {
  if (Button == mbRight) UserPanelBoxRightClick(UserPanelBox->GetNodeAt(X, Y));
}

// currentNode_ is taken from the tree's selection after the Select call, not from `node`; the
// popup is shown with -1 for both coordinates.
void TFrameAccounts::UserPanelBoxRightClick(TTreeNode* node) {
  // A changed selection runs the selection handler now (OnChange), with its
  // question about the page left.
  UserPanelBox->Select(node);
  currentNode_ = UserPanelBox->Selected();
  ui::TMenuItem* chosen = host_.PopupAccountsMenu(-1, -1);
  // The button is up once the menu closed: the selection handler again, then
  // the command chosen, on the node as the handler left it.
  UserPanelBoxMouseUp(UserPanelBox);
  if (chosen) chosen->Click();
}

// Domain node: New Account, Delete and statistics are enabled. Category node: no Delete and no
// statistics for 0. Account node: Copy/Cut, the user items and statistics 2; the user items and
// statistics 0 stay enabled only under category 0 (the one captioned cUsers). With no node, only
// New Account can be enabled, and only when a domain exists.
void TFrameAccounts::SetMenuState(TTreeNode* node) {
  host_.EnableCopyCutItems(false);
  host_.EnableUserItems(false);
  if (!node) {
    host_.EnableDeleteItem(false);
    host_.EnableNewAccountItems(GetDomainCount() != 0);
    host_.EnableStatisticsItem(false, 0);
    return;
  }
  host_.EnableNewAccountItems(true);
  host_.EnableStatisticsItem(true, 1);
  if (node->Level() == 1) {
    host_.EnableDeleteItem(false);
    host_.EnableStatisticsItem(false, 0);
  } else {
    host_.EnableDeleteItem(true);
  }
  if (node->Level() == 2) {
    host_.EnableCopyCutItems(true);
    host_.EnableUserItems(true);
    host_.EnableStatisticsItem(true, 2);
    if (node->Parent()->Index() != 0) {
      host_.EnableStatisticsItem(false, 0);
      host_.EnableUserItems(false);
    }
  }
}

// Returns without effect while the tree is being cleared, or when the administrator cancels the
// question about unsaved edits. Every selection ends a pending New Domain or New Account.
// changedControls_ is cleared at the end, so on several selected items only the changes made after
// this selection are written.
void TFrameAccounts::UserPanelBoxMouseUp(TComponent* /*Sender*/) {
  if (clearing_) return;
  if (!AskSaveChanges()) return;
  pendingNew_ = {};  // the administrator moved on
  TTreeNode* node = UserPanelBox->Selected();
  currentNode_ = node;
  SetMenuState(node);
  host_.Data().Frame.NewDomain = false;
  host_.Data().Frame.NewAccount = false;
  if (!node) return;
  int domainIndex = 0;
  if (node->Level() == 0) {
    UserPanelBox->HelpContext = 0;
    domainIndex = static_cast<TDomain*>(node->Data)->Index;
    DomainToControls(domainIndex);
  } else if (node->Level() == 1) {
    UserPanelBox->HelpContext = kAccountCategories[std::size_t(node->Index())].HelpContext;
    domainIndex = static_cast<TDomain*>(node->Parent()->Data)->Index;
    // A category node shows its domain's page in the information mode.
    ShowDomainInfo(domainIndex);
  } else {
    const int category = node->Parent()->Index();
    UserPanelBox->HelpContext = kAccountCategories[std::size_t(category)].HelpContext;
    host_.EnableCopyCutItems(true);
    domainIndex = static_cast<TDomain*>(node->Parent()->Parent()->Data)->Index;
    const int kind = kAccountCategories[std::size_t(category)].PageKind;
    std::int32_t position = 0;
    // A remote account is known by its store index. The page edits remoteRecord_, so the tree's
    // object keeps the stored record until StoreRemoteRecord succeeds.
    if (category == kCategoryRemoteAccounts) {
      // The page edits the frame's copy; the tree's object keeps the stored record.
      const auto* remote = static_cast<TRemoteAccount*>(node->Data);
      position = remote->StoreIndex;
      remoteRecord_ = remote->RemoteAccount;
    } else {
      // Any other account is known by its position in the domain's Accounts.
      position = static_cast<TUser*>(node->Data)->Position;
    }
    UserLabel->SetCaption(node->Text());
    openedNode_ = node;
    OpenAccountNode(domainIndex, position, kind);
  }
  // Make Primary is offered only for a domain other than domain 0.
  host_.EnableMakePrimaryItem(domainIndex > 0);
  changedControls_.clear();
}

// -- Pages --

void TFrameAccounts::SetAccountPage(int pageKind, IAccountPage* page) {
  // Kinds outside 0..kPageKindCount-1 are ignored; the frame only refers to the pages and does not
  // own them.
  if (pageKind >= 0 && pageKind < kPageKindCount) pages_[std::size_t(pageKind)] = page;
}

IAccountPage* TFrameAccounts::PageOf(int pageKind) const {
  return pageKind >= 0 && pageKind < kPageKindCount ? pages_[std::size_t(pageKind)] : nullptr;
}

TPageControl* TFrameAccounts::PageControlOf(int pageKind) const {
  return pageKind >= 0 && pageKind < kPageKindCount ? pageControls_[std::size_t(pageKind)] : nullptr;
}

// kPageDomain shows only DomainPanel; any other valid kind shows UserPanel with that kind's page
// control; -1 hides both panels.
void TFrameAccounts::ShowPage(int pageKind) {
  pageKind_ = pageKind;
  DomainPanel->SetVisible(pageKind == kPageDomain);
  UserPanel->SetVisible(pageKind != kPageDomain && pageKind >= 0 && pageKind < kPageKindCount);
  for (const TAccountCategory& category : kAccountCategories)
    pageControls_[std::size_t(category.PageKind)]->SetVisible(category.PageKind == pageKind);
}

// The page is filled under Filling, so its change events do not mark it modified; afterwards the
// page counts as unmodified. AddDomainItemClick passes GetDomainCount(), the index of the spare
// object.
void TFrameAccounts::DomainToControls(int index) {
  currentDomain_ = index;
  lastShownDomain_ = index;
  ShowPage(kPageDomain);
  Filling = true;
  DomainNameEdit->SetText(ConvertDomainIDN(GetDomainName(index), false));
  if (IAccountPage* page = PageOf(kPageDomain)) page->Open({index, -1, false});
  Filling = false;
  pageModified_ = false;
  SaveDomainButton->SetEnabled(false);
  BWDomainSheetShow();
}

// Unlike DomainToControls, this leaves pageModified_ and the Save button as they were.
void TFrameAccounts::ShowDomainInfo(int index) {
  currentDomain_ = index;
  lastShownDomain_ = index;
  ShowPage(kPageDomain);
  Filling = true;
  DomainNameEdit->SetText(ConvertDomainIDN(GetDomainName(index), false));
  if (IAccountPage* page = PageOf(kPageDomain)) page->Open({index, -1, true});
  Filling = false;
  BWDomainSheetShow();
}

// The page's position is cleared first and set again only by a successful preparation, so a failed
// one leaves no account open. After the fill, a pasted account counts as modified, so that the
// Save button stores it.
void TFrameAccounts::OpenAccountNode(int domainIndex, std::int32_t position, int pageKind) {
  currentDomain_ = domainIndex;
  lastShownDomain_ = domainIndex;
  openedPosition_ = -1;
  pageModified_ = false;
  SaveUserButton->SetEnabled(false);
  ShowPage(pageKind);
  if (ForgetMembers) ForgetMembers();
  // A remote account has its own record (the remote account page's).
  if (pageKind != kPageRemoteAccount) {
    if (!PrepareEditBuffer(domainIndex, position, pageKind)) {
      BWDomainSheetShow();  // an empty list, not the last account's
      return;
    }
    if (paste_) {
      // A pasted account: the clipboard's record, stored in this domain by
      // the first save.
      TUser* buffer = EditBuffer();
      buffer->Account = copiedAccount_;
      ShowAccountHeader(buffer->Account, domainIndex);
    }
    // Before the fill, which sets only the rows the administrator may change.
    UpdateServicesAccess(domainIndex);
    if (paste_) ClaimPastedMailbox(domainIndex);
  } else {
    openedPosition_ = position;
    if (paste_) remoteRecord_ = copiedRemote_;
  }
  Filling = true;
  if (IAccountPage* page = PageOf(pageKind)) page->Open({domainIndex, position, false});
  Filling = false;
  if (paste_) {
    paste_ = false;
    pageModified_ = true;
    SaveUserButton->SetEnabled(true);
  }
  ApplyEnablingRules();
  BWDomainSheetShow();
}

// Only a user account whose mailbox folder is already stored gets a new folder;
// UpdateServicesAccess has just loaded this domain, so its domain folder is passed in.
void TFrameAccounts::ClaimPastedMailbox(int domainIndex) {
  TUser* buffer = EditBuffer();
  if (!buffer || !buffer->Account.IsUser() || !MailboxFolderStored(host_.Data(), buffer->Account.MailboxFolder()))
    return;
  // The copied account (or another) still keeps its mail there: the copy
  // would deliver into it and a later delete of either would take the
  // other's mail. It gets the folder a new account of this domain gets;
  // the administrator may still type another.
  std::string fresh;
  MakeMailboxFolderName(GetDomainName(domainIndex), buffer->Account.Aliases(),
                        servicesDomain_ == domainIndex ? servicesRecord_.DomainFolder() : "", fresh);
  buffer->Account.SetMailboxFolder(fresh);
}

// Fails for an unloaded domain or a position out of range. Opening the last element, the edit
// buffer itself, means a new account. An existing account's full record is copied into the buffer;
// a new one starts from zeros, and a user account gets mailbox type 1, the domain's account
// defaults when the settings ask, and a generated password. Either way, the buffer's stored type
// follows the page kind.
bool TFrameAccounts::PrepareEditBuffer(int domainIndex, std::int32_t position, int pageKind) {
  TDomain* domain = DomainObject(domainIndex);
  if (!domain || domain->Accounts.empty() || position < 0 || std::size_t(position) >= domain->Accounts.size())
    return false;
  TUser& user = *domain->Accounts[std::size_t(position)];
  TUser& buffer = *domain->Accounts.back();
  // An account whose full record cannot be read is not shown: its partial
  // listing record would be stored over the full one.
  if (!LoadAccountByAddress(user, domainIndex)) return false;
  openedPosition_ = position;
  if (&user == &buffer) {
    // A new account starts from zeros, a user from "IMAP & POP3" and, when
    // the settings ask, from the account defaults of its domain, and with a
    // generated password.
    user.Account = TAccountRecord();
    if (pageKind == kPageUser) {
      user.Account.SetMailboxType(1);
      if (ServerSettings().UseAccountDefaults())
        host_.Data().ServerConvertAccountOptions(1, GetDomainName(domainIndex), "", user.Account.Bytes());
      if (NewAccount()) user.Account.SetPassword(GeneratePassword());
    }
    if (NewAccount()) ApplyNewAccountDefaults(pageKind, user.Account);
  }
  if (&user != &buffer) buffer.Account = user.Account;
  if (const int stored = StoredTypeOfPageKind(pageKind); stored >= 0)
    buffer.Account.SetU_Type(static_cast<std::uint8_t>(stored));
  ShowAccountHeader(buffer.Account, domainIndex);
  return true;
}

void TFrameAccounts::ShowAccountHeader(const TAccountRecord& record, int domainIndex) {
  const std::string display = ConvertDomainIDN(GetDomainName(domainIndex), false);
  UserLabel->SetCaption(Trim(GetToken(record.FullName(), 0, ';')) + " " +
                        AccountLabel(record.Aliases(), display, true));
}

// A complete record is not read again. The address uses the stored domain name, not its display
// form. The failure flag is cleared first, so only this call's failure counts; when the read
// fails, the partial record is kept and false is returned.
bool TFrameAccounts::LoadAccountByAddress(TUser& user, int domainIndex) {
  if (user.Complete) return true;
  TDataAccess& data = host_.Data();
  TAccountRecord full;
  data.OperationFailed = false;
  const std::string address = FirstListItem(user.Account.Aliases()) + "@" + GetDomainName(domainIndex);
  if (!data.ServerGetAccountByAddress(address, full) || data.OperationFailed) return false;
  user.Account = full;
  user.Complete = true;
  return true;
}

// The last element of the current domain's Accounts; nullptr while that domain's accounts are not
// loaded.
TUser* TFrameAccounts::EditBuffer() const {
  TDomain* domain = DomainObject(currentDomain_);
  return domain && !domain->Accounts.empty() ? domain->Accounts.back().get() : nullptr;
}

std::string TFrameAccounts::AccountLabel(const std::string& aliases, const std::string& displayName,
                                         bool brackets) {
  const std::string label = FirstListItem(aliases) + "@" + displayName;
  return brackets ? "<" + label + ">" : label;
}

// Ignored while a page is being filled. While a new account is open, the header follows the alias
// as it is typed, except on the remote account page.
void TFrameAccounts::UserChange(TComponent* sender) {
  if (Filling) return;
  PageChanged();
  ControlChanged(sender, true, false);
  ApplyEnablingRules();
  const std::string alias = AutomaticFill(sender);
  if (NewAccount() && pageKind_ != kPageRemoteAccount && !alias.empty())
    UserLabel->SetCaption("<" + alias + "@" + ConvertDomainIDN(GetDomainName(currentDomain_), false) + ">");
}

void TFrameAccounts::ApplyEnablingRules() { ApplyAccountEnablingRules(pageKind_, this, host_.Data().Remote()); }

// Chooses by the sender's Tag; only alias controls return the alias, which UserChange uses for the
// header. On a new user account the alias also fills the mailbox name, the mailbox folder and a
// full name with its first letter raised ("staff" gives "Staff"). The list and group file is the
// domain name, the settings' path delimiter, the alias and ".txt": with '/' and "example.com",
// "staff" gives "example.com/staff.txt".
std::string TFrameAccounts::AutomaticFill(TComponent* sender) {
  auto* edit = dynamic_cast<TControl*>(sender);
  if (!edit) return "";
  auto setText = [this](const char* name, const std::string& text) {
    if (auto* target = Find<TControl>(name)) target->SetText(text);
  };
  const std::string domain = GetDomainName(currentDomain_);
  const std::string alias = FirstListItem(edit->Text());
  const std::string listFile = domain + ServerSettings().PathDelimiter() + alias + ".txt";
  switch (sender->Tag) {
    case kTagUserAlias: {
      if (!NewAccount()) return "";
      setText("MailboxEdit", alias);
      std::string folder;
      MakeMailboxFolderName(domain, alias, servicesDomain_ == currentDomain_ ? servicesRecord_.DomainFolder() : "",
                            folder);
      setText("MailBoxPathEdit", folder);
      std::string name = alias;
      if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      setText("NameEdit", name);
      return alias;
    }
    case kTagPassword: setText("ConfirmEdit", edit->Text()); return "";
    case kTagMailingListAlias:
      if (NewAccount()) setText("ListFileEdit", listFile);
      return alias;
    case kTagGroupAlias:
      if (NewAccount()) setText("GroupFile", listFile);
      return alias;
    case kTagAlias:
    case kTagStaticRouteAlias:
    case kTagNotificationAlias:
    case kTagExecutableAlias: return alias;
    default: return "";
  }
}

// -1 only forgets which domain the cache holds; the same domain again reads nothing. Setting the
// rows is not an edit: the modified flag and both Save buttons are restored afterwards, and
// exceptions are logged rather than passed on.
void TFrameAccounts::UpdateServicesAccess(int domainIndex) {
  if (domainIndex < 0) {
    servicesDomain_ = -1;
    return;
  }
  if (domainIndex == servicesDomain_) return;
  servicesDomain_ = domainIndex;
  host_.Data().ServerGetDomainRecord(servicesRecord_, domainIndex, false);
  const bool modified = pageModified_;
  const bool saveDomain = SaveDomainButton->Enabled();
  const bool saveUser = SaveUserButton->Enabled();
  try {
    ApplyServicesAccess(this, ServiceAccessInputs(ServerSettings(), &servicesRecord_,
                                                  SpamChallengeSource() && SpamChallengeSource()()));
  } catch (...) {
    LogCaughtException("Setting the services-access rows");
  }
  pageModified_ = modified;
  SaveDomainButton->SetEnabled(saveDomain);
  SaveUserButton->SetEnabled(saveUser);
}

// With one item selected, every control counts as changed (true). With several, `add` lists the
// control once, and the result tells whether it was listed before this call: the first call for a
// control returns false and the next returns true; singleOnly always gives false.
bool TFrameAccounts::ControlChanged(TComponent* control, bool add, bool singleOnly) {
  if (SelectedCount() <= 1) return true;
  if (!control) return !singleOnly;
  const bool listed = std::find(changedControls_.begin(), changedControls_.end(), control) != changedControls_.end();
  if (add && !listed) changedControls_.push_back(control);
  return singleOnly ? false : listed;
}

// With several accounts selected, they are saved from the last selected to the first. The loop
// stops at the first node that is not an account, and an account whose full record cannot be read
// is skipped; in both cases the page is marked changed again. pageModified_ is set before each
// Save so that the page stores each account.
bool TFrameAccounts::SaveUserButtonClick() {
  IAccountPage* page = PageOf(pageKind_);
  if (!page || pageKind_ == kPageDomain) return false;
  if (SelectedCount() <= 1) return page->Save();
  // Each selected account in turn, from the last: its full record goes into
  // the edit buffer and the page writes only the changed controls into it.
  TDomain* domain = DomainObject(currentDomain_);
  TUser* buffer = EditBuffer();
  if (!domain || !buffer) return false;
  std::vector<TTreeNode*> nodes;
  for (int i = 0; i < SelectedCount(); ++i) nodes.push_back(UserPanelBox->Selections(i));
  bool all = true;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    TTreeNode* node = *it;
    if (!node || node->Level() != 2) break;
    if (pageKind_ == kPageRemoteAccount) {
      // Each remote account's own record goes into the frame's copy, and
      // the page writes only the changed controls into it.
      const auto* remote = static_cast<TRemoteAccount*>(node->Data);
      openedPosition_ = remote->StoreIndex;
      remoteRecord_ = remote->RemoteAccount;
    } else {
      TUser* user = static_cast<TUser*>(node->Data);
      if (!LoadAccountByAddress(*user, currentDomain_)) {
        all = false;
        continue;
      }
      buffer->Account = user->Account;
      openedPosition_ = user->Position;
    }
    openedNode_ = node;
    pageModified_ = true;
    if (!page->Save()) all = false;
  }
  if (!all) PageChanged();
  return all;
}

// Fails when no account is open, when the record has no first alias, or when the buffer is opened
// as new while the frame is not creating an account. The member file is written before the account
// and the failure flag is checked after storing; the tree's objects change only after both
// succeed.
bool TFrameAccounts::StoreEditBuffer() {
  TDomain* domain = DomainObject(currentDomain_);
  TUser* buffer = EditBuffer();
  if (!domain || !buffer || openedPosition_ < 0 || std::size_t(openedPosition_) >= domain->Accounts.size())
    return false;
  const TAccountRecord record = buffer->Account;
  // An account is known by its first alias; without one there is nothing
  // to store it as.
  if (FirstListItem(record.Aliases()).empty()) return false;
  TDataAccess& data = host_.Data();
  TUser* target = domain->Accounts[std::size_t(openedPosition_)].get();
  const bool isNew = target == buffer;
  if (isNew && !data.Frame.NewAccount) return false;
  data.OperationFailed = false;
  // The member file first: an account stored with a member list that was
  // not written would announce members it does not have.
  if (SaveMembers && !SaveMembers()) return false;
  const std::string name = GetDomainName(currentDomain_);
  const std::int32_t stored = data.ServerSaveAccount(name, record, isNew ? -1 : target->StoreIndex);
  if (data.OperationFailed) return false;
  // Stored: only now does the tree's object take the record.
  if (isNew) {
    auto user = std::make_unique<TUser>();
    user->Position = openedPosition_;
    user->StoreIndex = stored;
    user->Account = record;
    target = user.get();
    // Inserted before the edit buffer, which must stay last for EditBuffer; for example, with 5
    // accounts and the buffer at 5, the new account takes position 5 and the buffer moves to 6.
    domain->Accounts.insert(domain->Accounts.end() - 1, std::move(user));
    ++domain->AccountTotal;
    data.Frame.NewAccount = false;
    openedNode_ = nullptr;
    if (TTreeNode* category = FindCategoryNode(pageKind_)) {
      // In the category's text order, as a load would have put it.
      const std::string text = AccountNodeText(record, name);
      // A linear scan for the first node whose text is not smaller, in the same byte order
      // AddSorted uses.
      int at = 0;
      while (at < category->Count() && category->Item(at)->Text() < text) ++at;
      openedNode_ = UserPanelBox->InsertChild(category, at, text);
      openedNode_->Data = target;
    }
  } else {
    target->Account = record;
    target->Complete = true;
  }
  // Only the node that holds this object gets the new text and image; a node left from another
  // account is not touched.
  if (openedNode_ && openedNode_->Data == target) {
    openedNode_->SetText(AccountNodeText(record, name));
    const int image = AccountImage(record);
    openedNode_->SetImageIndex(image);
    openedNode_->SetSelectedIndex(image);
  }
  pageModified_ = false;
  SaveUserButton->SetEnabled(false);
  // The header names the account as stored now (several accounts keep the
  // header of the selection).
  if (SelectedCount() <= 1) ShowAccountHeader(record, currentDomain_);
  // The new account's node becomes the current one; the page shows it again
  // from the stored record.
  if (isNew && openedNode_ && SelectedCount() <= 1) UserPanelBox->Select(openedNode_);
  return true;
}

// nullptr when the current domain is not loaded or no account position is open.
TUser* TFrameAccounts::OpenedAccount() const {
  TDomain* domain = DomainObject(currentDomain_);
  if (!domain || openedPosition_ < 0 || std::size_t(openedPosition_) >= domain->Accounts.size()) return nullptr;
  return domain->Accounts[std::size_t(openedPosition_)].get();
}

// An existing record is found by its store index; when no object has that index, nothing is
// stored. The object and node take the record only after the store reports success.
bool TFrameAccounts::StoreRemoteRecord() {
  TDataAccess& data = host_.Data();
  const bool isNew = data.Frame.NewAccount;
  TRemoteAccount* target = nullptr;
  if (!isNew) {
    for (auto& account : remoteAccounts_)
      if (account->StoreIndex == openedPosition_) target = account.get();
    if (!target) return false;
  }
  data.OperationFailed = false;
  data.ServerPutRemoteAccount(remoteRecord_.Bytes(), isNew ? -1 : openedPosition_);
  if (data.OperationFailed) return false;
  // Stored: only now do the tree's object and node take the record.
  if (isNew) {
    // A new record goes to the end of the store.
    std::int32_t index = 0;
    // One past the largest index in use, 0 when there is none; for example, indexes 0, 1 and 4
    // give 5.
    for (const auto& account : remoteAccounts_) index = std::max(index, account->StoreIndex + 1);
    auto account = std::make_unique<TRemoteAccount>();
    account->StoreIndex = index;
    target = account.get();
    remoteAccounts_.push_back(std::move(account));
    openedPosition_ = index;
    data.Frame.NewAccount = false;
    if (TTreeNode* category = FindCategoryNode(kPageRemoteAccount)) {
      // Appended at the end of the category, not in text order.
      openedNode_ = UserPanelBox->AddChild(category, RemoteAccountLabel(remoteRecord_));
      openedNode_->SetImageIndex(kImageRemoteAccount);
      openedNode_->SetSelectedIndex(kImageRemoteAccount);
      openedNode_->Data = target;
    }
  }
  target->RemoteAccount = remoteRecord_;
  if (openedNode_ && openedNode_->Data == target) openedNode_->SetText(RemoteAccountLabel(remoteRecord_));
  UserLabel->SetCaption(RemoteAccountLabel(remoteRecord_));
  pageModified_ = false;
  SaveUserButton->SetEnabled(false);
  return true;
}

// Ignored during a fill; enables the Save button of the panel that is visible.
void TFrameAccounts::PageChanged() {
  if (Filling) return;
  pageModified_ = true;
  (UserPanel->Visible() ? SaveUserButton : SaveDomainButton)->SetEnabled(true);
}

// The services-access cache is reset, and the domain page's rules are applied again when that page
// is visible; the Save button keeps its state.
void TFrameAccounts::DomainChange() {
  // The settings changed: the services-access rows are set again from them
  // at the next opening.
  UpdateServicesAccess(-1);
  // A global switch changed: the domain page's rules follow it, but the
  // domain itself was not edited, so its Save button stays as it was.
  const bool saveEnabled = SaveDomainButton->Enabled();
  if (DomainPanel->Visible())
    if (IAccountPage* page = PageOf(kPageDomain)) page->Refresh();
  SaveDomainButton->SetEnabled(saveEnabled);
}

// Controls are looked up by name, and a name without a control is skipped.
void TFrameAccounts::EnableDomainControls(TDomainSwitch which, bool enabled) {
  std::vector<const char*> names;
  switch (which) {
    case TDomainSwitch::AccountDefaults: names = {"AccountDefButton"}; break;
    case TDomainSwitch::DiskQuota: names = {"DiskQuotaEdit"}; break;
    case TDomainSwitch::UserLimits:
      names = {"DomainMailboxSize", "DomainMBLimit", "DomainNumberLimit", "DomainMaxMsgLimit", "DisableAllUsers"};
      break;
    case TDomainSwitch::Expiration: names = {"DomainExpires", "DomainExpiresEdit", "DomainExpiresButton"}; break;
    case TDomainSwitch::HeaderFooter: names = {"DomainHeadFootButton"}; break;
    case TDomainSwitch::DomainKey: names = {"DomainKeyActive"}; break;
    case TDomainSwitch::BoundIP: names = {"DomainIP"}; break;
    case TDomainSwitch::Hostname: names = {"DomainHost"}; break;
  }
  for (const char* name : names)
    if (auto* control = Find<TControl>(name)) control->SetEnabled(enabled);
}

void TFrameAccounts::ExpandFirstDomain() {
  if (TTreeNode* domain = UserPanelBox->GetFirstNode()) domain->Expand(false);
}

// Selects the first account of the first domain's category 0, if that category already has a
// child.
void TFrameAccounts::OpenFirstUser() {
  TTreeNode* domain = UserPanelBox->GetFirstNode();
  TTreeNode* users = domain ? domain->GetFirstChild() : nullptr;
  if (!users) return;
  users->Expand(false);
  if (TTreeNode* user = users->GetFirstChild()) UserPanelBox->Select(user);
}

// -- Domains --

void TFrameAccounts::AddDomainItemClick() {
  // Clears the search filter fields; the tree is not rebuilt here.
  SetSearchFilter(true);
  if (!AskSaveChanges()) return;
  host_.ShowAccountsPanel();
  host_.Data().Frame.NewDomain = true;
  host_.Data().Frame.NewAccount = false;
  // GetDomainCount() is the index of the spare object, so the page opens with no stored record
  // behind it.
  DomainToControls(GetDomainCount());
  DomainPageControl->SetActivePageIndex(0);
  if (Visible()) DomainNameEdit->SetFocus();
}

// Nothing is saved unless the host's check of the configuration file passes. One domain, or a new
// domain, is saved through the page at once. With several selected, each domain is saved from the
// last selected to the first with currentDomain_ set to it; any category node among them returns
// false at once.
bool TFrameAccounts::SaveDomainButtonClick() {
  IAccountPage* page = PageOf(kPageDomain);
  if (!page || !host_.CheckConfigFileChanged()) return false;
  if (SelectedCount() <= 1 || NewDomain()) {
    if (!page->Save()) return false;
    pageModified_ = false;
    return true;
  }
  std::vector<TTreeNode*> nodes;
  for (int i = 0; i < SelectedCount(); ++i) nodes.push_back(UserPanelBox->Selections(i));
  const int shown = currentDomain_;
  bool all = true;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    TTreeNode* node = *it;
    if (!node || node->Level() != 0) return false;  // categories: nothing is saved
    currentDomain_ = static_cast<TDomain*>(node->Data)->Index;
    if (!page->Save()) all = false;
  }
  currentDomain_ = shown;
  // The domain nodes are put back in order after the saves.
  SortDomainNodes();
  if (all) {
    pageModified_ = false;
    SaveDomainButton->SetEnabled(false);
  }
  return all;
}

// For example, with 3 domains, domains_ has 4 objects: the spare gets index 3, and a fifth object
// becomes the new spare.
void TFrameAccounts::AdoptNewDomain() {
  // The spare at the end becomes the new domain's object (its index is the
  // count before the name was listed); a fresh spare follows it.
  if (domains_.empty()) domains_.push_back(std::make_unique<TDomain>());
  domains_.back()->Index = static_cast<std::int32_t>(domains_.size()) - 1;
  domains_.push_back(std::make_unique<TDomain>());
}

// With fewer than two objects there is nothing to take back. The object that was adopted becomes
// the spare again, with its accounts, total and loaded state reset.
void TFrameAccounts::TakeBackNewDomain() {
  if (domains_.size() < 2) return;
  domains_.pop_back();
  domains_.back()->Index = 0;
  domains_.back()->Accounts.clear();
  domains_.back()->AccountTotal = 0;
  domains_.back()->Loaded = false;
}

// Unmodified: true at once. "No" discards the edits, "Yes" saves through the visible panel, and
// any other answer refuses to leave. After "Yes", true only when the save cleared the modified
// flag.
bool TFrameAccounts::AskSaveChanges() {
  if (!pageModified_) return true;
  TMessageBoxRequest request;
  request.Owner = this;
  request.Text = MessageTexts::cLeave;
  request.Caption = "Information";
  request.Kind = TMsgKind::Question;
  request.Buttons = mbYesNoCancel;
  const TModalResult answer = Application().Dialogs().MessageBox(request);
  if (answer == mrNo) {
    pageModified_ = false;
    return true;
  }
  if (answer != mrYes) return false;
  if (UserPanel->Visible()) {
    if (SaveUserButtonClick()) pageModified_ = false;
  } else if (SaveDomainButtonClick()) {
    pageModified_ = false;
  }
  return !pageModified_;
}

// These read the state that the frame shares with the pages through the data-access layer.
bool TFrameAccounts::NewDomain() const { return host_.Data().Frame.NewDomain; }
bool TFrameAccounts::NewAccount() const { return host_.Data().Frame.NewAccount; }
std::string TFrameAccounts::BoundIPText() const { return host_.Data().Frame.BoundIPText; }

void TFrameAccounts::EditOptionsFile(const std::string& fileName, int tabs, bool localOnly) {
  AccountDefaultsForm().EditOptionsFile(fileName, tabs, localOnly);
}

namespace {

// The edit of each field the main window's commands reach. ShownAlias
// depends on the account kind shown, so it is looked up apart.
std::string_view FrameAccountsFieldEdit(TFrameField field, int accountKind) {
  switch (field) {
    case TFrameField::None: return {};
    case TFrameField::DomainName: return "DomainNameEdit";
    case TFrameField::DomainFolder: return "DomainFolder";
    case TFrameField::DomainExpires: return "DomainExpiresEdit";
    case TFrameField::ShownAlias:
      switch (accountKind) {
        case 0: return "UserAliasEdit";
        case 3: return "AliasExecEdit";
        case 4: return "SMSAliasEdit";
        case 5: return "AliasMailEdit";
        case 6: return "SRAliasEdit";
        case 7: return "CatalogAlias";
        case 8: return "ListServAliasEdit";
        case 9: return "GroupAlias";
        default: return {};
      }
    case TFrameField::UserAlias: return "UserAliasEdit";
    case TFrameField::MailboxPath: return "MailBoxPathEdit";
    case TFrameField::ValidTill: return "ValidTill";
    case TFrameField::RespondPeriodFrom: return "RespondPeriodFrom";
    case TFrameField::RespondPeriodTo: return "RespondPeriodTo";
    case TFrameField::RespondWith: return "RespondWithEdit";
    case TFrameField::ListFile: return "ListFileEdit";
    case TFrameField::SubListFile: return "SubListFileEdit";
    case TFrameField::ListServHelp: return "ListServHelpEdit";
    case TFrameField::ListServerList: return "ListServerListFile";
    case TFrameField::Allow: return "AllowEdit";
    case TFrameField::Leave: return "LeaveEdit";
    case TFrameField::ValidityFile: return "ValidityFileEdit";
    case TFrameField::TextFileN: return "TextFileNEdit";
  }
  return {};
}

}  // namespace

// false, with `text` untouched, when the field has no edit name or no control of that name exists.
bool TFrameAccounts::FieldText(TFrameField field, std::string& text) const {
  const std::string_view name = FrameAccountsFieldEdit(field, AccountKind());
  auto* edit = name.empty() ? nullptr : Find<TCustomEdit>(name);
  if (!edit) return false;
  text = edit->Text();
  return true;
}

// false, changing nothing, when the field has no edit name or no control of that name exists.
bool TFrameAccounts::SetFieldText(TFrameField field, const std::string& text) {
  const std::string_view name = FrameAccountsFieldEdit(field, AccountKind());
  auto* edit = name.empty() ? nullptr : Find<TCustomEdit>(name);
  if (!edit) return false;
  edit->SetText(text);
  return true;
}
