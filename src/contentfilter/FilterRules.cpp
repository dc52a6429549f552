/*
 * Reads black and white list rule files line by line, sorts each line with ParseRuleAction, tests
 * its condition through MatchRule (simple address or IP patterns, prefixed content conditions, or
 * compound ones joined by the expression compiler) and applies the first matching rule's class and
 * options to the connection. ApplyBlackWhiteFilters chains the global file, each local recipient's
 * domain file and its account file through ApplyRuleFile, stops at the first rejection, and turns
 * recipient statuses that all agree into message-wide flags. Content conditions need the message
 * scanned: the first such condition in a file starts a prescan that gathers search keys from every
 * line into the evaluation's TContentFilterRecord. The remaining functions map field and operator
 * codes to the rule editors' rows, captions and prefix characters.
 */
#include "contentfilter/FilterRules.h"

#include <cctype>
#include <filesystem>

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/FilterConditions.h"
#include "contentfilter/expression/prExpr.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeWeb.h"
#include "message/BypassLists.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Bit set in SpamFlags when a global class-3 (black) rule matches.
constexpr std::uint16_t kSpamFlagBlackWhite = 128;

// Field letters of a prefix and the field codes they stand for.
int FieldOfLetter(char c) {
  // Letters not listed give -1, so ParseRuleCondition treats them as neither field nor flag, and
  // they are dropped with the rest of the prefix.
  switch (c) {
    case 'Y': return cfHeaderBlock;
    case 'I': return cfRemoteIP;
    case 'R': return cfRecipients;
    case 'S': return cfSender;
    case 'A': return cfAttachmentName;
    case 'B': return cfBody;
    case 'H': return cfCustomHeader;
    case 'P': return cfRemoteHostName;
    case 'T': return cfSmtpAuth;
    case 'M': return cfIsSpam;
    case '*': return cfAlways;
    case 'G': return cfSizeAtLeast;
    case 'L': return cfSizeAtMost;
    default: return -1;
  }
}

// The operator code of an operator character and its negated form; -1 for
// other characters.
int OperatorOf(char c, bool negated) {
  // '&' is both an operator here and a prefix sign in IsPrefixSign; in ParseRuleCondition it
  // always ends the prefix as the group operator.
  switch (c) {
    case '~': return negated ? coIsNoneOf : coIsOneOf;
    case '&': return negated ? coNotInGroup : coInGroup;
    case '^': return negated ? coNotRegex : coRegex;
    case '{': return negated ? coNotStartsWith : coStartsWith;
    case '}': return negated ? coNotEndsWith : coEndsWith;
    case '=': return negated ? coIsNot : coIs;
    default: return -1;
  }
}

