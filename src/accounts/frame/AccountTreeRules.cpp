/*
 * Translates between the three numberings of an account (page kind, category index and stored
 * type) and derives from a record where it is listed, its image and its node text. It also matches
 * search filters in memory and builds the filter text for the database store. Every function reads
 * only its arguments and the kAccountCategories table, so the results agree with each other only
 * as long as that table and kStored stay in step.
 */
#include "accounts/frame/AccountTreeRules.h"

#include <algorithm>

#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/DomainList.h"

namespace {

// Byte offset into Bytes() of the list-server marker. ApplyNewAccountDefaults sets it to 1 for the
// list-server page, and CategoryOfRecord reads it for stored type 1.
constexpr std::size_t kListServerMarker = 1030;
// Byte limit on the whole store filter text, type test included; StoreFilterText shortens the
// filter until the built text fits.
constexpr std::size_t kMaxStoreFilter = 255;

// Lower-cases only the text; callers pass an item that is already lower case.
bool Contains(std::string_view text, const std::string& item) {
  return LowerCase(text).find(item) != std::string::npos;
}

}  // namespace

// Linear scan in category-index order, e.g. kPageGroup (9) gives 1; kPageDomain and
// kPageRemoteAccount's absence from PageKind matching aside, unmatched kinds fall to 0.
int CategoryOfPageKind(int pageKind) {
  for (int i = 0; i < kCategoryCount; ++i)
    if (kAccountCategories[std::size_t(i)].PageKind == pageKind) return i;
  return 0;
}

int StoredTypeOfPageKind(int pageKind) {
  // In page-kind order: user, domain, remote account, executable,
  // notification, mailing list, static route, catalog, list server, group.
  static constexpr int kStored[kPageKindCount] = {0, -1, -1, 2, 3, 1, 4, 5, 6, 7};
  // For example, kPageGroup (9) gives stored type 7, which CategoryOfRecord maps back to category
  // 1, whose PageKind is kPageGroup again.
  return pageKind >= 0 && pageKind < kPageKindCount ? kStored[pageKind] : -1;
}

void ApplyNewAccountDefaults(int pageKind, TAccountRecord& r) {
  // One value feeds several different sender and originator setters.
  constexpr std::uint8_t kFromOwner = 2;  // also "From" on a notification
  switch (pageKind) {
    case kPageNotification:
      r.SetNotifyMaxSize(128);
      r.SetIncludeSubject(true);
      r.SetIncludeBody(true);
      r.SetNotifySend(true);
      r.SetNotifyFromMode(kFromOwner);
      break;
    case kPageMailingList:
      r.SetSendToSender(true);
      r.SetSeparateTo(true);
      r.SetListSender(kFromOwner);
      break;
    case kPageListServer:
      r.SetListServerMarker(1);
      r.SetListCommandInSubject(true);
      r.SetAllowJoin(true);
      r.SetAllowLeave(true);
      r.SetAllowLists(true);
      r.SetAllowWhich(true);
      r.SetAllowReview(true);
      r.SetListSender(kFromOwner);
      break;
    case kPageGroup:
      r.SetSendToSender(true);
      r.SetListSender(kFromOwner);
      break;
    case kPageStaticRoute: r.SetRouteFilterMode(2); break;
    case kPageCatalog:
      r.SetCatalogOriginator(kFromOwner);
      r.SetCatalogGet(true);
      r.SetCatalogDir(true);
      r.SetCatalogSendTo(true);
      r.SetCatalogCommandInSubject(true);
      break;
    default: break;
  }
}

int CategoryOfRecord(const TAccountRecord& record) {
  switch (record.U_Type()) {
    case 0: return 0;
    case 7: return 1;
    // Stored type 1 is split by the marker: 0 lists it as a mailing list (2), anything else as a
    // list server (3), the same category stored type 6 gets.
    case 1: return record.Bytes()[kListServerMarker] == 0 ? 2 : 3;
    case 6: return 3;
    case 2: return 4;
    case 4: return 6;
    case 3: return 7;
    case 5: return 8;
    default: return -1;
  }
}

int AccountImage(const TAccountRecord& record) {
  const int category = CategoryOfRecord(record);
  if (category < 0) return -1;
  // Users take their image from their role, and the domain-administrator test wins over the
  // administrator test.
  if (category == 0) {
    if (record.DomainAdmin()) return 10;
    if (record.Administrator()) return 9;
    return 2;
  }
  return kAccountCategories[std::size_t(category)].Image;
}

