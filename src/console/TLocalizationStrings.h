#pragma once
// The localisation table: every text the console shows is a string variable
// that starts with its English text and is registered here under a key, so
// a language file can replace it by key and data files can name it by key.
// Code that shows a text always reads the variable, so a replacement shows
// everywhere at once.
//
// Contracts:
// - The table refers to the registered variables; it neither owns nor copies
//   them. A variable must outlive its entries (the console registers
//   globals; tests register locals into their own tables).
// - Keys are stored lower-cased (ASCII A to Z only) and cut to 255 bytes;
//   lookups lower-case and cut the same way and compare exactly, so keys are
//   case-insensitive for ASCII letters only.
// - Entries keep their registration order. A key may be registered more than
//   once; get and set act on the first such entry only.
// - Nothing here fails: an unknown key reads as the empty text and is
//   ignored on assignment.
// - Every operation takes an optional table; without one it works on the
//   global table, which lives from first use to program exit.
// - Used on the user-interface thread only; no lock.
//
// XML form (for language files): WriteStringItems appends to an element one
// child <ITEM ID="key" VALUE="text"/> per entry, in table order; a text
// longer than 255 bytes becomes the ITEM's element text instead, and an
// empty text writes no VALUE. ReadStringItems takes every direct child of an
// element, whatever its name: its element text when not empty, else its
// VALUE attribute (cut to 255 bytes on a UTF-8 boundary; empty when absent),
// assigned under its ID, unless an `accept` check is given and refuses it
// (it gets the text in force and the new one).
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TXMLObject;

inline constexpr std::size_t kLocalizationKeyMax = 255;
inline constexpr std::size_t kLocalizationValueMax = 255;
// How many entries the table grows by when it is full.
inline constexpr std::size_t kLocalizationGrowBy = 100;

struct TLocalizationEntry {
  std::string Key;     // lower-cased, at most 255 bytes
  std::string* Text;   // the registered variable (not owned)
};

class TLocalizationStrings {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::size_t Capacity() const { return items_.capacity(); }
  const std::vector<TLocalizationEntry>& Items() const { return items_; }

  void Append(std::string key, std::string& text);
  // The first entry whose key equals `key` (already normalised); nullptr when
  // none.
  const TLocalizationEntry* Find(std::string_view key) const;
  // Count becomes 0 and the items are released; the variables keep their
  // texts.
  void Clear();

 private:
  std::vector<TLocalizationEntry> items_;
};

// The table used when no table is given.
TLocalizationStrings& GlobalLocalizationStrings();

// The key as the table stores it: ASCII letters lower-cased, cut to 255 bytes.
std::string NormalizeLocalizationKey(std::string_view key);

void RegisterString(std::string_view key, std::string& text, TLocalizationStrings* table = nullptr);
std::string GetRegisteredString(std::string_view key, const TLocalizationStrings* table = nullptr);
void SetRegisteredString(std::string_view key, std::string_view text, TLocalizationStrings* table = nullptr);
void ClearRegisteredStrings(TLocalizationStrings* table = nullptr);

// True, having appended one ITEM per entry; false (nothing written) when
// `element` is null.
bool WriteStringItems(TXMLObject* element, const TLocalizationStrings* table = nullptr);
// False and nothing changed when `element` is null; otherwise applies every
// child and gives true.
using TStringAccept = std::function<bool(std::string_view current, std::string_view text)>;
bool ReadStringItems(const TXMLObject* element, TLocalizationStrings* table = nullptr,
                     const TStringAccept& accept = nullptr);
