/*
 * Decides whether one filter condition, or a whole list of them, holds for the message on a
 * connection. EvaluateFilterConditions walks the list, sends each condition through TryEvaluate,
 * and combines the results. It either stops early or builds a condition string that
 * EvaluateConditionString reads. Each condition is answered in one of three ways: by its kind
 * directly; through FieldWithoutText and TestedText, then Compare (MatchFieldCondition); or by
 * looking up the one-pass content scan (MatchContentCondition). The time criteria travel
 * Base64-encoded in a condition's Value and are unpacked by PackTimeCriteria before
 * MatchTimeCriteriaAt tests them.
 */
#include "contentfilter/FilterConditions.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/ProcessRunner.h"
#include "foundation/RecordImage.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/ThreadLimiter.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/net/DNSLookup.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"

namespace {

constexpr int kConditionLimiter = 2;
// Atomic so that SetExternalFilterTimeoutMs on one thread and the executable runs on others share
// the limit without a lock.
std::atomic<std::uint32_t> gExternalFilterTimeout{kExternalFilterTimeoutMs};

std::string CutValue(std::string_view text) {
  // Utf8CutLength keeps the cut on a character boundary, so an expanded value is never left with
  // half a multi-byte character.
  return std::string(text.substr(0, Utf8CutLength(text, kConditionValueLength)));
}

bool IsWordChar(char c) {
  // Only ASCII letters and digits count as word characters; underscores, punctuation and bytes of
  // 0x80 and above all end a word.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// For "cat": it is whole at the start of "cat." but not in "cats" or "bobcat".
bool WholeWordAt(std::string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  if (at + length < text.size() && IsWordChar(text[at + length])) return false;
  return true;
}

// The first occurrence (a whole word when asked) at or after from; npos
// when none. An empty needle or text finds nothing.
std::size_t FindOccurrence(std::string_view text, std::string_view needle, bool wholeWord, std::size_t from = 0) {
  if (needle.empty() || text.empty()) return std::string_view::npos;
  // The search resumes at at + 1, not after the needle, so an overlapping later occurrence is
  // still tried when an earlier one is not a whole word.
  for (std::size_t at = text.find(needle, from); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    if (!wholeWord || WholeWordAt(text, at, needle.size())) return at;
  }
  return std::string_view::npos;
}

bool EndsWithOccurrence(std::string_view text, std::string_view needle, bool wholeWord) {
  // An empty needle never matches, so "ends with nothing" is false rather than true.
  if (needle.empty() || text.empty() || needle.size() > text.size()) return false;
  const std::size_t at = text.size() - needle.size();
  if (text.substr(at) != needle) return false;
  return !wholeWord || WholeWordAt(text, at, needle.size());
}

bool ContainsOneOf(std::string_view text, const std::string& value, bool wholeWord) {
  // A value without ';' is a single needle. Otherwise each ';'-separated item is trimmed and tried
  // on its own, and empty items are skipped: "a; ;b" tests "a" and "b".
  if (value.find(';') == std::string::npos) return FindOccurrence(text, value, wholeWord) != std::string_view::npos;
  std::size_t start = 0;
  // The bound includes value.size(), so the last item after the final ';' is still read; start =
  // size + 1 ends the loop.
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = Trim(std::string_view(value).substr(start, end - start));
    if (!item.empty() && FindOccurrence(text, item, wholeWord) != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// Compiled patterns of this thread, so that a pattern tested on every line
// of a long message is compiled once. Freed when the thread ends.
class TRegexCache {
 public:
  ~TRegexCache() { Clear(); }
  bool Match(const std::string& pattern, std::string_view text, std::uint32_t flags) {
    // The key joins pattern, a NUL and the case mode. The same pattern used case-sensitively and
    // case-insensitively gets two compiled handles, and any flags other than kRegexMatchCase share
    // the 'i' entry.
    std::string key = pattern;
    key.push_back('\0');
    key.push_back(flags == kRegexMatchCase ? 'c' : 'i');
    auto it = handles_.find(key);
    if (it == handles_.end()) {
      // At 128 patterns the whole cache is emptied rather than evicting one entry, so memory stays
      // bounded per thread.
      if (handles_.size() >= kMaxPatterns) Clear();
      // A pattern that fails to compile is stored with handle 0. It is not recompiled on every
      // line; it simply never matches.
      it = handles_.emplace(std::move(key), RegexCompile(pattern, flags)).first;
    }
    return it->second != 0 && RegexExecute(it->second, text) == 1;
  }

 private:
  static constexpr std::size_t kMaxPatterns = 128;
  void Clear() {
    for (auto& [key, handle] : handles_)
      if (handle) RegexFree(handle);
    handles_.clear();
  }
  std::unordered_map<std::string, std::uint32_t> handles_;
};

bool CachedRegexMatch(const std::string& pattern, std::string_view text, std::uint32_t flags) {
  // thread_local gives every checking thread its own cache. No lock is needed, and the destructor
  // frees the handles when the thread ends.
  thread_local TRegexCache cache;
  return cache.Match(pattern, text, flags);
}

std::string HeaderText(const TSMTPConnection& connection, std::string_view name) {
  // Encoded words such as RFC 2047 subjects are decoded before comparison, so conditions see the
  // readable header text.
  return DecodeEncodedWords(GetHeaderValue(connection.MessageFile, name));
}

std::string DropTrailingSemicolon(std::string text) {
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

std::string HeaderBlock(const TSMTPConnection& connection) {
  TMessageReader reader(connection.MessageFile);
  // A message file that cannot be opened gives an empty header block, which the comparison then
  // treats as empty text.
  if (!reader.IsOpen()) return {};
  TPartHeader part;
  // Only the first header block is read, the message's own header, through the same part reader
  // the content scan uses.
  ReadPartHeader(reader, {}, part);
  return part.Header;
}

// Fields whose answer needs no text; nullopt for the others.
std::optional<std::uint8_t> FieldWithoutText(const TSMTPConnection& connection, std::uint8_t field, std::uint8_t op,
                                             const std::string& value) {
  // A value that is not a whole number in the 0..2^32-1 range counts as 0. For example, "abc"
  // gives 0, so cfSizeAtMost holds only for an empty message.
  auto number = [&] {
    std::int64_t n = 0;
    return ParseWholeNumber(Trim(value), n) && n >= 0 && n <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(n) : 0u;
  };
  bool r = false;
  switch (field) {
    case cfHasAttachment:
    // These two fields give 1 regardless of the operator; the negation below is never reached for
    // them.
    case cfAlways:
      return 1;
    case cfIsSpam: r = connection.IsSpam; break;
    case cfSmtpAuth: r = connection.SmtpAuth; break;
    case cfTrustedIP: r = connection.TrustedIP; break;
    case cfSizeAtMost: r = number() >= connection.MessageSize; break;
    case cfSizeAtLeast: r = connection.MessageSize >= number(); break;
    default: return std::nullopt;
  }
  // For example, cfIsSpam with a negative operator on a spam message gives 0.
  if (IsNegativeOperator(op)) r = !r;
  return r ? 1 : 0;
}

// value is an in/out parameter: for a custom header it is rewritten to the part after the header
// name, and that rewritten value is the one compared.
std::string TestedText(TSMTPConnection& connection, std::uint8_t field, const std::string& scannedText,
                       std::string& value) {
  switch (field) {
    case cfFrom: return HeaderText(connection, "From: ");
    case cfTo: return HeaderText(connection, "To: ");
    case cfSubject: return HeaderText(connection, "Subject: ");
    case cfCc: return HeaderText(connection, "Cc: ");
    case cfDate: return HeaderText(connection, "Date: ");
    case cfReplyTo: return HeaderText(connection, "Reply-To: ");
    case cfCustomHeader: {
      // "Name: text": the header name with its colon, then the text to
      // compare after the colon and the character that follows it.
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos) {
        value = Trim(value.size() > 1 ? std::string_view(value).substr(1) : std::string_view{});
        return {};
      }
      // "X-Flag: yes" gives the header name "X-Flag: " and the value "yes". The character right
      // after the colon is skipped before trimming.
      const std::string name = value.substr(0, colon + 1) + " ";
      value = Trim(colon + 2 < value.size() ? std::string_view(value).substr(colon + 2) : std::string_view{});
      return HeaderText(connection, name);
    }
    case cfBcc:
    case cfRecipients:
      // The extra recipient is appended to the recipient list, and one trailing ';' is removed so
      // the last address is not followed by an empty entry.
      return DropTrailingSemicolon(connection.Recipients + connection.ExtraRecipient.str());
    case cfSender: return DropTrailingSemicolon(connection.Sender);
    case cfHeaderBlock: return HeaderBlock(connection);
    case cfRemoteIP: return GetRemoteIP(connection);
    case cfGreeting: return connection.RemoteHost;
    case cfRemoteHostName: {
      const std::string ip = GetRemoteIP(connection);
      std::string host;
      // With no remote IP, no lookup is made and the host name is empty.
      if (!ip.empty()) ReverseLookup(ip, host, 255);
      return host;
    }
    case cfCharset: return GetMessageCharset(connection.MessageFile);
    case cfBody:
    case cfAttachmentName:
    case cfWholeMessage:
    case cfStripAttachment:
    case cfRenameAttachment:
      // The five content fields compare the text the scan passes in, not a header.
      return scannedText;
    default: return {};
  }
}

bool GroupFileMatch(std::string_view text, const std::string& value, bool wholeWord, bool caseSensitive) {
  // A value without ':' is taken relative to the configuration folder; one with ':' is used as a
  // full path.
  const std::string file = value.find(':') == std::string::npos ? ConfigFolder() + value : value;
  return IsInAddressGroup(std::string(text), file, {}, wholeWord, caseSensitive, false, true);
}

std::uint8_t Compare(std::uint8_t op, std::string_view text, const std::string& value, std::uint8_t flags) {
  const bool w = flags & kConditionWholeWord;
  bool r = false;
  switch (op) {
    // Is and IsNot compare the whole text exactly, ignoring the whole-word flag.
    case coIs: return text == value;
    case coIsNot: return text != value;
    case coStartsWith:
    // With the whole-word flag, a non-whole match at 0 makes FindOccurrence look further. Any
    // later position is not 0, so StartsWith fails.
    case coNotStartsWith: r = FindOccurrence(text, value, w) == 0; break;
    case coEndsWith:
    case coNotEndsWith: r = EndsWithOccurrence(text, value, w); break;
    case coContains:
    case coNotContains: r = FindOccurrence(text, value, w) != std::string_view::npos; break;
    case coIsOneOf:
    // An empty text or value gives r false, so IsOneOf gives 0 and IsNoneOf gives 1.
    case coIsNoneOf: r = !text.empty() && !value.empty() && ContainsOneOf(text, value, w); break;
    case coRegex:
    case coNotRegex:
      // Regex values and text are not lower-cased by MatchFieldCondition, so case is chosen here
      // through the compile flags.
      r = CachedRegexMatch(value, text, (flags & kConditionCaseSensitive) ? kRegexMatchCase : kRegexIgnoreCase);
      break;
    case coInGroup:
    case coNotInGroup: r = GroupFileMatch(text, value, w, flags & kConditionCaseSensitive); break;
    default: return 0;
  }
  // Every operator with a negative form shares the positive test, and the result is inverted here.
  return (IsNegativeOperator(op) ? !r : r) ? 1 : 0;
}

std::uint8_t LocalRemoteTest(const TSMTPConnection& connection, std::int32_t bits) {
  auto accountTest = [bits](const std::string& address) {
    const bool exists = AccountExists(ExtractAddress(address, true));
    // With kLocalRemoteAccountExists set, the lambda gives true when the account exists; without
    // it, when it does not.
    return (bits & kLocalRemoteAccountExists) ? exists : !exists;
  };
  // Without the recipients bit, the sender's domain is tested. The account test applies only to a
  // local sender; a remote sender under that test gives 0.
  if (!(bits & kLocalRemoteRecipients)) {
    std::string alias, domain;
    SplitAddress(connection.Sender, alias, domain);
    const bool local = IsLocalDomain(domain);
    if (bits & kLocalRemoteRemote) return local ? 0 : 1;
    if (local && (bits & kLocalRemoteAccountTest)) return accountTest(connection.Sender) ? 1 : 0;
    return local ? 1 : 0;
  }
  if (bits & kLocalRemoteRemote)
    return CheckLocalDomains(connection.Recipients, connection.RecipientCount, true) ? 0 : 1;
  bool result = CheckLocalDomains(connection.Recipients, connection.RecipientCount, false);
  if (result && (bits & kLocalRemoteAccountTest))
    result = accountTest(connection.Recipients.substr(0, connection.Recipients.find(';')));
  return result ? 1 : 0;
}

std::uint8_t RunExecutableFilter(TSMTPConnection& connection, const std::string& target) {
  std::vector<std::string> args;
  // With '%', each argument is expanded separately after splitting, so expanded message text
  // cannot add arguments. No message file is appended in this branch or the '|' branch.
  if (target.find('%') != std::string::npos) {
    args = SplitCommandLine(target);
    for (std::string& arg : args) arg = ExpandSystemVariables(connection, arg);
  } else if (const std::size_t bar = target.find('|'); bar != std::string::npos) {
    args = SplitCommandLine(target.substr(0, bar));
  } else {
    args = SplitCommandLine(target);
    if (!args.empty()) args.push_back(connection.MessageFile);
  }
  // The quoted command line is built only for the log entries; the program itself receives args as
  // a vector.
  std::string command;
  for (const std::string& arg : args) {
    if (!command.empty()) command += ' ';
    command += arg.find_first_of(" \t\"") == std::string::npos ? arg : "\"" + arg + "\"";
  }
  int exitCode = -1;
  bool timedOut = false;
  const bool ran = RunArgvAndWait(args, exitCode, ExternalFilterTimeoutMs(), &timedOut);
  if (ran && !timedOut) {
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, "Executable " + command + " Success [" + std::to_string(exitCode) + "]");
    // A program that ran and exited with a non-zero code counts as a hit (1); exit code 0 gives 0.
    return exitCode != 0 ? 1 : 0;
  }
  WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, "Executable " + command + " Failure");
  return 0;
}

std::optional<std::uint8_t> TryEvaluate(TSMTPConnection& connection, const TContentFilterCondition& c,
                                        TContentFilterRecord& state) {
  // The gate is taken before the try block, and the Leave destructor releases it on every return
  // and on an exception, so limiter 2 never leaks a slot.
  std::uint32_t gate = 0;
  ThreadLimitGate(kConditionLimiter, gate, true);
  struct Leave {
    std::uint32_t& gate;
    ~Leave() { ThreadLimitGate(kConditionLimiter, gate, false); }
  } leave{gate};
  try {
    switch (c.Kind) {
      case ckField:
        switch (c.Field) {
          case cfAntiVirus: return MatchAntiVirusFlags(connection, c.Flags) ? 1 : 0;
          default:
            if (IsContentField(c.Field))
              return MatchContentCondition(connection, c.Field, c.Operator, state, c.Value, c.Flags);
            // Header-type fields get no scanned text, so only the text taken by TestedText is
            // compared.
            return MatchFieldCondition(connection, c.Field, c.Operator, c.Flags, {}, c.Value, state.NoIncludes != 0);
        }
      case ckNever: return 0;
      case ckMessageSize: {
        // The size is cast to 32 bits before comparison with Number.
        const auto size = static_cast<std::int32_t>(connection.MessageSize);
        return (c.SizeSmaller ? size < c.Number : size > c.Number) ? 1 : 0;
      }
      case ckAlways: return 1;
      case ckExternalFilter:
        // Only the low byte of Number selects the filter type.
        return RunExternalFilter(connection, static_cast<std::uint8_t>(c.Number & 0xFF), c.Value);
      case ckBlockList: {
        const std::string ip = GetRemoteIP(connection);
        // Without a remote IP there is nothing to look up, so the result is 0.
        if (ip.empty()) return 0;
        std::string reply;
        // The result is the inverse of CheckDNSBL's answer.
        return CheckDNSBL(ip, ConfigFolder() + "rbl.dat", reply, c.SecondValue, 255) ? 0 : 1;
      }
      case ckLocalRemote: return LocalRemoteTest(connection, c.Number);
      case ckRFC822: {
        const auto check = MessageEngineServices().MessageViolatesRFC822;
        return check && check(connection.MessageFile, c.Flags) ? 1 : 0;
      }
      case ckBayes: {
        // BayesScore is divided by 100 with integer truncation before comparison. For example,
        // 7350 gives 73, so "greater than 72" holds.
        const std::int64_t p = connection.BayesScore / 100;
        return (c.SizeSmaller ? p < c.Number : p > c.Number) ? 1 : 0;
      }
      case ckSpamScore:
        return (c.SizeSmaller ? connection.SpamScore < c.Number : connection.SpamScore > c.Number) ? 1 : 0;
      case ckTimeCriteria: return MatchTimeCriteria(c);
      default: return 0;
    }
  } catch (const std::exception& e) {
    WriteLog(0, LogError, "SYSTEM", kLogSummary, std::string("Content filter condition failed: ") + e.what());
  } catch (...) {
    WriteLog(0, LogError, "SYSTEM", kLogSummary, "Content filter condition failed");
  }
  // Reached only after an exception. nullopt lets EvaluateFilterConditions leave the condition
  // out, while EvaluateContentCondition turns it into 0.
  return std::nullopt;
}

double ReadDouble(const std::uint8_t* p) {
  double d;
  // memcpy reads a possibly unaligned double in host byte order from the packed record.
  std::memcpy(&d, p, sizeof d);
  return d;
}
void WriteDouble(std::uint8_t* p, double d) { std::memcpy(p, &d, sizeof d); }

}  // namespace

void SetExternalFilterTimeoutMs(std::uint32_t ms) { gExternalFilterTimeout = ms; }
std::uint32_t ExternalFilterTimeoutMs() { return gExternalFilterTimeout; }

std::uint8_t MatchFieldCondition(TSMTPConnection& connection, std::uint8_t field, std::uint8_t op,
                                 std::uint8_t flags, const std::string& scannedText, std::string value,
                                 bool noIncludes) {
  if (auto answer = FieldWithoutText(connection, field, op, value)) return *answer;
  std::string text = TestedText(connection, field, scannedText, value);
  // Expansion happens after TestedText, so a custom header's rewritten value is expanded too. The
  // result is cut to the condition value length.
  if (value.find("%%") != std::string::npos) value = CutValue(ExpandSystemVariables(connection, value, noIncludes));
  // HTML is stripped only when a '<' is present, which avoids the strip pass on plain text.
  if ((flags & kConditionStripHTML) && text.find('<') != std::string::npos) text = StripHTMLTags(text);
  if (!(flags & kConditionCaseSensitive) && op != coRegex && op != coNotRegex) {
    value = LowerCase(value);
    text = LowerCase(text);
  }
  std::string newName;
  if (field == cfRenameAttachment) {
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string::npos) {
      // Without a new name nothing is renamed (an empty name would remove).
      newName = value;
      value.clear();
    } else {
      // "new.txt;*.exe" renames to "new.txt" the attachments matching "*.exe".
      newName = value.substr(0, semicolon);
      value = Trim(std::string_view(value).substr(semicolon + 1));
    }
  }
  const std::uint8_t result = Compare(op, text, value, flags);
  // The side effects run only on a hit: an empty new name strips the attachment, and a non-empty
  // one renames it.
  if (result == 1 && field == cfStripAttachment) StripAttachments(connection, text, {});
  if (result == 1 && field == cfRenameAttachment && !newName.empty()) StripAttachments(connection, text, newName);
  return result;
}

