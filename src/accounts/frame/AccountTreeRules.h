#pragma once
// The rules of the accounts tree that need no tree: the nine categories and
// their numberings, where an account record is listed and with which image,
// the texts of domain and account nodes, the order of domain nodes, the
// search filters, and the filter text handed to the database store.
//
// Three numberings meet here and must not be confused: the stored type
// (byte 0 of the account record), the category index (the position of a
// category node under its domain, also the kind the main window's New
// account commands pass) and the page kind (which page shows an account).
//
// Pure functions over their arguments; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/accounts/AccountFile.h"
#include "store/accounts/TAccountRecord.h"

class TAccountsTreeTexts;

// Page kinds.
inline constexpr int kPageUser = 0;
inline constexpr int kPageDomain = 1;
inline constexpr int kPageRemoteAccount = 2;
inline constexpr int kPageExecutable = 3;
inline constexpr int kPageNotification = 4;
inline constexpr int kPageMailingList = 5;
inline constexpr int kPageStaticRoute = 6;
inline constexpr int kPageCatalog = 7;
inline constexpr int kPageListServer = 8;
inline constexpr int kPageGroup = 9;
inline constexpr int kPageKindCount = 10;

inline constexpr int kCategoryCount = 9;
inline constexpr int kCategoryRemoteAccounts = 5;

struct TAccountCategory {
  std::string_view TextKey;       // the registered message text of the caption
  std::string_view Caption;       // its English text
  int Image;                      // the category node's image
  int PageKind;                   // the page that shows its accounts
  std::string_view PageControl;   // that page's control in the frame
  int HelpContext;
};

// In category-index order.
inline constexpr std::array<TAccountCategory, kCategoryCount> kAccountCategories{{
    {"cUsers", "Users", 1, kPageUser, "UserPageControl", 2010102},
    {"cGroups", "Groups", 43, kPageGroup, "GroupControl", 2010110},
    {"cMailingLists", "Mailing Lists", 6, kPageMailingList, "MailingListControl", 2010103},
    {"cListServers", "List Servers", 12, kPageListServer, "ListServerControl", 2010104},
    {"cExecutables", "Executables", 4, kPageExecutable, "ExecutableControl", 2010105},
    {"cRemoteAccounts", "Remote Accounts", 7, kPageRemoteAccount, "RemoteAccountControl", 2010106},
    {"cStaticRoutes", "Static Routes", 5, kPageStaticRoute, "StaticRouteControl", 2010107},
    {"cSMSs", "Notifications", 3, kPageNotification, "SMSControl", 2010108},
    {"cCatalogs", "Catalogs", 13, kPageCatalog, "CatalogControl", 2010109},
}};

// Images of domain and account nodes.
inline constexpr int kImageDomain = 0;
inline constexpr int kImagePrimaryDomain = 8;
inline constexpr int kImageRemoteAccount = 7;

// The category index of a page kind; 0 ("Users") for the domain page and
// any kind outside the table.
int CategoryOfPageKind(int pageKind);

// The stored type (byte 0 of the account record) of a page kind's accounts;
// -1 for the domain and remote account pages, which have none.
int StoredTypeOfPageKind(int pageKind);

// The defaults a new account of a page kind starts from, over its cleared
// record: notifications of 128 bytes with subject and body, sent, from the
// "From" originator; mailing lists sending to the sender with the
// recipient set to the To: header; list servers marked as such, with the
// command in the subject and their five commands allowed; groups sending
// to the sender; catalogs answering Get, Dir and SendTo with the command in
// the subject; static routes filtering "All"; lists, list servers, groups
// and catalogs from the owner. Users and executables get nothing here.
void ApplyNewAccountDefaults(int pageKind, TAccountRecord& record);

// Where an account record is listed: its category index, or -1 for a stored
// type above 7 (the record gets no node). A mailing list whose list-server
// marker (byte 1030) is set is listed under "List Servers".
int CategoryOfRecord(const TAccountRecord& record);
// Its node image (users: 10 for a domain administrator, else 9 for an
// administrator, else 2); -1 when it gets no node.
int AccountImage(const TAccountRecord& record);

// The text of a domain node: the name decoded from "xn--" form, decorated by
// the display mode (0 name; 1 "(" description ") " name; 2 name " ("
// description ")") when the description is not empty.
std::string DomainNodeText(const std::string& name, int displayMode, const std::string& description);
// The text of an account node: the first alias, "@", the domain's decoded name.
std::string AccountNodeText(const TAccountRecord& record, const std::string& domainName);

// The order of two domain nodes: the primary domain (index 0) first, the
// others by their texts without regard to case. Negative, 0, positive.
int CompareDomainNodes(int indexA, const std::string& textA, int indexB, const std::string& textB);

// A filter of ";"-separated items (trimmed; an empty item matches nothing)
// or, without ";", one text: true when some item occurs in one of the texts,
// all compared in lower case. An empty filter matches everything.
bool MatchesFilterItems(const std::string& filter, std::initializer_list<std::string_view> texts);
bool MatchesDomainFilter(const std::string& filter, const std::string& domainName);
// The account filter against a record: the type first (-1 any), then the
// items against the full name (description) and the alias list.
bool MatchesAccountFilter(const std::string& filter, int accountType, const TAccountRecord& record);
// The same test on an enumeration's record, which reads only the type and
// the two texts of each record it tests.
bool MatchesAccountFilter(const std::string& filter, int accountType, const TLazyAccountRecord& record);

// The filter text the database store applies: empty without an account
// filter; otherwise "(U_Name LIKE '%f%' OR U_Alias LIKE '%f%')" with f the
// filter lower-cased and its quotes doubled, and " AND (U_Type = n)" for a
// chosen type; at most 255 bytes. A text cut short by that limit would no
// longer be understood; it is cut back to a whole filter instead.
std::string StoreFilterText(const std::string& accountFilter, int accountType);

// How many accounts a domain lists: from `start` when the domain holds more
// than `start` accounts (else from the first), at most `max`.
std::int32_t AccountsToList(std::int32_t total, std::int32_t start, std::int32_t max);