// Flag, negation and operator characters; a field letter alone does not make a condition prefixed,
// so "B" followed by a value with none of these is a simple rule.
bool IsPrefixSign(char c) {
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '=': case '^': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// Only the first four characters are looked at: "BS$~x" has '$' at index 2 and is prefixed, while
// "BSAP~x" has its first sign at index 4 and stays simple.
bool IsPrefixed(std::string_view condition) {
  for (std::size_t i = 0; i < condition.size() && i < 4; ++i)
    if (IsPrefixSign(condition[i])) return true;
  return false;
}

// Classes 0 to 4 only; a leading 5 to 9 is not a class, and the line stays whole as a condition.
bool IsClassDigit(char c) { return c >= '0' && c <= '4'; }

// False for an empty native path and for anything that is not a regular file; the error_code
// overload keeps filesystem errors from throwing.
bool FileExists(const std::string& serverPath) {
  const std::string native = NativePath(serverPath);
  std::error_code error;
  return !native.empty() && std::filesystem::is_regular_file(native, error);
}

// The prepared, non-empty lines of a file; opened is false when it could
// not be read.
std::vector<std::string> ReadRuleLines(const std::string& fileName, bool folderPrefix, bool& opened) {
  std::vector<std::string> lines;
  // A missing file reports opened false with no lines, and ApplyRuleFile treats that as accept.
  opened = FileExists(fileName);
  if (!opened) return lines;
  bool ioError = false;
  const std::string text = LoadFileToString(fileName, false, &ioError);
  // A read failure after the existence check is reported the same way as a missing file.
  if (ioError) {
    opened = false;
    return lines;
  }
  for (const std::string& raw : SplitLines(text)) {
    std::string line = PrepareRuleLine(raw);
    // With folderPrefix everything up to and including the first ';' is dropped, so "Inbox;
    // S~spam" becomes "S~spam"; a line without ';' becomes empty and is skipped.
    if (folderPrefix) {
      const std::size_t semicolon = line.find(';');
      line = semicolon == std::string::npos ? std::string() : Trim(std::string_view(line).substr(semicolon + 1));
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// The sub-conditions of a compound condition with the link that joins each
// to the one before it ("&" AND, else OR; none on the first).
struct TSubCondition {
  std::string Text;
  // The character that followed the separator before this part; 0 for the first part.
  char Link = 0;
};
std::vector<TSubCondition> SplitCompound(const std::string& condition) {
  std::vector<TSubCondition> parts;
  // Appending the separator puts one after every part, the last included, so a single find loop
  // cuts them all: "S~a{(0)=&xB~b" gives "S~a" (link 0) and "B~b" (link '&').
  const std::string text = condition + std::string(kCompoundSeparator);
  std::size_t start = 0;
  char link = 0;
  while (start < text.size()) {
    // The appended separator ends the last part; a line that ends inside
    // its own last separator ends there, without a part made of the
    // appended one.
    const std::size_t separator = text.find(kCompoundSeparator, start);
    if (separator == std::string::npos) break;
    parts.push_back({text.substr(start, separator - start), link});
    const std::size_t after = separator + kCompoundSeparator.size();
    if (after >= text.size()) break;
    link = text[after];
    // Both the link character and the one after it are skipped; the second character is never
    // read.
    start = after + 2;
  }
  return parts;
}

// Only prefixed rules add keys; section lines and simple rules return early, and the class values
// are read only to find the condition.
void CollectRuleKeys(const std::string& line, TContentFilterRecord& state) {
  std::string condition = line;
  std::uint8_t ruleClass = 0, currentClass = 0;
  std::string options;
  if (ParseRuleAction(condition, ruleClass, currentClass, options) != rlPrefixed) return;
  for (const TSubCondition& sub : SplitCompound(condition)) {
    std::string value = sub.Text;
    std::uint8_t field = 0, op = 0, flags = 0;
    bool negated = false;
    ParseRuleCondition(value, field, op, negated, flags);
    // Envelope conditions such as sender, IP or size need no message scan and add no key.
    if (!RuleFieldNeedsMessage(field)) continue;
    const std::string key = MakeSearchKey(field, op, value, flags);
    // An empty key from MakeSearchKey adds nothing and sets no scan flag.
    if (key.empty()) continue;
    // Keys are joined in file order; ScanAttachmentNames and ScanBody tell the scan which parts of
    // the message to read.
    state.SearchKeys += key;
    if (field == cfAttachmentName) state.ScanAttachmentNames = 1;
    if (field == cfBody) state.ScanBody = 1;
  }
}

void PrescanLines(TSMTPConnection& connection, const std::vector<std::string>& lines, TContentFilterRecord& state) {
  // KeysReady is set even when no key is found; the content scan runs here only when at least one
  // key was collected.
  state.KeysReady = 1;
  for (const std::string& line : lines) CollectRuleKeys(line, state);
  if (!state.SearchKeys.empty()) EnsureContentScan(connection, state);
}

// The bare addresses of the record's recipient list, in order.
std::vector<std::string> RecipientAddresses(const TSMTPConnection& connection) {
  // Recipients is a ';'-separated list; blank items are skipped, so indexes count only non-blank
  // entries. ApplyRecipientEffect and ApplyBlackWhiteFilters both build the list this way, so
  // their indexes agree.
  std::vector<std::string> addresses;
  const std::string& list = connection.Recipients;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = Trim(std::string_view(list).substr(start, end - start));
    if (!item.empty()) addresses.push_back(ExtractAddress(item, true));
    start = end + 1;
  }
  return addresses;
}

// Lower-cased so that domains compare without regard to case in ApplyRecipientEffect and
// ApplyBlackWhiteFilters.
std::string DomainOf(const std::string& address) {
  std::string alias, domain;
  SplitAddress(address, alias, domain);
  return LowerCase(domain);
}

// The message file an F item sends after an M item: the text in SMTP data
// form with a Date header unless it has one.
std::string MessageFromText(const std::string& text) {
  std::string body = Trim(text);
  std::string out;
  // The Date check is a plain substring search anywhere in the trimmed text, body included.
  if (body.find("Date: ") == std::string::npos) out = "Date: " + RfcDateNow() + "\r\n";
  // Every line that starts with "." gets a second one, the first line too:
  // the message is in SMTP data form, where a single leading dot is lost.
  for (const std::string& line : SplitLines(body)) {
    if (!line.empty() && line.front() == '.') out += '.';
    out += line;
    out += "\r\n";
  }
  // The lone "." line ends the data, as SMTP requires.
  out += ".\r\n";
  return out;
}

struct TOptionOutcome {
  // Whether ApplyRuleFile goes on to later lines after this match.
  bool GoOn = false;
};

// Runs the options of a matching rule in order.
TOptionOutcome RunRuleOptions(TSMTPConnection& connection, const std::string& options, std::uint8_t& result) {
  TOptionOutcome outcome;
  bool instant = false;
  std::string messageText;
  bool haveMessageText = false;
  std::size_t start = 0;
  // Uses <= so a last item with no comma after it is still read; start then moves past the end and
  // the loop stops.
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string item = Trim(std::string_view(options).substr(start, end - start));
    start = end + 1;
    // An empty item, from ",," or a trailing comma, ends the option list; items after it are not
    // run.
    if (item.empty()) break;
    const std::string value = item.size() > 2 ? item.substr(2) : std::string();
    switch (std::toupper(static_cast<unsigned char>(item[0]))) {
      case 'C': outcome.GoOn = true; break;
      case 'I': instant = true; break;
      case 'M':
        haveMessageText = true;
        messageText.clear();
        // Without a message file the M text stays empty, but haveMessageText is still set, so
        // later F items send the composed text in place of the message.
        if (!connection.MessageFile.empty())
          messageText = ExpandSystemVariables(connection, UrlDecode(value), true);
        break;
      case 'F': {
        const std::string targets = ExpandSystemVariables(connection, value, true);
        // Delivery gets a separate record that carries only the nesting depth, message file,
        // sender and message id of the original.
        TSMTPConnection copy;
        copy.Nesting = connection.Nesting;
        copy.MessageFile = connection.MessageFile.str();
        copy.Sender = connection.Sender.str();
        copy.MessageId = connection.MessageId.str();
        std::string tempFile;
        if (haveMessageText) {
          // With M text, a temporary file stands in for the message; if it cannot be named or
          // written, this F item is skipped.
          tempFile = UniqueFileName(ServerSettings().TempPath(), ".tmp");
          if (tempFile.empty() || !SaveStringToFile(MessageFromText(messageText), tempFile)) break;
          copy.MessageFile = tempFile;
        }
        if (instant) {
          const auto forward = MessageEngineServices().ForwardAsInstantMessage;
          if (forward) forward(copy, targets, {}, false);
        } else {
          DeliverMessageTo(copy, targets, false);
        }
        // The temporary file is removed once delivery returns, then the copy is reset.
        if (!tempFile.empty()) std::filesystem::remove(NativePath(tempFile));
        ResetSMTPConnection(copy, true);
        break;
      }
      case 'R': {
        std::int64_t number = 0;
        const std::string expanded = ExpandSystemVariables(connection, value, true);
        // R reads the expanded value as a whole number: "1" gives 1, while "0", "2" or text gives
        // 0.
        result = ParseWholeNumber(Trim(expanded), number) && number == 1 ? 1 : 0;
        break;
      }
      // S returns at once with result 1 and GoOn set; later items are not run.
      case 'S':
        result = 1;
        outcome.GoOn = true;
        return outcome;
      default: break;  // B and unknown letters do nothing
    }
  }
  return outcome;
}

void ApplyGlobalEffect(TSMTPConnection& connection, std::uint8_t ruleClass, std::uint8_t& result,
                       std::uint8_t& deleteFlag) {
  // Every class except reject accepts, delete and black included.
  result = ruleClass == rcReject ? 0 : 1;
  switch (ruleClass) {
    case rcWhite:
      connection.IsSpam = false;
      connection.SpamChecked = true;
      break;
    case rcDelete: deleteFlag = 1; break;
    case rcBlack:
      connection.IsSpam = true;
      connection.SpamFlags |= kSpamFlagBlackWhite;
      // SpamClass becomes 1 only while it is still 0, so a higher class set earlier is kept.
      if (connection.SpamClass == 0) connection.SpamClass = 1;
      break;
    default: break;
  }
}

void ApplyRecipientEffect(TSMTPConnection& connection, std::uint8_t ruleClass, std::uint8_t& result,
                          std::int32_t recipientIndex) {
  // The top bit (set by DomainRuleLevel) marks the domain level, and the low 31 bits hold the
  // recipient index: DomainRuleLevel(2) has bit 31 set and index 2.
  const bool domainLevel = (static_cast<std::uint32_t>(recipientIndex) & 0x80000000u) != 0;
  const int index = static_cast<int>(static_cast<std::uint32_t>(recipientIndex) & 0x7FFFFFFFu);
  const std::vector<std::string> recipients = RecipientAddresses(connection);
  TRecipientStatus status = TRecipientStatus::None;
  // At recipient level, a match rejects the whole message only through class 0 with at most one
  // recipient; otherwise it only marks recipients.
  result = 1;
  switch (ruleClass) {
    case rcReject:
      // With two or more recipients a reject drops just the matched ones; with one, the message is
      // rejected and the status stays None.
      if (recipients.size() > 1) {
        status = TRecipientStatus::DoNotDeliver;
      } else {
        result = 0;
      }
      break;
    case rcWhite: status = TRecipientStatus::NotSpam; break;
    case rcDelete: status = TRecipientStatus::DoNotDeliver; break;
    case rcBlack: status = TRecipientStatus::Spam; break;
    default: break;
  }
  // Account level marks the single recipient; domain level marks every recipient that shares its
  // domain.
  if (!domainLevel) {
    SetRecipientAttribute(connection, index, status);
    return;
  }
  // An index past the list leaves every recipient unmarked.
  if (static_cast<std::size_t>(index) >= recipients.size()) return;
  const std::string domain = DomainOf(recipients[static_cast<std::size_t>(index)]);
  for (std::size_t i = 0; i < recipients.size(); ++i)
    if (DomainOf(recipients[i]) == domain) SetRecipientAttribute(connection, static_cast<int>(i), status);
}

// A domain name that can stand as one folder name.
bool IsPlainName(const std::string& name) {
  // Turns away ".", "..", slashes, colons and NUL before the name is joined into a folder path.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The rule file of an account: its mailbox's filter.dat, else the shared
// numbered file; empty when it has neither.
std::string AccountRuleFile(const TAccountRecord& account, const std::string& domain) {
  // The first ';'-separated alias names the folder when the account has no mailbox folder of its
  // own.
  const std::string alias = Trim(GetToken(account.Aliases(), 0, ';'));
  std::string folder;
  // A user with a MailboxFolder uses it; otherwise domain\alias goes through MailboxPath, but only
  // when both are plain names.
  if (account.IsUser() && !account.MailboxFolder().empty()) {
    MailboxPath(account.MailboxFolder(), false, "", folder);
  } else if (IsPlainName(domain) && IsPlainName(alias)) {
    MailboxPath(domain + "\\" + alias + "\\", false, "", folder);
  }
  if (!folder.empty() && FileExists(folder + "filter.dat")) return folder + "filter.dat";
  // BWListMode is padded to five digits: mode 7 gives "antispam\00007.dat"; numbers of five or
  // more digits stay as they are.
  std::string number = std::to_string(account.BWListMode());
  if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
  const std::string shared = ConfigFolder() + "antispam\\" + number + ".dat";
  return FileExists(shared) ? shared : std::string();
}

}  // namespace

std::string PrepareRuleLine(std::string_view raw) {
  // The cut comes before comment stripping, so text past kRuleLineLength bytes is gone before
  // comments are looked for.
  const std::string cut(raw.substr(0, Utf8CutLength(raw, kRuleLineLength)));
  return Trim(StripComments(cut));
}

std::uint8_t ParseRuleAction(std::string& line, std::uint8_t& ruleClass, std::uint8_t& currentClass,
                             std::string& options) {
  options.clear();
  // A lone digit from 0 to 4 is a section line: it sets both classes and leaves no condition.
  if (line.size() == 1 && IsClassDigit(line[0])) {
    currentClass = static_cast<std::uint8_t>(line[0] - '0');
    ruleClass = currentClass;
    line.clear();
    return rlSection;
  }
  // Other lines take the class of the current section by default.
  ruleClass = currentClass;
  // Needs more than two characters, so "1:" alone is not a class prefix and stays in the line as a
  // simple condition.
  if (line.size() > 2 && IsClassDigit(line[0]) && (line[1] == ':' || line[1] == '(')) {
    ruleClass = static_cast<std::uint8_t>(line[0] - '0');
    if (line[1] == ':') {
      line = Trim(std::string_view(line).substr(2));
    } else {
      const std::size_t close = line.find(')', 2);
      if (close == std::string::npos) {
        // Options without their end: the whole rest is options and the
        // rule has no condition, so it never matches.
        options = line.substr(2);
        line.clear();
      } else {
        options = line.substr(2, close - 2);
        // The character right after ')' is skipped unread: "3(C) S~x" gives class 3, options "C"
        // and condition "S~x".
        line = close + 2 < line.size() ? Trim(std::string_view(line).substr(close + 2)) : std::string();
      }
    }
  }
  // The line is sorted only after the class prefix is removed, so the condition alone decides.
  return IsPrefixed(line) ? rlPrefixed : rlSimple;
}

void ParseRuleCondition(std::string& line, std::uint8_t& field, std::uint8_t& op, bool& negated,
                        std::uint8_t& flags) {
  // Without a field letter, the field is the custom header.
  field = cfCustomHeader;
  negated = false;
  flags = 0;
  int opChar = -1;
  // By default five characters are dropped, even when no operator is found.
  std::size_t removed = std::min<std::size_t>(5, line.size());
  for (std::size_t i = 0; i < 5 && i < line.size(); ++i) {
    const char c = line[i];
    // Field letters, flags and '!' may come in any order; a later field letter replaces an earlier
    // one.
    if (const int f = FieldOfLetter(c); f >= 0) {
      field = static_cast<std::uint8_t>(f);
    } else if (c == '!') {
      negated = true;
    } else if (c == '$') {
      flags |= kConditionCaseSensitive;
    } else if (c == '#') {
      flags |= kConditionStripHTML;
    } else if (c == '%') {
      flags |= kConditionWholeWord;
    } else if (OperatorOf(c, false) >= 0) {
      opChar = static_cast<unsigned char>(c);
      removed = i + 1;
      break;
    }
  }
  // Six-character prefixes (a field letter, "$", "%", "#", "!" and the
  // operator) are what the rule editor writes with every option ticked.
  if (opChar < 0 && line.size() > 5 && OperatorOf(line[5], false) >= 0) {
    opChar = static_cast<unsigned char>(line[5]);
    removed = 6;
  }
  // With no operator, the default is contains-one-of, or its negated form after '!'.
  op = static_cast<std::uint8_t>(opChar < 0 ? (negated ? coIsNoneOf : coIsOneOf)
                                            : OperatorOf(static_cast<char>(opChar), negated));
  line = Trim(std::string_view(line).substr(removed));
}

bool RuleFieldNeedsMessage(std::uint8_t field) {
  // These fields read message content, unlike envelope fields such as sender, IP or size.
  return field == cfBody || field == cfAttachmentName || field == cfCustomHeader || field == cfHeaderBlock;
}

void BeginRuleEvaluation(TRuleEvaluation& evaluation, const TSMTPConnection& connection,
                         const std::string& fileName, bool folderPrefix) {
  evaluation.FileName = fileName;
  evaluation.FolderPrefix = folderPrefix;
  // Lines starts null; ApplyRuleFile points it at its own vector afterwards, and without that the
  // prescan reads FileName again.
  evaluation.Lines = nullptr;
  evaluation.Prescanned = false;
  evaluation.SubjectAddress = LowerCase(ExtractAddress(connection.Sender.str(), true));
  evaluation.RemoteIP = GetRemoteIP(connection);
  // The scan record is reset, so keys and results from an earlier file do not carry over.
  evaluation.Scan = TContentFilterRecord();
  evaluation.Scan.NoIncludes = 1;
}

void PrescanRuleFile(TSMTPConnection& connection, const std::string& fileName, TContentFilterRecord& state,
                     bool folderPrefix) {
  bool opened = false;
  // An unreadable file gives no lines, so KeysReady is set with no keys and no scan runs.
  const std::vector<std::string> lines = ReadRuleLines(fileName, folderPrefix, opened);
  PrescanLines(connection, lines, state);
}

std::uint8_t EvaluateSimpleRule(const std::string& rule, const std::string& subjectAddress,
                                const std::string& remoteIP) {
  // Matching ignores case: the pattern is lower-cased here, and the subject address already is.
  const std::string pattern = LowerCase(Trim(rule));
  if (pattern.empty()) return 0;
  // An IP pattern never matches when there is no client address.
  if (IsIPPattern(pattern)) return !remoteIP.empty() && MatchIPList(remoteIP, pattern, false, "") ? 1 : 0;
  if (IsGroupReference(pattern))
    return IsInAddressGroup(subjectAddress, pattern, remoteIP, false, false, false, false) ? 1 : 0;
  std::string bare = LowerCase(ExtractAddress(pattern, true));
  // A leading '@' is dropped, so "@example.com" works as a domain pattern.
  if (!bare.empty() && bare.front() == '@') bare.erase(0, 1);
  if (bare.empty()) return 0;
  if (bare.find('@') != std::string::npos) return WildcardMatch(subjectAddress, bare) ? 1 : 0;
  const std::size_t at = subjectAddress.find('@');
  // A subject address with no '@' has an empty domain.
  const std::string domain = at == std::string::npos ? std::string() : subjectAddress.substr(at + 1);
  return WildcardMatch(domain, bare) ? 1 : 0;
}

std::uint8_t EvaluateRuleCondition(TSMTPConnection& connection, std::string condition, TRuleEvaluation& evaluation) {
  std::uint8_t field = 0, op = 0, flags = 0;
  bool negated = false;
  ParseRuleCondition(condition, field, op, negated, flags);
  // The prescan runs lazily, once per evaluation, at the first content condition, so a file with
  // only envelope conditions never scans the message.
  if (RuleFieldNeedsMessage(field) && !evaluation.Prescanned) {
    evaluation.Prescanned = true;
    if (evaluation.Lines) PrescanLines(connection, *evaluation.Lines, evaluation.Scan);
    else PrescanRuleFile(connection, evaluation.FileName, evaluation.Scan, evaluation.FolderPrefix);
  }
  TContentFilterCondition c;
  c.Kind = ckField;
  c.Field = field;
  c.Operator = op;
  // The value is cut to kConditionValueLength bytes on a UTF-8 boundary.
  c.Value = condition.substr(0, Utf8CutLength(condition, kConditionValueLength));
  c.Flags = flags;
  return EvaluateContentCondition(connection, c, evaluation.Scan) ? 1 : 0;
}

std::uint8_t EvaluateCompoundRule(TSMTPConnection& connection, const std::string& condition,
                                  TRuleEvaluation& evaluation) {
  std::string text;
  std::uint8_t last = 0;
  // Every sub-condition is evaluated, with no short-circuit, and the results are rebuilt as text
  // such as "TRUE  AND  FALSE  OR  TRUE" for the expression compiler.
  for (const TSubCondition& sub : SplitCompound(condition)) {
    last = EvaluateRuleCondition(connection, sub.Text, evaluation);
    if (!text.empty()) text += sub.Link == '&' ? "  AND  " : "  OR  ";
    text += last ? "TRUE" : "FALSE";
  }
  text.resize(std::min<std::size_t>(text.size(), kRuleLineLength));
  const prExpr::TCompiledExpression expression = prExpr::CompileExpression(text);
  // If the text does not compile, for instance after the cut above, the last sub-condition's
  // result decides.
  if (!expression.Ok()) return last;
  const auto reading = expression.AsInteger();
  // Any positive integer counts as a match; a reading that fails gives 0.
  return reading.Ok() && reading.Value > 0 ? 1 : 0;
}

std::uint8_t MatchRule(TSMTPConnection& connection, std::uint8_t kind, const std::string& condition,
                       TRuleEvaluation& evaluation) {
  // An empty condition, such as one left by options without ')', never matches.
  if (condition.empty()) return 0;
  if (kind == rlSimple) return EvaluateSimpleRule(condition, evaluation.SubjectAddress, evaluation.RemoteIP);
  if (kind != rlPrefixed) return 0;
  // A condition is compound when the separator appears anywhere in it.
  if (condition.find(kCompoundSeparator) != std::string::npos)
    return EvaluateCompoundRule(connection, condition, evaluation);
  return EvaluateRuleCondition(connection, condition, evaluation);
}

std::uint8_t ApplyRuleFile(TSMTPConnection& connection, const std::string& fileName, std::uint8_t& deleteFlag,
                           const std::string& bypassFile, std::int32_t recipientIndex) {
  std::uint8_t result = 1;
  bool opened = false;
  const std::vector<std::string> lines = ReadRuleLines(fileName, false, opened);
  // A missing or unreadable file accepts and leaves deleteFlag untouched.
  if (!opened) return 1;
  TRuleEvaluation evaluation;
  BeginRuleEvaluation(evaluation, connection, fileName, false);
  // Sharing the lines already read lets the prescan skip a second read of the file.
  evaluation.Lines = &lines;
  // Lines before any section line belong to class 0, reject.
  std::uint8_t currentClass = rcReject;
  for (const std::string& prepared : lines) {
    std::string condition = prepared;
    std::uint8_t ruleClass = 0;
    std::string options;
    const std::uint8_t kind = ParseRuleAction(condition, ruleClass, currentClass, options);
    if (kind == rlSection) continue;
    // Lines that do not match, including ones whose condition cannot be evaluated, fall through to
    // the next line.
    if (!MatchRule(connection, kind, condition, evaluation)) continue;
    if (recipientIndex == kRuleLevelGlobal) ApplyGlobalEffect(connection, ruleClass, result, deleteFlag);
    else ApplyRecipientEffect(connection, ruleClass, result, recipientIndex);
    // Without options the first match decides; with options, only C or S lets later lines run.
    if (options.empty()) break;
    if (!RunRuleOptions(connection, options, result).GoOn) break;
  }
  // The bypass list is consulted only after a rejection or a delete; when CheckBypassList returns
  // false, both are undone.
  if ((result == 0 || deleteFlag) && !bypassFile.empty() && !CheckBypassList(connection, bypassFile, "")) {
    result = 1;
    deleteFlag = 0;
  }
  return result;
}

std::uint8_t ApplyBlackWhiteFilters(TSMTPConnection& connection, std::uint8_t& deleteFlag) {
  deleteFlag = 0;
  const std::string config = ConfigFolder();
  std::uint8_t result = 1;
  // The global file runs only while GlobalAntiSpam is set; its rejection ends the chain before any
  // recipient is looked at.
  if (ServerSettings().GlobalAntiSpam()) {
    result = ApplyRuleFile(connection, config + "filter.dat", deleteFlag, config + "gabypass.dat", kRuleLevelGlobal);
    if (result == 0) return 0;
  }
  const std::vector<std::string> recipients = RecipientAddresses(connection);
  std::string lastDomain;
  bool handledAny = false;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    const std::string& address = recipients[i];
    const std::string domain = DomainOf(address);
    // Recipients outside local domains get no domain or account rules.
    if (!IsLocalDomain(domain)) continue;
    const auto index = static_cast<std::int32_t>(i);
    // The domain file runs once per consecutive run of one domain: a@x, b@x, c@y, d@x runs x, then
    // y, then x again.
    if (!handledAny || domain != lastDomain) {
      handledAny = true;
      lastDomain = domain;
      // A domain that is not a plain folder name skips its domain file but still gets account
      // rules.
      if (IsPlainName(domain)) {
        result = ApplyRuleFile(connection, config + domain + "\\filter.dat", deleteFlag, config + "dabypass.dat",
                               DomainRuleLevel(index));
        if (result == 0) return 0;
      }
    }
    TAccountRecord account;
    // Accounts with BWListMode 0 get no account file.
    if (FindAccount(address, account, false) && account.BWListMode() != 0) {
      const std::string file = AccountRuleFile(account, domain);
      if (!file.empty()) {
        result = ApplyRuleFile(connection, file, deleteFlag, config + "uabypass.dat", index);
        if (result == 0) return 0;
      }
    }
  }
  // Statuses fold back only when there is one attribute per recipient and all share one status
  // other than None; mixed statuses leave the message flags as they are.
  if (!recipients.empty() && connection.Attributes.size() == recipients.size()) {
    const TRecipientStatus first = connection.Attributes.front().Status;
    bool same = first != TRecipientStatus::None;
    for (const TSMTPAttribute& a : connection.Attributes) same = same && a.Status == first;
    if (same) {
      switch (first) {
        case TRecipientStatus::DoNotDeliver: deleteFlag = 1; break;
        case TRecipientStatus::Spam: connection.IsSpam = true; break;
        case TRecipientStatus::NotSpam: connection.SpamChecked = true; break;
        default: break;
      }
    }
  }
  // Always 1 here, because every 0 returned earlier.
  return result;
}

// ---- the editors' tables ----------------------------------------------------

const TRuleItem kRuleItems[kRuleItemCount] = {
    {"All", "*", cfAlways, false, false},
    {"Any Header", "Y", cfHeaderBlock, true, true},
    {"Specified header", "", cfCustomHeader, true, true},
    {"Body", "B", cfBody, true, true},
    {"Attachment", "A", cfAttachmentName, true, true},
    {"Size greater", "G", cfSizeAtLeast, false, true},
    {"Size lower", "L", cfSizeAtMost, false, true},
    {"Spam", "M", cfIsSpam, false, false},
    {"IP address", "I", cfRemoteIP, true, true},
    {"SMTP sender", "S", cfSender, true, true},
    {"SMTP recipient", "R", cfRecipients, true, true},
    {"SMTP AUTH", "T", cfSmtpAuth, false, false},
    {"rDNS (PTR)", "P", cfRemoteHostName, true, true},
    {"IP / Sender / Recipient", "", -1, false, true},
    {"Default for following filters", "", -1, false, false},
};

// Row order is the Function list order; RuleMatchToFunction returns these row numbers, so the two
// must change together.
const TRuleFunction kRuleFunctions[kRuleFunctionCount] = {
    {"Contains string (semi-colon separated)", '~'},
    {"Regex (Regular Expression)", '^'},
    {"Starts with string", '{'},
    {"Ends with string", '}'},
    {"Is string", '='},
    {"Contains string from file", '&'},
};

// Rows with Field -1 (the simple and section rows) are never returned; unknown fields give row 0,
// "All".
int RuleFieldToItem(int field) {
  for (int i = 0; i < kRuleItemCount; ++i)
    if (kRuleItems[i].Field >= 0 && kRuleItems[i].Field == field) return i;
  return 0;
}

std::string RuleFieldCaption(int field) {
  // Captions come by field code, apart from the kRuleItems table; -1 and other codes without a
  // case give an empty string.
  switch (field) {
    case cfBody: return "Body";
    case cfAttachmentName: return "Attachment";
    case cfRecipients: return "SMTP recipient";
    case cfSender: return "SMTP sender";
    case cfCustomHeader: return "Specified header";
    case cfHeaderBlock: return "Any header";
    case cfRemoteIP: return "IP address";
    case cfRemoteHostName: return "rDNS (PTR)";
    case cfIsSpam: return "Spam";
    case cfSmtpAuth: return "SMTP AUTH";
    case cfAlways: return "All";
    case cfSizeAtMost: return "Size lower";
    case cfSizeAtLeast: return "Size greater";
    default: return {};
  }
}

int RuleMatchToFunction(int op) {
  // A negated operator shares its plain form's row; coIsOneOf, coIsNoneOf and unknown codes map to
  // row 0, contains string.
  switch (op) {
    case coRegex: case coNotRegex: return 1;
    case coStartsWith: case coNotStartsWith: return 2;
    case coEndsWith: case coNotEndsWith: return 3;
    case coIs: case coIsNot: return 4;
    case coInGroup: case coNotInGroup: return 5;
    default: return 0;
  }
}

std::string RuleMatchCaption(int op) {
  // Codes outside 0..coNotInGroup give empty; the others take a short caption of their Function
  // row.
  if (op < 0 || op > coNotInGroup) return {};
  switch (RuleMatchToFunction(op)) {
    case 1: return "Regex";
    case 2: return "Starts with";
    case 3: return "Ends with";
    case 4: return "Is string";
    case 5: return "Contains string from file";
    default: return "Contains string";
  }
}

std::string ItemToRulePrefix(int item) {
  // Row 2 (specified header) and the simple and section rows have an empty prefix.
  if (item < 0 || item >= kRuleItemCount) return {};
  return kRuleItems[item].Prefix;
}

std::string FunctionToRulePrefix(int function) {
  if (function < 0 || function >= kRuleFunctionCount) return {};
  // One operator character: row 1 gives "^".
  return std::string(1, kRuleFunctions[function].Operator);
}

void RuleItemInputs(int item, bool& functionInput, bool& stringInput) {
  // Both outputs stay false for a row outside the table.
  functionInput = stringInput = false;
  if (item < 0 || item >= kRuleItemCount) return;
  functionInput = kRuleItems[item].FunctionInput;
  stringInput = kRuleItems[item].StringInput;
}