std::uint8_t CompareConditionText(std::uint8_t op, std::string_view text, const std::string& value,
                                  std::uint8_t flags) {
  return Compare(op, text, value, flags);
}

std::uint8_t MatchContentCondition(TSMTPConnection& connection, std::uint8_t field, std::uint8_t op,
                                   TContentFilterRecord& state, const std::string& value, std::uint8_t flags) {
  // When the scan holds no key for the condition, negative operators answer 1 and the others 0, as
  // if nothing matched.
  const std::uint8_t fallback = IsNegativeOperator(op) ? 1 : 0;
  // The first content condition of a message runs the whole pass; later ones only look up hit
  // bytes.
  EnsureContentScan(connection, state);
  // Word collecting only feeds the word list during the pass and has no match of its own.
  if (field == cfCollectWords) return fallback;
  const int hit = FindSearchKeyHit(state, field, op, value, flags);
  if (hit < 0) return fallback;
  return hit == 1 ? 1 : 0;
}

std::uint8_t RunExternalFilter(TSMTPConnection& connection, std::uint8_t type, const std::string& target) {
  try {
    switch (type) {
      case efLibrary:
      case efLibraryCdecl: {
        const auto run = MessageEngineServices().RunFilterLibrary;
        bool verdict = false;
        // Without the engine's library service, or when the call fails, the answer is 0. Otherwise
        // the service's verdict decides.
        return run && run(connection, target, type == efLibraryCdecl, verdict) && verdict ? 1 : 0;
      }
      case efExecutable: return RunExecutableFilter(connection, target);
      case efURL: {
        const auto request = MessageEngineServices().RequestURL;
        return request && request(connection, target) ? 1 : 0;
      }
      default: return 0;
    }
  } catch (...) {
    LogCaughtException("Running an external filter");
    return 0;
  }
}

