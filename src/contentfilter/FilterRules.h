#pragma once
// The rule language of the black and white lists ("filter.dat" of the
// config folder, of each domain folder and of each mailbox folder, or a
// shared numbered "antispam\NNNNN.dat"), the chain that runs them on a
// message, and the tables the rule editors map their lists with. The folder
// rules ("rules.dat") use the same line format behind a folder name and
// ";", through ParseRuleAction, MatchRule and PrescanRuleFile.
//
// A line (at most kRuleLineLength bytes are read; StripComments removes
// "#", "// " and "/* */" comments, so a "#" flag is written "##"; then it is
// trimmed; empty lines are skipped) is one of:
//   "0".."4"                 a section line: the class of the lines after it
//   [class ":"] condition    a rule of that class (else the current class)
//   [class "(" options ")" c] the same, with options, and one character c
//                            after the ")" that is passed over
// The condition is prefixed when one of ! # $ % & = ^ { } ~ stands among its
// first four characters, else simple. A prefix (ParseRuleCondition) reads at
// most five characters: field letters (kRuleFields; a later one wins), "!"
// (negate), "$" case-sensitive, "#" strip HTML, "%" whole words, and an
// operator character (kRuleOperators) that ends it. When none of the five
// is an operator character, a sixth one that is takes its place (the rule
// editor writes six-character prefixes when every option is ticked);
// otherwise the operator is "contains one of" and five characters go. The
// rest, trimmed, is the value. A prefixed condition holding "{(0)=" is
// compound: sub-conditions separated by "{(0)=" and two characters, the
// first of which links the next one ("&" AND, anything else OR); their
// TRUE/FALSE words are compiled with the expression language (AND binding
// tighter), and a text that does not compile keeps the last sub-condition's
// result.
//
// A simple condition is tested against the subject address (the sender,
// bare and lower case): an IP pattern against the client address, a group
// reference ("[Name]") by groups.dat, an address pattern ("*", "?"; a
// leading "@" dropped) against the address, a pattern without "@" against
// its domain.
//
// Classes (global level / per recipient at the domain and account levels):
//   0 reject (result 0) / Status DoNotDeliver with several recipients, else
//     the message is rejected
//   1 white: IsSpam 0, SpamChecked / Status NotSpam
//   2 delete: the delete flag / Status DoNotDeliver
//   3 black: IsSpam, SpamFlags bit 128, SpamClass 1 when 0 / Status Spam
//   4 accept, nothing else / Status None
// The first matching rule decides unless its options say go on (C, S).
// Options: B nothing; C go on; I later F items send instant messages; M the
// text later F items send (URL-decoded, expanded); F forward a copy to the
// expanded address list; R the result is 1 when the expanded value reads 1,
// else 0; S result 1, go on, no more items. Every expansion a rule file
// causes, of its option values and of its condition values, runs without
// files and commands (noIncludes): rule lines are data, not templates.
//
// Failures: a missing or unreadable file accepts; a condition that cannot be
// evaluated does not match and later lines still apply; an empty condition
// never matches. Nothing throws. A call keeps its state to itself (the
// current class, whether the prescan ran, the content-scan record); the
// connection belongs to the calling thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contentfilter/ContentScan.h"

struct TSMTPConnection;

inline constexpr std::size_t kRuleLineLength = 255;
inline constexpr std::string_view kCompoundSeparator = "{(0)=";

// Action classes.
enum TRuleClass : std::uint8_t {
  rcReject = 0,
  rcWhite = 1,
  rcDelete = 2,
  rcBlack = 3,
  rcAccept = 4,
};

// Recipient index of ApplyRuleFile: -1 the global level; an index with the
// top bit set the domain level of that recipient; a plain index the account
// level of that recipient.
inline constexpr std::int32_t kRuleLevelGlobal = -1;
inline constexpr std::int32_t DomainRuleLevel(std::int32_t recipient) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(recipient) | 0x80000000u);
}

// What ParseRuleAction found.
enum TRuleLineKind : std::uint8_t {
  rlSection = 0,   // a section line
  rlSimple = 1,    // a rule with a simple condition
  rlPrefixed = 2,  // a rule with a prefixed (or compound) condition
};

// The chain: the global file (only while the black and white lists are
// switched on; bypass "gabypass.dat"), then for each local recipient its
// domain's file (once per run of recipients of one domain; "dabypass.dat")
// and, for an account whose BWListMode (its anti-spam index) is not 0, its
// mailbox's "filter.dat" or else "antispam\" + the index in five digits +
// ".dat" ("uabypass.dat"). A result 0 ends the chain. When every recipient
// ends with the same non-zero Status: DoNotDeliver sets the delete flag,
// Spam IsSpam, NotSpam SpamChecked. deleteFlag is cleared first. 0 means the
// message is rejected.
std::uint8_t ApplyBlackWhiteFilters(TSMTPConnection& connection, std::uint8_t& deleteFlag);