std::string DomainNodeText(const std::string& name, int displayMode, const std::string& description) {
  const std::string shown = ConvertDomainIDN(name, false);
  if (description.empty()) return shown;
  // For example, name "example.org", mode 2, description "Main" gives "example.org (Main)"; modes
  // other than 1 and 2 show the bare name.
  if (displayMode == 1) return "(" + description + ") " + shown;
  if (displayMode == 2) return shown + " (" + description + ")";
  return shown;
}

std::string AccountNodeText(const TAccountRecord& record, const std::string& domainName) {
  return FirstListItem(record.Aliases()) + "@" + ConvertDomainIDN(domainName, false);
}

int CompareDomainNodes(int indexA, const std::string& textA, int indexB, const std::string& textB) {
  // Index 0 sorts before every other node whatever its text; two nodes both at index 0 fall
  // through to the text comparison.
  if (indexA == 0 && indexB != 0) return -1;
  if (indexB == 0 && indexA != 0) return 1;
  return CompareText(textA, textB);
}

bool MatchesFilterItems(const std::string& filter, std::initializer_list<std::string_view> texts) {
  if (filter.empty()) return true;
  auto matches = [&](const std::string& item) {
    if (item.empty()) return false;
    for (std::string_view text : texts)
      if (Contains(text, item)) return true;
    return false;
  };
  // The single-item form is lower-cased but not trimmed, so spaces around it stay part of the
  // item.
  if (filter.find(';') == std::string::npos) return matches(LowerCase(filter));
  // The trailing ';' gives the last item a terminator, so find never returns npos inside the loop.
  // For example, "ab; ;cd" yields "ab", "" (matches nothing) and "cd".
  const std::string list = filter + ";";
  std::size_t from = 0;
  while (from < list.size()) {
    const std::size_t end = list.find(';', from);
    if (matches(LowerCase(Trim(list.substr(from, end - from))))) return true;
    from = end + 1;
  }
  return false;
}

bool MatchesDomainFilter(const std::string& filter, const std::string& domainName) {
  return MatchesFilterItems(filter, {domainName});
}

bool MatchesAccountFilter(const std::string& filter, int accountType, const TAccountRecord& record) {
  // A negative type accepts every type; otherwise the type must match before any text is compared.
  if (accountType >= 0 && record.U_Type() != accountType) return false;
  return MatchesFilterItems(filter, {record.FullName(), record.Aliases()});
}

bool MatchesAccountFilter(const std::string& filter, int accountType, const TLazyAccountRecord& record) {
  if (accountType >= 0 && record.U_Type() != accountType) return false;
  return MatchesFilterItems(filter, {record.Text(TAccountFieldId::FullName), record.Text(TAccountFieldId::Aliases)});
}

std::string StoreFilterText(const std::string& accountFilter, int accountType) {
  if (accountFilter.empty()) return {};
  // Appended after the LIKE clause, so it restricts the alias and name match to that stored type.
  const std::string typeTest = accountType >= 0 ? " AND (U_Type = " + std::to_string(accountType) + ")" : "";
  std::string f = LowerCase(accountFilter);
  auto build = [&](const std::string& text) {
    const std::string q = QuoteSQL(text);
    return "(U_Name LIKE '%" + q + "%' OR U_Alias LIKE '%" + q + "%')" + typeTest;
  };
  // The quoted filter appears twice in the text, so each byte dropped from f shrinks the text by
  // at least two.
  std::string text = build(f);
  // A long filter is shortened by whole characters until the text fits, so
  // that the store always receives a filter it understands.
  while (text.size() > kMaxStoreFilter && !f.empty()) {
    f.pop_back();
    while (!f.empty() && (static_cast<unsigned char>(f.back()) & 0xC0) == 0x80) f.pop_back();
    text = build(f);
  }
  return text;
}

std::int32_t AccountsToList(std::int32_t total, std::int32_t start, std::int32_t max) {
  // For example, total 50, start 20, max 100 gives 30; total 10, start 20 gives 10 (from the
  // first); a negative max gives 0.
  std::int32_t n = total >= start + 1 ? total - start : total;
  return std::max<std::int32_t>(0, std::min(n, max));
}