std::uint8_t EvaluateContentCondition(TSMTPConnection& connection, const TContentFilterCondition& condition,
                                      TContentFilterRecord& state) {
  return TryEvaluate(connection, condition, state).value_or(0);
}

std::uint8_t EvaluateFilterConditions(TSMTPConnection& connection, const TContentFilterConditions& conditions,
                                      TContentFilterRecord& state) {
  // The content scan collects its keys from these conditions unless the record says to use every
  // filter.
  state.ScanConditions = &conditions;
  std::uint8_t result = 0;
  bool evaluated = false;
  bool bracketSeen = false;
  std::string text;
  for (const TContentFilterCondition& c : conditions) {
    // Short-circuiting stops once a bracket is seen, because brackets may regroup the terms
    // already read.
    if (evaluated && !bracketSeen) {
      // The link of the next condition decides: an AND onto 0 or an OR onto 1 cannot change the
      // result. For example, 1 | x stops before x runs.
      if (c.LinkAnd == 1 && result == 0) break;
      if (c.LinkAnd == 0 && result == 1) break;
    }
    const std::optional<std::uint8_t> answer = TryEvaluate(connection, c, state);
    // A failed condition adds no term and does not count as evaluated, so the next one can still
    // open the result.
    if (!answer) continue;
    std::uint8_t r = *answer ? 1 : 0;
    if (c.LogicalNot == 1) r = 1 - r;
    if (c.BracketsLeft > 0) bracketSeen = true;
    if (!evaluated) result = r;
    else result = c.LinkAnd == 1 ? (result & r) : (result | r);
    std::string term;
    FormatConditionTerm(r, c.LinkAnd, c.BracketsLeft, term, evaluated, c.BracketsRight);
    text += term;
    evaluated = true;
  }
  // With a bracket seen, the string overrides the running result. For example, "\x01&(\x00|\x01)"
  // reads as 1 & (0 | 1) = 1.
  if (bracketSeen) result = EvaluateConditionString(text);
  return result;
}

