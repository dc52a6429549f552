/*
 * Registers text variables as key and pointer pairs in a vector searched linearly, and copies
 * their texts to and from XML. The free functions normalise the key and pick the given table or
 * the global one before appending, finding or assigning through the stored pointer; the XML reader
 * uses the same get and set calls, so its keys are normalised alike.
 */
#include "console/TLocalizationStrings.h"

#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"

namespace {

TLocalizationStrings& Table(TLocalizationStrings* table) { return table ? *table : GlobalLocalizationStrings(); }

const TLocalizationStrings& Table(const TLocalizationStrings* table) {
  return table ? *table : GlobalLocalizationStrings();
}

}  // namespace

void TLocalizationStrings::Append(std::string key, std::string& text) {
  // The table grows in steps, as registration comes in long runs of keys.
  if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + kLocalizationGrowBy);
  items_.push_back({std::move(key), &text});
}

const TLocalizationEntry* TLocalizationStrings::Find(std::string_view key) const {
  for (const auto& entry : items_)
    if (entry.Key == key) return &entry;
  return nullptr;
}

// Swapping with an empty vector releases the storage, so the next Append starts again from
// capacity 0.
void TLocalizationStrings::Clear() { std::vector<TLocalizationEntry>().swap(items_); }

TLocalizationStrings& GlobalLocalizationStrings() {
  static TLocalizationStrings table;
  return table;
}

std::string NormalizeLocalizationKey(std::string_view key) {
  // The cut comes before lower-casing, and a key shorter than the limit is kept whole.
  return LowerCase(key.substr(0, kLocalizationKeyMax));
}

void RegisterString(std::string_view key, std::string& text, TLocalizationStrings* table) {
  Table(table).Append(NormalizeLocalizationKey(key), text);
}

std::string GetRegisteredString(std::string_view key, const TLocalizationStrings* table) {
  const TLocalizationEntry* entry = Table(table).Find(NormalizeLocalizationKey(key));
  return entry ? *entry->Text : std::string();
}

void SetRegisteredString(std::string_view key, std::string_view text, TLocalizationStrings* table) {
  const TLocalizationEntry* entry = Table(table).Find(NormalizeLocalizationKey(key));
  // Find gives a const entry, but Text points to a non-const string, so the registered variable
  // itself is changed.
  if (entry) entry->Text->assign(text);
}

void ClearRegisteredStrings(TLocalizationStrings* table) { Table(table).Clear(); }

bool WriteStringItems(TXMLObject* element, const TLocalizationStrings* table) {
  if (!element) return false;
  for (const auto& entry : Table(table).Items()) {
    TXMLObject* item = element->AddChild("ITEM");
    item->AddAttribute("ID", entry.Key, true);
    const std::string& text = *entry.Text;
    // Attribute values stay short in the file (the XML layer keeps at most
    // that many bytes of the escaped value); long texts (multi-line defaults)
    // go into the element's text.
    if (XMLEscape(text).size() > kXMLMaxValueLength)
      item->SetText(text, true);
    else
      item->AddAttribute("VALUE", text, true);
  }
  return true;
}

bool ReadStringItems(const TXMLObject* element, TLocalizationStrings* table, const TStringAccept& accept) {
  if (!element) return false;
  for (const auto& child : element->Children()) {
    std::string value = child->GetText(true);
    if (value.empty()) {
      value = child->GetAttribute("VALUE", true);
      // Only the attribute path is cut; element text is taken at full length.
      value.resize(Utf8CutLength(value, kLocalizationValueMax));
    }
    const std::string key = child->GetAttribute("ID", true);
    // For an unknown key the check sees an empty current text, and if it accepts, the set below is
    // ignored.
    if (accept && !accept(GetRegisteredString(key, table), value)) continue;
    SetRegisteredString(key, value, table);
  }
  return true;
}
