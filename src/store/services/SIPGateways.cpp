/*
 * Converts the gateway list between TSIPGateway values and the "GATEWAYS" XML text, and remembers
 * the file read last, its mark and how that load went. LoadFromFile skips the read when the mark
 * is unchanged; otherwise it reads through ReadXMLConfigFile and parses with ReadXML. ReadXML
 * clears the mark, so LoadFromFile sets it afterwards. SaveToFile writes ToXML's text once
 * SaveAllowed agrees, then stores the written file's mark, so reloading that path is skipped until
 * the file changes.
 */
#include "store/services/SIPGateways.h"

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/XMLUnit.h"
#include "store/accounts/DomainList.h"

namespace {

constexpr std::int32_t kDefaultExpire = 600;

std::int32_t SIPGatewaysNumber(const TXMLObject& item, std::string_view name) {
  return static_cast<std::int32_t>(StrToNum(item.GetChildText(name)));
}

// A missing child gives empty text, so its field becomes false, 0 or empty before the defaults
// below.
void ReadGateway(const TXMLObject& item, TSIPGatewayStruct& g) {
  g.Active = TextToBool(item.GetChildText("ACTIVE"));
  g.NoRegister = TextToBool(item.GetChildText("NOREGISTER"));
  g.Title = item.GetChildText("TITLE");
  g.Server = item.GetChildText("SERVER");
  g.Proxy = item.GetChildText("PROXY");
  g.User = item.GetChildText("USER");
  g.Pass = item.GetChildText("PASS");
  g.Contact = item.GetChildText("CONTACT");
  g.Expire = SIPGatewaysNumber(item, "EXPIRE");
  g.KeepURI = TextToBool(item.GetChildText("KEEPURI"));
  g.ReplaceFrom = TextToBool(item.GetChildText("REPLACEFROM"));
  g.ReplaceTo = TextToBool(item.GetChildText("REPLACETO"));
  g.MaxCalls = SIPGatewaysNumber(item, "MAXCALLS");
  g.Prefix = item.GetChildText("PREFIX");
  g.Replace = item.GetChildText("REPLACE");
  g.Restrict = TextToBool(item.GetChildText("RESTRICT"));
  g.RestrictedUsers = item.GetChildText("RESTRICTEDUSERS");
  g.TargetUsers = item.GetChildText("TARGETUSERS");
  // Goes into Settings.Registered; writing emits RuntimeRegistered instead, so this value is shown
  // but never written back.
  g.Registered = TextToBool(item.GetChildText("_REGISTERED"));
  // Example: user "alice", server "srv" and first domain "d" give "alice.srv@d".
  if (g.Contact.empty()) g.Contact = g.User + "." + g.Server + "@" + GetDomainName(0);
  // A missing or unreadable EXPIRE also reads as 0 and becomes 600.
  if (g.Expire == 0) g.Expire = kDefaultExpire;
}

// Flags and numbers are always written; empty texts are left out.
void WriteGateway(TXMLObject& item, const TSIPGateway& gateway) {
  const TSIPGatewayStruct& g = gateway.Settings;
  item.AddChild("ACTIVE", BoolToText(g.Active));
  item.AddChild("NOREGISTER", BoolToText(g.NoRegister));
  item.AddChildIfText("TITLE", g.Title);
  item.AddChildIfText("SERVER", g.Server);
  item.AddChildIfText("PROXY", g.Proxy);
  item.AddChildIfText("USER", g.User);
  item.AddChildIfText("PASS", g.Pass);
  item.AddChildIfText("CONTACT", g.Contact);
  item.AddChild("EXPIRE", std::to_string(g.Expire));
  item.AddChild("KEEPURI", BoolToText(g.KeepURI));
  item.AddChild("REPLACEFROM", BoolToText(g.ReplaceFrom));
  item.AddChild("REPLACETO", BoolToText(g.ReplaceTo));
  item.AddChild("MAXCALLS", std::to_string(g.MaxCalls));
  item.AddChildIfText("PREFIX", g.Prefix);
  item.AddChildIfText("REPLACE", g.Replace);
  item.AddChild("RESTRICT", BoolToText(g.Restrict));
  item.AddChildIfText("RESTRICTEDUSERS", g.RestrictedUsers);
  item.AddChildIfText("TARGETUSERS", g.TargetUsers);
  item.AddChild("_REGISTERED", BoolToText(gateway.RuntimeRegistered));
}

}  // namespace

// A skipped load and a file without gateways both return false; LastLoad changes only when the
// file is actually read.
bool TSIPGateways::LoadFromFile(const std::string& path) {
  // The mark is taken before the read, so a change during it is read next time.
  const TConfigFileMark mark = TConfigFileMark::Of(path);
  // Taken keeps a default mark from ever matching, so the first load always reads.
  if (mark_.Taken && mark == mark_) return false;
  std::string text;
  lastLoad_ = ReadXMLConfigFile(path, "GATEWAYS", text);
  // Parsing runs even after a Missing or Failed read, so the list is replaced, often by an empty
  // one.
  ReadXML(text);
  // Must follow ReadXML, which resets mark_.
  mark_ = mark;
  fileName_ = path;
  return !Gateways.empty();
}

bool TSIPGateways::ReadXML(const std::string& text) {
  // The gateways no longer come from the file remembered: its next load reads.
  mark_ = TConfigFileMark{};
  Gateways.clear();
  TXMLObject document;
  document.LoadFromString(text);
  if (const TXMLObject* root = document.FindChild("GATEWAYS")) {
    // Every child of "GATEWAYS" counts, whatever its element name.
    for (const auto& child : root->Children()) {
      TSIPGateway gateway;
      ReadGateway(*child, gateway.Settings);
      Gateways.push_back(std::move(gateway));
    }
  }
  return !Gateways.empty();
}

std::string TSIPGateways::ToXML() const {
  TXMLObject root;
  TXMLObject* list = root.AddChild("GATEWAYS");
  for (const TSIPGateway& gateway : Gateways) WriteGateway(*list->AddChild("GATEWAY"), gateway);
  return root.SaveToString(true, false);
}

// An empty path with no file read yet is refused. Example: after a failed load of A, a save to "B"
// is allowed, but one to "" or "A" is not.
bool TSIPGateways::SaveAllowed(const std::string& path) const {
  const std::string& target = path.empty() ? fileName_ : path;
  return !target.empty() && !(lastLoad_ == TFetchResult::Failed && target == fileName_);
}

bool TSIPGateways::SaveToFile(const std::string& path) {
  const std::string target = path.empty() ? fileName_ : path;
  if (!SaveAllowed(target)) return false;
  const bool written = SavePrivateStringToFile(ToXML(), target);
  // The mark is taken even when the write failed, and fileName_ stays the file read last.
  mark_ = TConfigFileMark::Of(target);
  return written;
}
