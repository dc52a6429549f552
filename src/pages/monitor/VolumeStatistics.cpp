/*
 * Turns a storage statistics record into the value texts of the volume view's global, domain and
 * account parts, and computes a part's pie shares. It also reads, reorders and writes the stored
 * histories of the combos. Every size goes through VolumeStatisticsSize, which caps the unsigned
 * figure at the signed limit before formatting. A history is read by VolumeHistoryFromText,
 * MoveToHistoryTop puts a choice first, and VolumeHistoryToText writes at most
 * kVolumeHistoryEntries back within kVolumeHistoryCapacity bytes.
 */
#include "pages/monitor/VolumeStatistics.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "foundation/Numbers.h"

namespace {

std::string VolumeStatisticsSize(std::uint64_t bytes) {
  // SizeToTextAuto takes a signed size, so anything above INT64_MAX shows as INT64_MAX.
  return SizeToTextAuto(bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes));
}

}  // namespace

std::vector<TVolumeText> GlobalVolumeTexts(const TStorageStatistics& record) {
  return {{"GlobalDomains", std::to_string(record.DomainCount())},
          {"GlobalUsers", std::to_string(record.UserCount())},
          {"GlobalMessages", std::to_string(record.MailFiles())},
          {"QueueMessages", std::to_string(record.QueueFiles())},
          {"GlobalUsed", VolumeStatisticsSize(record.MailSize())},
          {"GlobalFree", VolumeStatisticsSize(record.FreeSpace())},
          {"QueueSize", VolumeStatisticsSize(record.QueueSize())}};
}

std::vector<TVolumeText> DomainVolumeTexts(const TStorageStatistics& record, const std::string& domain) {
  return {{"DomainDomain", domain},
          {"DomainUsers", std::to_string(record.DomainUsers())},
          {"DomainMessages", std::to_string(record.DomainFiles())},
          {"DomainUsed", VolumeStatisticsSize(record.DomainSize())}};
}

std::vector<TVolumeText> UserVolumeTexts(const TStorageStatistics& record, const std::string& address) {
  return {{"UserEmail", address},
          {"UserMessages", std::to_string(record.AccountFiles())},
          {"UserUsed", VolumeStatisticsSize(record.AccountSize())}};
}

TPieShares PieShares(std::uint64_t used, std::uint64_t whole) {
  // A whole of 0 becomes 1 so the division is defined, and capping used at the whole keeps exact
  // within 0 to 100.
  if (whole == 0) whole = 1;
  if (used > whole) used = whole;
  const double exact = static_cast<double>(used) / static_cast<double>(whole) * 100.0;
  // Halves go to the even neighbour, whatever rounding mode is in force.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  // Used 1 of whole 8 gives 12.5, which rounds to 12 and leaves Rest 88.
  const int share = static_cast<int>(std::clamp(std::nearbyint(exact), 0.0, 100.0));
  std::fesetround(saved);
  return {share, 100 - share};
}

std::string PieSliceLabel(int share) { return " " + std::to_string(share) + "%  "; }

std::vector<std::string> VolumeHistoryFromText(const std::string& stored) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (items.size() < kVolumeHistoryEntries && start < stored.size()) {
    const std::size_t end = stored.find(';', start);
    std::string entry = stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry ends the read: ";;a;" gives nothing and "a;;b;" gives only "a".
    if (entry.empty()) break;
    items.push_back(std::move(entry));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

std::string VolumeHistoryToText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < kVolumeHistoryEntries; ++i) text += items[i] + ";";
  if (text.size() > kVolumeHistoryCapacity) {
    // Cut on a character boundary.
    std::size_t cut = kVolumeHistoryCapacity;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

void MoveToHistoryTop(std::vector<std::string>& items, const std::string& text) {
  if (text.empty()) return;
  // Every equal entry is removed before the insert, so the text appears once, at the top. The list
  // may grow past eight here; VolumeHistoryToText writes only the first eight.
  items.erase(std::remove(items.begin(), items.end(), text), items.end());
  items.insert(items.begin(), text);
}
