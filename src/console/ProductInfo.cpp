/*
 * Builds a TProductInfo from the keys of "info.xml" read by ReadProductInfoKey: the web addresses,
 * then the default language file, the interface file and the prefix, each trimmed, with the
 * language chosen in the preferences replacing the default language last.
 */
#include "console/ProductInfo.h"

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/settings/ServerPaths.h"

namespace {

constexpr std::size_t kFileNameMax = 255;

// Cuts a name to the length Utf8CutLength allows for kFileNameMax bytes.
std::string Cut255(std::string text) {
  text.resize(Utf8CutLength(text, kFileNameMax));
  return text;
}

}  // namespace

TProductInfo ReadProductInfoValues(const std::string& preferencesLanguage) {
  TProductInfo info;
  const struct {
    const char* Key;
    std::string TProductInfo::*Field;
  } addresses[] = {
      {"SUPPORTURL", &TProductInfo::SupportURL},         {"WEBURL", &TProductInfo::WebURL},
      {"PURCHASEURL", &TProductInfo::PurchaseURL},       {"ABOUTPRODUCTURL", &TProductInfo::AboutProductURL},
      {"WHATISNEWURL", &TProductInfo::WhatIsNewURL},     {"PRODUCTSXML", &TProductInfo::ProductListURL},
  };
  std::string text;
  for (const auto& a : addresses)
    if (ReadProductInfoKey(a.Key, text) && !Trim(text).empty()) info.*a.Field = Trim(text);
  if (ReadProductInfoKey("DEFAULTLANGUAGE", text)) {
    text = Trim(text);
    // Example: "english.xml" becomes InstallFolder() + "xml\\lang\\english.xml"; a blank value
    // stays empty and clears the default.
    if (!text.empty() && !IsAbsolutePath(text)) text = InstallFolder() + "xml\\lang\\" + text;
    info.DefaultLanguage = Cut255(text);
  }
  if (ReadProductInfoKey("LOADINTERFACE", text)) info.LoadInterface = Cut255(Trim(text));
  if (ReadProductInfoKey("PREFIX", text)) info.Prefix = Trim(text);
  // The preferences' file is taken as given: not trimmed and not placed in the language folder.
  if (!preferencesLanguage.empty()) info.DefaultLanguage = Cut255(preferencesLanguage);
  return info;
}
