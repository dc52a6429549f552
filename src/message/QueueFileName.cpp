/*
 * Builds the names of deferred message files: PackedDosDateTime packs a local time into DOS date
 * and time bits, QueueFileNameWithStamp drops any earlier "-" stamp and puts the new stamp and the
 * attempt count before the first ".", and MakeQueueFileName picks the folder and joins the two.
 */
#include "message/QueueFileName.h"

#include "foundation/FileUnit.h"
#include "store/settings/ServerSettingsState.h"

std::uint32_t PackedDosDateTime(std::time_t moment) {
  std::tm local{};
  // When localtime_r fails or the year is before 1980, the result is day 1 of month 1 with a year
  // offset of 0 and a time of 0.
  if (!::localtime_r(&moment, &local) || local.tm_year < 80) return (1u << 5 | 1u) << 16;
  if (local.tm_year > 80 + 127) return ((127u << 9) | (12u << 5) | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  const std::uint32_t date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                                        local.tm_mday);
  // Seconds are stored halved, so 10:30:46 packs to 10<<11 | 30<<5 | 23 = 21463.
  const std::uint32_t time =
      static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

std::string QueueFileNameWithStamp(const std::string& name, std::uint32_t attempt, std::time_t moment) {
  std::string result = name;
  const std::size_t dash = result.find('-');
  if (dash != std::string::npos) {
    const std::size_t dot = result.find('.', dash);
    // When no "." follows the dash, the rest of the name is dropped, so "abc-old_2" becomes "abc".
    result.erase(dash, dot == std::string::npos ? std::string::npos : dot - dash);
  }
  std::size_t dot = result.find('.');
  if (dot == std::string::npos) dot = result.size();
  result.insert(dot, "-" + std::to_string(PackedDosDateTime(moment)));
  dot = result.find('.');
  if (dot == std::string::npos) dot = result.size();
  result.insert(dot, "_" + std::to_string(attempt));
  return result;
}

void MakeQueueFileName(std::string& fileName, std::uint32_t attempt, bool keepFolder, std::time_t moment) {
  const std::size_t slash = fileName.find_last_of("\\/");
  const std::string ownFolder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const std::string folder = keepFolder ? ownFolder : RetryFolder();
  if (!folder.empty() && !DirExists(folder)) ForceDirs(folder);
  fileName = folder + QueueFileNameWithStamp(name, attempt, moment);
}
