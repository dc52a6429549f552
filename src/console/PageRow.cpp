/*
 * Keeps the console's registration rows sorted by creation rank and answers the shell's questions
 * about them: the pages a panel's enter step shows, the rows a reload reaches, the pages Apply
 * stores, and the row of a page kind. Register checks each row against those already kept, notes
 * refused names and inserts an accepted row after every row of equal or lower creation rank. Each
 * query takes the settings-page rows it wants and sorts them stably by its own rank, so rows of
 * equal rank keep their creation order.
 */
#include "console/PageRow.h"

#include <algorithm>

namespace {

// The rows of `rows` that `take` keeps, stably ordered by `rank`.
template <class Take, class Rank>
std::vector<const TPageRow*> RankedRows(const std::vector<TPageRow>& rows, Take take, Rank rank) {
  // Pointers into rows_: they stay valid only until the next Register inserts or erases a row.
  std::vector<const TPageRow*> out;
  // Rows without a Page (dialogs) never take part, whatever `take` says.
  for (const TPageRow& row : rows)
    if (row.Page && take(row)) out.push_back(&row);
  // stable_sort keeps the creation order of rows whose rank ties.
  std::stable_sort(out.begin(), out.end(), [&](const TPageRow* a, const TPageRow* b) { return rank(*a) < rank(*b); });
  return out;
}

}  // namespace

bool TPageRowTable::Register(TPageRow row) {
  // The row already kept under the same form name, if any.
  const auto same =
      std::find_if(rows_.begin(), rows_.end(), [&](const TPageRow& other) { return other.FormName == row.FormName; });
  // Another form already has this page kind; a row without a Page never counts as taking a kind.
  const bool kindTaken = row.Page && std::any_of(rows_.begin(), rows_.end(), [&](const TPageRow& other) {
                           return other.Page == row.Page && other.FormName != row.FormName;
                         });
  // Example: "TBackupForm" kept as the Backup page and registered again with no Page gives
  // same->Page != row.Page, so the row is refused and its name noted.
  if (row.FormName.empty() || !row.Factory || kindTaken || (same != rows_.end() && same->Page != row.Page)) {
    refused_.emplace_back(row.FormName.empty() ? std::string_view("(no name)") : row.FormName);
    return false;
  }
  // The same form again (the program's table outlives a test's set-up): its
  // row is replaced.
  if (same != rows_.end()) rows_.erase(same);
  // upper_bound puts the row after every row of equal or lower rank: with ranks 0, 9, 9 a new 9
  // goes last and a new 5 goes between 0 and the first 9.
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), row.CreationRank,
                                   [](int rank, const TPageRow& other) { return rank < other.CreationRank; });
  rows_.insert(at, std::move(row));
  return true;
}

bool TPageRowTable::IsRegistered(std::string_view formName) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const TPageRow& row) { return row.FormName == formName; });
}

std::vector<TSettingsPageKind> TPageRowTable::PanelPages(std::string_view panel) const {
  std::vector<TSettingsPageKind> kinds;
  // Without this, every row whose AlsoPanel is empty would match an empty panel name.
  if (panel.empty()) return kinds;
  for (const TPageRow* row : RankedRows(
           rows_, [panel](const TPageRow& r) { return r.Panel == panel || r.AlsoPanel == panel; },
           [](const TPageRow& r) { return r.PanelRank; }))
    kinds.push_back(*row->Page);
  return kinds;
}

std::vector<const TPageRow*> TPageRowTable::ReloadSteps() const {
  return RankedRows(
      rows_, [](const TPageRow& r) { return r.Reload != TReloadStep::None; },
      [](const TPageRow& r) { return r.ReloadRank; });
}

std::vector<TSettingsPageKind> TPageRowTable::ApplyOrder() const {
  std::vector<TSettingsPageKind> kinds;
  for (const TPageRow* row : RankedRows(
           rows_, [](const TPageRow& r) { return r.ApplyRank > 0; }, [](const TPageRow& r) { return r.ApplyRank; }))
    kinds.push_back(*row->Page);
  return kinds;
}

// Register keeps page kinds unique, so at most one row matches.
const TPageRow* TPageRowTable::PageRow(TSettingsPageKind kind) const {
  for (const TPageRow& row : rows_)
    if (row.Page == kind) return &row;
  return nullptr;
}