// One rule file on the message: 1 accepted, 0 rejected. deleteFlag is set by
// a global class-2 rule and never cleared here except by the bypass list:
// when the result is 0 or the delete flag is set and bypassFile is named,
// a message it lists (CheckBypassList) is accepted and its delete flag
// cleared.
std::uint8_t ApplyRuleFile(TSMTPConnection& connection, const std::string& fileName, std::uint8_t& deleteFlag,
                           const std::string& bypassFile, std::int32_t recipientIndex);

// A file line as the rule readers see it: cut to kRuleLineLength bytes (on a
// UTF-8 character boundary), comments removed, trimmed.
std::string PrepareRuleLine(std::string_view raw);

// Reads the class of a prepared, non-empty line and leaves its condition in
// line. A section line sets currentClass; ruleClass is the class of the
// line. options: the text between the brackets, empty without them.
std::uint8_t ParseRuleAction(std::string& line, std::uint8_t& ruleClass, std::uint8_t& currentClass,
                             std::string& options);

// Reads and removes the prefix of a prefixed condition; line keeps the
// value. field and op are codes of ContentFilterUnit.h (op already in its
// negated form when negated), flags kCondition... bits.
void ParseRuleCondition(std::string& line, std::uint8_t& field, std::uint8_t& op, bool& negated,
                        std::uint8_t& flags);

// Fields 6, 8, 11 and 12: their conditions read the message file, and the
// first of them in a file runs the prescan.
bool RuleFieldNeedsMessage(std::uint8_t field);

// The state of one file's evaluation on one message.
struct TRuleEvaluation {
  std::string FileName;         // the file the prescan reads
  // The file's lines as the reader prepared them, when the caller has read
  // them already (not owned); else the prescan reads FileName.
  const std::vector<std::string>* Lines = nullptr;
  bool FolderPrefix = false;    // its lines begin with a folder name and ";"
  bool Prescanned = false;
  std::string SubjectAddress;   // the sender, bare and lower case
  std::string RemoteIP;         // the client address; empty when none
  TContentFilterRecord Scan;    // NoIncludes set
};
// A fresh state for the file and message.
void BeginRuleEvaluation(TRuleEvaluation& evaluation, const TSMTPConnection& connection,
                         const std::string& fileName, bool folderPrefix);

// Collects the content conditions of the file (every prefixed line and
// every sub-condition of a compound one, fields 6, 8, 11, 12) as search
// keys and runs the content scan once when any was collected. With
// folderPrefix everything up to the first ";" of a line is dropped first.
void PrescanRuleFile(TSMTPConnection& connection, const std::string& fileName, TContentFilterRecord& state,
                     bool folderPrefix);

// 1 when the condition holds. kind: rlSimple or rlPrefixed (as
// ParseRuleAction answered).
std::uint8_t MatchRule(TSMTPConnection& connection, std::uint8_t kind, const std::string& condition,
                       TRuleEvaluation& evaluation);
std::uint8_t EvaluateSimpleRule(const std::string& rule, const std::string& subjectAddress,
                                const std::string& remoteIP);
std::uint8_t EvaluateRuleCondition(TSMTPConnection& connection, std::string condition, TRuleEvaluation& evaluation);
std::uint8_t EvaluateCompoundRule(TSMTPConnection& connection, const std::string& condition,
                                  TRuleEvaluation& evaluation);

// ---- the editors' tables ----------------------------------------------------

struct TRuleItem {
  const char* Caption;
  const char* Prefix;    // the field letter; "" for the specified header
  int Field;             // -1 for the rows without a field
  bool FunctionInput;    // the Function list applies
  bool StringInput;      // the String box applies
};
inline constexpr int kRuleItemCount = 15;
inline constexpr int kRuleItemSimple = 13;   // "IP / Sender / Recipient"
inline constexpr int kRuleItemSection = 14;  // "Default for following filters"
extern const TRuleItem kRuleItems[kRuleItemCount];

struct TRuleFunction {
  const char* Caption;
  char Operator;
};
inline constexpr int kRuleFunctionCount = 6;
extern const TRuleFunction kRuleFunctions[kRuleFunctionCount];

// The Item row of a field code (0 for codes without a row).
int RuleFieldToItem(int field);
// The list caption of a field code; empty for codes without one.
std::string RuleFieldCaption(int field);
// The Function row of an operator code (0 for codes of no other row).
int RuleMatchToFunction(int op);
// The list caption of an operator code; empty above 13.
std::string RuleMatchCaption(int op);
// The prefix letter of an Item row and the operator character of a
// Function row; empty outside the tables.
std::string ItemToRulePrefix(int item);
std::string FunctionToRulePrefix(int function);
// Whether an Item row takes a function and a string.
void RuleItemInputs(int item, bool& functionInput, bool& stringInput);
