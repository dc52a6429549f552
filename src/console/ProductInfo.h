#pragma once
// The product information the console takes from "info.xml" (xml folder of
// the installation, read with the server folders): the web addresses of the
// Help menu and of the new-version check, the default language file, the
// interface file to load and the product prefix.
//
// ReadProductInfoValues(preferencesLanguage): every value starts at its
// built-in; a key of the document's first element that is present and not
// empty replaces it (SUPPORTURL, WEBURL, PURCHASEURL, ABOUTPRODUCTURL,
// WHATISNEWURL, PRODUCTSXML). DEFAULTLANGUAGE, when present, names the
// default language file (at most 255 bytes): an absolute name as given, a
// bare one in the installation's "xml\lang\" folder. LOADINTERFACE and
// PREFIX are taken when present. Last, a language file chosen in the console
// preferences replaces the default language file, with or without a
// document. Nothing throws; a missing or broken "info.xml" leaves the
// built-ins.
#include <string>

inline constexpr const char* kBuiltInSupportURL = "https://www.corvane.example/support/";
inline constexpr const char* kBuiltInWebURL = "https://www.corvane.example/";
inline constexpr const char* kBuiltInPurchaseURL = "https://www.corvane.example/buy/";
inline constexpr const char* kBuiltInAboutProductURL = "https://www.corvane.example/dezazizuvi/";
inline constexpr const char* kBuiltInWhatIsNewURL = "https://www.corvane.example/dezazizuvi/news/";

struct TProductInfo {
  std::string SupportURL = kBuiltInSupportURL;
  std::string WebURL = kBuiltInWebURL;
  std::string PurchaseURL = kBuiltInPurchaseURL;
  std::string AboutProductURL = kBuiltInAboutProductURL;
  std::string WhatIsNewURL = kBuiltInWhatIsNewURL;
  std::string ProductListURL;  // empty: the store's built-in list address
  std::string DefaultLanguage;
  std::string LoadInterface;
  std::string Prefix;
  bool operator==(const TProductInfo&) const = default;
};

TProductInfo ReadProductInfoValues(const std::string& preferencesLanguage);