void FormatConditionTerm(std::uint8_t result, std::uint8_t linkAnd, std::uint16_t bracketsLeft, std::string& term,
                         bool withLink, std::uint16_t bracketsRight) {
  term.clear();
  if (withLink) term += linkAnd == 1 ? '&' : '|';
  term.append(bracketsLeft, '(');
  // The operand is a raw 0 or 1 byte, not the digit characters, so it cannot be mistaken for a
  // link or a bracket.
  term += static_cast<char>(result ? 1 : 0);
  term.append(bracketsRight, ')');
}

std::uint8_t EvaluateConditionString(const std::string& text) {
  // One frame per open group: its value so far and the link waiting for
  // its next operand. Kept on a vector, so the bracket depth of the text
  // costs heap, never stack.
  struct Frame {
    bool value = false;
    char link = 0;
  };
  auto apply = [](Frame& f, bool operand) {
    // The first operand of a group has no link waiting and simply becomes its value.
    if (f.link == '&') f.value = f.value && operand;
    else if (f.link == '|') f.value = f.value || operand;
    else f.value = operand;
    f.link = 0;
  };
  std::vector<Frame> frames(1);
  for (char c : text) {
    if (c == '&' || c == '|') {
      frames.back().link = c;
    } else if (c == '(') {
      frames.emplace_back();
    } else if (c == ')') {
      if (frames.size() == 1) break;  // an unmatched ")" ends the reading
      const bool value = frames.back().value;
      frames.pop_back();
      apply(frames.back(), value);
    } else {
      // Any byte other than a link or a bracket is an operand: 0 is false and everything else is
      // true.
      apply(frames.back(), c != 0);
    }
  }
  // Groups left open at the end are closed in turn, as if the missing ')' were written there.
  while (frames.size() > 1) {
    const bool value = frames.back().value;
    frames.pop_back();
    apply(frames.back(), value);
  }
  return frames.back().value ? 1 : 0;
}

