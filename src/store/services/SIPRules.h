#pragma once
// The SIP service's call rules: an ordered list of rules, each with
// conditions on the call and an action, kept in the XML file "siprules.dat"
// of the config folder, which the SIP service evaluates.
//
// File: root "RULES"; per rule a "RULE" with ACTIVE and TITLE, then a
// "CONDITIONS" element (always written, empty without conditions) holding
// one "CONDITION" per condition (COMMENT, ALL, OR, LOCATION, SOURCE, DOMAIN,
// DOMAINLOCAL, IP, IPLOCAL, REG, REGISTERED, EQUAL, EQUALS, URI, FILTER,
// REPLACE, REDIRECT), then an "ACTION" element (ACTION, NEXT, USEGW,
// GATEWAY, RESPOND, RESPONSE, USETARGET, TARGET). A CR LF after every
// element, no XML declaration; flags "0" or "1", SOURCE and ACTION decimal,
// empty texts left out. Reading takes every child of "RULES" as a rule and
// every child of "CONDITIONS" as a condition whatever their names, finds
// fields by exact element name, reads flags as true for "1" or "true" in any
// case, SOURCE and ACTION leniently as a number held in a byte, and cuts
// texts to their field (127 or 255 bytes, on a UTF-8 character boundary).
// A rule without "ACTION" keeps a zeroed action.
//
// The file holds no secrets. Loads report Ok, Missing or Failed
// (ServiceConfigFile.h); the page that loaded refuses to store after a
// failed load. Used on the user-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "store/remote/RemoteFiles.h"

inline constexpr std::size_t kSIPShortText = 127;
inline constexpr std::size_t kSIPText = 255;

struct TSIPCondition {
  bool All = false;
  std::string Comment;  // string[127]
  bool Or = false;      // joined to the previous condition with OR (false: AND)
  bool Location = false;
  std::uint8_t Source = 0;  // 0 From, 1 To, 2 Contact, 3 URI
  bool Domain = false;
  bool DomainLocal = false;
  bool IP = false;
  bool IPLocal = false;
  bool Reg = false;
  bool Registered = false;
  bool Equal = false;
  std::string Equals;  // string[255]
  bool URI = false;
  std::string Filter;   // string[255]
  std::string Replace;  // string[127]
  bool Redirect = false;
};

struct TSIPRule {
  bool Active = false;
  std::string Title;  // string[127]
  std::vector<TSIPCondition> Conditions;
  std::uint8_t Action = 0;  // 0 accept, 1 reject, 2 drop
  bool Next = false;
  bool UseGW = false;
  std::string Gateway;  // string[255]: a gateway title
  bool Respond = false;
  std::string Response;  // string[255]
  bool UseTarget = false;
  std::string Target;  // string[255]
};

using TSIPRules = std::vector<TSIPRule>;

class TSIPRulesObject {
 public:
  TSIPRulesObject() = delete;
  // Empties `rules` and fills them from the file; true when at least one
  // rule was read. `outcome`, when given, receives how the load went.
  static bool LoadFromFile(const std::string& path, TSIPRules& rules, TFetchResult* outcome = nullptr);
  // Empties `rules` and fills them from an XML text (a server file fetched
  // over the remote session); true when at least one rule was read.
  static bool FromXML(const std::string& text, TSIPRules& rules);
  // Replaces the file with the rules; true when written.
  static bool SaveToFile(const std::string& path, const TSIPRules& rules);
  // The XML text SaveToFile writes.
  static std::string ToXML(const TSIPRules& rules);
};
