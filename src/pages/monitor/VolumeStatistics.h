#pragma once
// The texts of the monitor's volume view: what each value label of the
// global, domain and account parts says for a storage statistics record,
// the two slices of a part's pie, and the domain and account histories of
// its combos.
//
// Counts are decimal; sizes are SizeToTextAuto texts ("0.00kB", "1.50MB",
// "2.00GB"). A pie's used share is used / whole × 100 rounded to the
// nearest integer, halves to even; a whole of 0 counts as 1 and a used
// figure above the whole as the whole, so the share stays within 0 to 100.
//
// Histories are stored as entries each followed by ";": at most eight are
// read, none after the first empty one; at most eight are written, the text
// cut to 127 bytes.
//
// Pure functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/data/StorageStatistics.h"

// One value label and its text.
struct TVolumeText {
  std::string_view Label;
  std::string Text;
};

// The parts of the view: 0 global, 1 domain, 2 account.
std::vector<TVolumeText> GlobalVolumeTexts(const TStorageStatistics& record);
std::vector<TVolumeText> DomainVolumeTexts(const TStorageStatistics& record, const std::string& domain);
std::vector<TVolumeText> UserVolumeTexts(const TStorageStatistics& record, const std::string& address);

struct TPieShares {
  int Used = 0;
  int Rest = 100;
};
TPieShares PieShares(std::uint64_t used, std::uint64_t whole);
// " 45%  ": the slice label of a share.
std::string PieSliceLabel(int share);

// The used slice's colour (orange) and the rest's (a button's shadow), as
// 0xRRGGBB.
inline constexpr std::uint32_t kPieUsedColor = 0xFF8040;
inline constexpr std::uint32_t kPieRestColor = 0xA0A0A0;

// The histories.
inline constexpr std::size_t kVolumeHistoryEntries = 8;
inline constexpr std::size_t kVolumeHistoryCapacity = 127;
std::vector<std::string> VolumeHistoryFromText(const std::string& stored);
std::string VolumeHistoryToText(const std::vector<std::string>& items);
// The text as the first entry, any equal entry further down removed; an
// empty text changes nothing.
void MoveToHistoryTop(std::vector<std::string>& items, const std::string& text);