void PackTimeCriteria(std::string& text, TTimeCriteria& record, bool decode) {
  // Layout of the 42 bytes: 0 weekday test, 1–7 weekdays, 8 time test, 9 and 17 start and end
  // time, 25 date test, 26 and 34 first and last date; each double takes 8 bytes.
  std::uint8_t bytes[kTimeCriteriaSize] = {};
  if (decode) {
    const std::string raw = Base64Decode(text);
    // A short or bad Base64 text leaves the remaining bytes zero, so all tests stay off and the
    // criteria hold.
    std::memcpy(bytes, raw.data(), std::min(raw.size(), kTimeCriteriaSize));
    record.WeekdayTest = bytes[0];
    std::memcpy(record.Weekdays, bytes + 1, 7);
    record.TimeTest = bytes[8];
    record.StartTime = ReadDouble(bytes + 9);
    record.EndTime = ReadDouble(bytes + 17);
    record.DateTest = bytes[25];
    record.FirstDate = ReadDouble(bytes + 26);
    record.LastDate = ReadDouble(bytes + 34);
    return;
  }
  bytes[0] = record.WeekdayTest;
  std::memcpy(bytes + 1, record.Weekdays, 7);
  bytes[8] = record.TimeTest;
  WriteDouble(bytes + 9, record.StartTime);
  WriteDouble(bytes + 17, record.EndTime);
  bytes[25] = record.DateTest;
  WriteDouble(bytes + 26, record.FirstDate);
  WriteDouble(bytes + 34, record.LastDate);
  text = Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes), kTimeCriteriaSize));
}

