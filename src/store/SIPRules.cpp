/*
 * Converts SIP routing rules between a TSIPRules list and XML rooted at RULES, where each rule
 * carries a CONDITIONS list and one ACTION element. Small readers turn child texts into flags, low
 * bytes and strings cut to a capacity. The writers emit the same element names but leave out empty
 * texts. LoadFromFile reads through ReadXMLConfigFile and then parses. SaveToFile serialises with
 * ToXML and writes the string out.
 */
#include "store/SIPRules.h"

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/XMLUnit.h"
#include "store/ServiceConfigFile.h"

namespace {

bool Flag(const TXMLObject& e, std::string_view name) { return TextToBool(e.GetChildText(name)); }

std::uint8_t ByteNumber(const TXMLObject& e, std::string_view name) {
  // Only the low 8 bits are kept, so a stored 258 becomes 2.
  return static_cast<std::uint8_t>(StrToNum(e.GetChildText(name)) & 0xFF);
}

std::string Text(const TXMLObject& e, std::string_view name, std::size_t capacity) {
  std::string text = e.GetChildText(name);
  // The cut lands on a UTF-8 character boundary, so a multibyte character is never split at the
  // capacity.
  text.resize(Utf8CutLength(text, capacity));
  return text;
}

void ReadCondition(const TXMLObject& e, TSIPCondition& c) {
  c.All = Flag(e, "ALL");
  c.Comment = Text(e, "COMMENT", kSIPShortText);
  c.Or = Flag(e, "OR");
  c.Location = Flag(e, "LOCATION");
  c.Source = ByteNumber(e, "SOURCE");
  c.Domain = Flag(e, "DOMAIN");
  c.DomainLocal = Flag(e, "DOMAINLOCAL");
  c.IP = Flag(e, "IP");
  c.IPLocal = Flag(e, "IPLOCAL");
  c.Reg = Flag(e, "REG");
  c.Registered = Flag(e, "REGISTERED");
  c.Equal = Flag(e, "EQUAL");
  c.Equals = Text(e, "EQUALS", kSIPText);
  c.URI = Flag(e, "URI");
  c.Filter = Text(e, "FILTER", kSIPText);
  c.Replace = Text(e, "REPLACE", kSIPShortText);
  c.Redirect = Flag(e, "REDIRECT");
}

void ReadRule(const TXMLObject& e, TSIPRule& r) {
  r.Active = Flag(e, "ACTIVE");
  r.Title = Text(e, "TITLE", kSIPShortText);
  // Each child of CONDITIONS is read as a condition whatever its element name. Without CONDITIONS
  // the freshly added rule keeps an empty list.
  if (const TXMLObject* conditions = e.FindChild("CONDITIONS")) {
    for (const auto& child : conditions->Children()) ReadCondition(*child, r.Conditions.emplace_back());
  }
  // Without an ACTION element the action fields keep the defaults of the newly added rule. Inside
  // it, the action number sits in a nested element also named ACTION.
  if (const TXMLObject* a = e.FindChild("ACTION")) {
    r.Action = ByteNumber(*a, "ACTION");
    r.Next = Flag(*a, "NEXT");
    r.UseGW = Flag(*a, "USEGW");
    r.Gateway = Text(*a, "GATEWAY", kSIPText);
    r.Respond = Flag(*a, "RESPOND");
    r.Response = Text(*a, "RESPONSE", kSIPText);
    r.UseTarget = Flag(*a, "USETARGET");
    r.Target = Text(*a, "TARGET", kSIPText);
  }
}

void WriteCondition(TXMLObject& e, const TSIPCondition& c) {
  // Texts go through AddChildIfText, so empty ones are left out. Flags and numbers are always
  // written.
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
  TXMLObject* conditions = e.AddChild("CONDITIONS");
  // Each condition is written as CONDITION under CONDITIONS, which is the element the reader
  // walks.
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

bool TSIPRulesObject::LoadFromFile(const std::string& path, TSIPRules& rules, TFetchResult* outcome) {
  std::string text;
  const TFetchResult result = ReadXMLConfigFile(path, "RULES", text);
  // The outcome is reported even when parsing then finds nothing. The return value reflects only
  // whether any rule was read.
  if (outcome) *outcome = result;
  return FromXML(text, rules);
}

bool TSIPRulesObject::FromXML(const std::string& text, TSIPRules& rules) {
  // Cleared first, so a failed parse leaves no earlier rules behind. False covers both text with
  // no RULES element and a RULES element with no children.
  rules.clear();
  TXMLObject document;
  document.LoadFromString(text);
  if (const TXMLObject* root = document.FindChild("RULES")) {
    // Each child of RULES becomes a rule in document order, whatever its element name.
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

bool TSIPRulesObject::SaveToFile(const std::string& path, const TSIPRules& rules) {
  // The result is only that of SaveStringToFile; ToXML itself reports no failure.
  return SaveStringToFile(ToXML(rules), path);
}
