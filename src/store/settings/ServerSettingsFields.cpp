#include "store/settings/ServerSettingsFields.h"

#include <algorithm>

const TServerSettingsField* FindSettingField(std::string_view name) {
  if (name.empty()) return nullptr;  // reserved rows have no name
  for (const auto& f : kServerSettingsFields)
    if (f.name == name) return &f;
  return nullptr;
}

const TServerSettingsField* SettingFieldAt(std::size_t offset) {
  if (offset >= kServerSettingsSize) return nullptr;
  // Rows are in offset order and tile the record, so the row holding the
  // byte is the last one starting at or before it.
  auto after = std::upper_bound(kServerSettingsFields.begin(), kServerSettingsFields.end(), offset,
                                [](std::size_t value, const TServerSettingsField& f) { return value < f.offset; });
  return &*(after - 1);
}

std::vector<const TServerSettingsField*> SettingFieldsOfPage(std::string_view page) {
  std::vector<const TServerSettingsField*> fields;
  if (page.empty()) return fields;
  for (const auto& f : kServerSettingsFields)
    if (f.page == page) fields.push_back(&f);
  return fields;
}
