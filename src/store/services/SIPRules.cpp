/*
 * Static converters between TSIPRules and the "RULES" XML text, with no state kept between calls.
 * LoadFromFile reads through ReadXMLConfigFile, reports the outcome, and parses whatever text came
 * back with FromXML. FromXML fills each rule through ReadRule and ReadCondition. ToXML builds the
 * tree through WriteRule and WriteCondition, and SaveToFile writes that text. Because nothing is
 * remembered, refusing a save after a failed load is left to the caller.
 */
#include "store/services/SIPRules.h"

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/XMLUnit.h"
#include "store/services/ServiceConfigFile.h"

namespace {

bool SIPRulesFlag(const TXMLObject& e, std::string_view name) { return TextToBool(e.GetChildText(name)); }

// Keeps the low eight bits of the number, so "260" reads as 4.
std::uint8_t SIPRulesByteNumber(const TXMLObject& e, std::string_view name) {
  return static_cast<std::uint8_t>(StrToNum(e.GetChildText(name)) & 0xFF);
}

std::string SIPRulesText(const TXMLObject& e, std::string_view name, std::size_t capacity) {
  std::string text = e.GetChildText(name);
  text.resize(Utf8CutLength(text, capacity));
  return text;
}

// A missing child reads as false, 0 or empty text.
void ReadCondition(const TXMLObject& e, TSIPCondition& c) {
  c.All = SIPRulesFlag(e, "ALL");
  c.Comment = SIPRulesText(e, "COMMENT", kSIPShortText);
  c.Or = SIPRulesFlag(e, "OR");
  c.Location = SIPRulesFlag(e, "LOCATION");
  c.Source = SIPRulesByteNumber(e, "SOURCE");
  c.Domain = SIPRulesFlag(e, "DOMAIN");
  c.DomainLocal = SIPRulesFlag(e, "DOMAINLOCAL");
  c.IP = SIPRulesFlag(e, "IP");
  c.IPLocal = SIPRulesFlag(e, "IPLOCAL");
  c.Reg = SIPRulesFlag(e, "REG");
  c.Registered = SIPRulesFlag(e, "REGISTERED");
  c.Equal = SIPRulesFlag(e, "EQUAL");
  c.Equals = SIPRulesText(e, "EQUALS", kSIPText);
  c.URI = SIPRulesFlag(e, "URI");
  c.Filter = SIPRulesText(e, "FILTER", kSIPText);
  c.Replace = SIPRulesText(e, "REPLACE", kSIPShortText);
  c.Redirect = SIPRulesFlag(e, "REDIRECT");
}

void ReadRule(const TXMLObject& e, TSIPRule& r) {
  r.Active = SIPRulesFlag(e, "ACTIVE");
  r.Title = SIPRulesText(e, "TITLE", kSIPShortText);
  if (const TXMLObject* conditions = e.FindChild("CONDITIONS")) {
    // Each condition is default-built in place, then filled; `r` comes in fresh, so its list
    // starts empty.
    for (const auto& child : conditions->Children()) ReadCondition(*child, r.Conditions.emplace_back());
  }
  // The action fields sit inside an "ACTION" element, whose own "ACTION" child holds the action
  // number. Without that element they keep their defaults.
  if (const TXMLObject* a = e.FindChild("ACTION")) {
    r.Action = SIPRulesByteNumber(*a, "ACTION");
    r.Next = SIPRulesFlag(*a, "NEXT");
    r.UseGW = SIPRulesFlag(*a, "USEGW");
    r.Gateway = SIPRulesText(*a, "GATEWAY", kSIPText);
    r.Respond = SIPRulesFlag(*a, "RESPOND");
    r.Response = SIPRulesText(*a, "RESPONSE", kSIPText);
    r.UseTarget = SIPRulesFlag(*a, "USETARGET");
    r.Target = SIPRulesText(*a, "TARGET", kSIPText);
  }
}

// COMMENT comes first here but not in ReadCondition; fields are read by name, so the order does
// not matter for reading.
void WriteCondition(TXMLObject& e, const TSIPCondition& c) {
  e.AddChildIfText("COMMENT", c.Comment);
  e.AddChild("ALL", BoolToText(c.All));
  e.AddChild("OR", BoolToText(c.Or));
  e.AddChild("LOCATION", BoolToText(c.Location));
  e.AddChild("SOURCE", std::to_string(c.Source));
  e.AddChild("DOMAIN", BoolToText(c.Domain));
  e.AddChild("DOMAINLOCAL", BoolToText(c.DomainLocal));
  e.AddChild("IP", BoolToText(c.IP));
  e.AddChild("IPLOCAL", BoolToText(c.IPLocal));
  e.AddChild("REG", BoolToText(c.Reg));
  e.AddChild("REGISTERED", BoolToText(c.Registered));
  e.AddChild("EQUAL", BoolToText(c.Equal));
  e.AddChildIfText("EQUALS", c.Equals);
  e.AddChild("URI", BoolToText(c.URI));
  e.AddChildIfText("FILTER", c.Filter);
  e.AddChildIfText("REPLACE", c.Replace);
  e.AddChild("REDIRECT", BoolToText(c.Redirect));
}

void WriteRule(TXMLObject& e, const TSIPRule& r) {
  e.AddChild("ACTIVE", BoolToText(r.Active));
  e.AddChildIfText("TITLE", r.Title);
  // Written even for a rule without conditions, as an empty element.
  TXMLObject* conditions = e.AddChild("CONDITIONS");
  for (const TSIPCondition& c : r.Conditions) WriteCondition(*conditions->AddChild("CONDITION"), c);
  TXMLObject* a = e.AddChild("ACTION");
  a->AddChild("ACTION", std::to_string(r.Action));
  a->AddChild("NEXT", BoolToText(r.Next));
  a->AddChild("USEGW", BoolToText(r.UseGW));
  a->AddChildIfText("GATEWAY", r.Gateway);
  a->AddChild("RESPOND", BoolToText(r.Respond));
  a->AddChildIfText("RESPONSE", r.Response);
  a->AddChild("USETARGET", BoolToText(r.UseTarget));
  a->AddChildIfText("TARGET", r.Target);
}

}  // namespace

// The rules are parsed whatever the outcome, and the return counts only the rules. An empty,
// missing or truncated file all return false, so `outcome` is the only way to tell them apart.
bool TSIPRulesObject::LoadFromFile(const std::string& path, TSIPRules& rules, TFetchResult* outcome) {
  std::string text;
  const TFetchResult result = ReadXMLConfigFile(path, "RULES", text);
  if (outcome) *outcome = result;
  return FromXML(text, rules);
}

bool TSIPRulesObject::FromXML(const std::string& text, TSIPRules& rules) {
  // Cleared first, so a text without a "RULES" root leaves `rules` empty.
  rules.clear();
  TXMLObject document;
  document.LoadFromString(text);
  if (const TXMLObject* root = document.FindChild("RULES")) {
    for (const auto& child : root->Children()) ReadRule(*child, rules.emplace_back());
  }
  return !rules.empty();
}

std::string TSIPRulesObject::ToXML(const TSIPRules& rules) {
  TXMLObject root;
  TXMLObject* list = root.AddChild("RULES");
  for (const TSIPRule& rule : rules) WriteRule(*list->AddChild("RULE"), rule);
  return root.SaveToString(true, false);
}

// Writes without any outcome check.
bool TSIPRulesObject::SaveToFile(const std::string& path, const TSIPRules& rules) {
  return SaveStringToFile(ToXML(rules), path);
}