std::uint8_t MatchTimeCriteriaAt(const TContentFilterCondition& condition, double now) {
  // A NaN or infinite clock value never matches.
  if (!std::isfinite(now)) return 0;
  std::string value = condition.Value;
  TTimeCriteria t;
  PackTimeCriteria(value, t, true);
  const double today = std::floor(now);
  const double timeOfDay = now - today;
  bool result = true;
  if (t.WeekdayTest) {
    // Day 0 (30 December 1899) was a Saturday; Sunday is index 0.
    const auto weekday = static_cast<int>(std::fmod(std::fmod(today + 6, 7) + 7, 7));
    result = t.Weekdays[weekday] != 0;
  }
  if (result && t.TimeTest) {
    // A start at or after the end wraps past midnight: start 0.9 and end 0.25 accept 0.95 and 0.1,
    // but not 0.5.
    if (t.StartTime >= t.EndTime) result = timeOfDay >= t.StartTime || timeOfDay <= t.EndTime;
    else result = t.StartTime <= timeOfDay && timeOfDay <= t.EndTime;
  }
  // Dates compare whole days, so the last date holds for its entire day.
  if (result && t.DateTest) result = t.FirstDate <= today && today <= t.LastDate;
  return result ? 1 : 0;
}

std::uint8_t MatchTimeCriteria(const TContentFilterCondition& condition) {
  // The moment is the local date and time, in the same day-count form as the stored dates.
  return MatchTimeCriteriaAt(condition, LocalDateTimeNow());
}
