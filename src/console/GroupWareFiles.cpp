/*
 * Converts between the GroupWare settings text and TGroupWareConfig through the XML unit: parsing
 * reads three children of the Config element, and writing builds a new document.
 */
#include "console/GroupWareFiles.h"

#include "foundation/Numbers.h"
#include "foundation/XMLUnit.h"

TGroupWareConfig ParseGroupWareConfig(const std::string& text) {
  TGroupWareConfig config;
  TXMLObject document;
  if (text.empty() || !document.LoadFromString(text)) return config;
  // A document that loads but has no Config child also gives the defaults.
  const TXMLObject* element = document.FindChild("Config");
  if (!element) return config;
  config.Disabled = TextToBool(element->GetChildText("Disabled"));
  config.LogLevel = static_cast<std::int32_t>(StrToNum(element->GetChildText("LogLevel")));
  config.DefaultFormat = static_cast<std::int32_t>(StrToNum(element->GetChildText("DefaultFormat")));
  return config;
}

std::string GroupWareConfigText(const TGroupWareConfig& config, bool withFormat) {
  TXMLObject document;
  TXMLObject* element = document.AddChild("Config");
  element->AddChild("Disabled", config.Disabled ? "1" : "0");
  element->AddChild("LogLevel", std::to_string(config.LogLevel));
  // Without withFormat the text has no DefaultFormat, so parsing it back gives 0 there, whatever
  // the config held.
  if (withFormat) element->AddChild("DefaultFormat", std::to_string(config.DefaultFormat));
  return document.SaveToString(true, true);
}
