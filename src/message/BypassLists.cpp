/*
 * Decides whether a message record is listed in a bypass list file. CheckBypassList reduces the
 * sender and the recipients (the single address, or each Recipients entry and then ExtraRecipient)
 * to lower-cased parts, gathers them with the client address into one TQuestion, and hands it to
 * ListMatches. ListMatches reads the file and tries each line with LineMatches. An include line
 * calls back into ListMatches one level deeper. The Searched set in the question is shared by that
 * whole recursion, so a list path is read at most once per question. AddressInBypassList runs the
 * same check on a scratch record.
 */
#include "message/BypassLists.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSLookup.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"

namespace {

// Domains longer than this are cut in Reduce before the whole address is built, so whole-address
// patterns see the cut domain too.
constexpr std::size_t kMaxDomainLength = 127;

// Whole is rebuilt from Local and Domain after the cut, so the three always agree.
struct TAddressParts {
  std::string Local;
  std::string Domain;
  std::string Whole;  // local "@" domain
};

// The bare, lower-cased address split in two; nothing for an empty one.
std::optional<TAddressParts> Reduce(std::string_view address) {
  // An address that reduces to an empty string yields no parts, and callers then leave it out of
  // the question.
  const std::string bare = LowerCase(Trim(ExtractAddress(Trim(address), true)));
  if (bare.empty()) return std::nullopt;
  TAddressParts parts;
  SplitAddress(bare, parts.Local, parts.Domain);
  parts.Local = LowerCase(parts.Local);
  // For example, a 200-byte domain keeps its first 127 bytes.
  if (parts.Domain.size() > kMaxDomainLength) parts.Domain.resize(kMaxDomainLength);
  parts.Whole = parts.Local + "@" + parts.Domain;
  return parts;
}

bool PatternMatches(const std::string& pattern, const TAddressParts& address) {
  if (pattern.find('@') != std::string::npos) return WildcardMatch(address.Whole, pattern);
  return WildcardMatch(address.Domain, pattern);
}

bool FileExists(const std::string& serverPath) {
  const std::string native = NativePath(serverPath);
  std::error_code error;
  // The error_code overload keeps is_regular_file from throwing. A directory or an unresolvable
  // path counts as missing.
  return !native.empty() && std::filesystem::is_regular_file(native, error);
}

// Lists are compared as native paths without letter case, so that a
// server path and a native path of one file are the same list.
bool SamePath(const std::string& a, const std::string& b) {
  return LowerCase(NativePath(a)) == LowerCase(NativePath(b));
}

// What one question asks of every list it reads, includes and all.
struct TQuestion {
  // Held by reference, so the record must outlive the question.
  const TSMTPConnection& Record;
  std::vector<TAddressParts> Recipients;
  std::optional<TAddressParts> Sender;
  // Only the ".local.dat" marker check in ListMatches reads this.
  std::optional<TAddressParts> LastAddress;  // the single address, else ExtraRecipient
  std::string ClientIP;
  // Filled by ListMatches before it reads a list. A path met again (for example, through an
  // include cycle) answers no match at once.
  std::set<std::string> Searched;            // lower-cased list paths
};

enum class TLineTarget { Sender, Recipients, Both, Client, Host };

// Declared ahead because LineMatches and ListMatches call each other through include lines.
bool ListMatches(TQuestion& q, const std::string& listFile, int depth);

// True when one raw line of listFile matches the question. depth is the include level of listFile,
// 0 for the top list.
bool LineMatches(TQuestion& q, const std::string& listFile, const std::string& raw, int depth) {
  // Comments are stripped before lower-casing and trimming, so a line that is only a comment ends
  // up empty and is skipped.
  const std::string line = Trim(LowerCase(StripComments(raw)));
  if (line.empty()) return false;
  TLineTarget target = TLineTarget::Both;
  std::string pattern = line;
  // Any letter followed by ":" is a prefix. "s:*@x.com" targets the sender with "*@x.com", and an
  // unknown letter such as "c:" falls to Client. A bare "a:" leaves an empty pattern, which never
  // matches.
  if (line.size() >= 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0]))) {
    switch (line[0]) {
      case 's': target = TLineTarget::Sender; break;
      case 'r': target = TLineTarget::Recipients; break;
      case 'a': target = TLineTarget::Host; break;
      default: target = TLineTarget::Client; break;
    }
    pattern = Trim(std::string_view(line).substr(2));
  } else if (IsIPPattern(line)) {
    target = TLineTarget::Client;
  }
  // Dropped after the prefix, so "r:@example.com" becomes the domain pattern "example.com".
  if (!pattern.empty() && pattern.front() == '@') pattern.erase(0, 1);

  // Without a closing brace, the line is matched as an ordinary pattern starting with "{".
  if (!pattern.empty() && pattern.front() == '{') {
    const std::size_t close = pattern.find('}');
    if (close != std::string::npos) {
      const std::string name = Trim(std::string_view(pattern).substr(1, close - 1));
      // The top list is depth 0, so lists down to depth kMaxBypassIncludeDepth are read and a line
      // at that depth cannot include further.
      if (name.empty() || depth + 1 > kMaxBypassIncludeDepth) return false;
      std::string path;
      ResolveConfigPath(name, "", path);
      // Catches only a list naming itself. Longer cycles are stopped by Searched in ListMatches.
      if (path.empty() || SamePath(path, listFile) || !FileExists(path)) return false;
      // The included list's answer is this line's answer. A non-matching include lets the
      // following lines go on.
      return ListMatches(q, path, depth + 1);
    }
  }

  switch (target) {
    case TLineTarget::Client:
      return !q.ClientIP.empty() && MatchIPList(q.ClientIP, pattern, false, "");
    case TLineTarget::Host: {
      if (q.ClientIP.empty() || pattern.empty()) return false;
      // The host is resolved each time the line is read. An unresolvable host matches nothing.
      const std::string address = ResolveHostAddress(pattern);
      return !address.empty() && MatchIPList(q.ClientIP, address, false, "");
    }
    case TLineTarget::Sender:
      return q.Sender && PatternMatches(pattern, *q.Sender);
    case TLineTarget::Recipients:
    case TLineTarget::Both:
      // Unprefixed lines try the sender first, then each recipient. "r:" lines skip the sender.
      if (target == TLineTarget::Both && q.Sender && PatternMatches(pattern, *q.Sender)) return true;
      for (const TAddressParts& r : q.Recipients)
        if (PatternMatches(pattern, r)) return true;
      return false;
  }
  // Reached only with a value outside the enumeration.
  return false;
}

// True when the list, read as a whole, lists the message.
bool ListMatches(TQuestion& q, const std::string& listFile, int depth) {
  // The path is recorded before the existence check, so a missing file is also tried only once per
  // question.
  if (!q.Searched.insert(LowerCase(NativePath(listFile))).second) return false;
  if (!FileExists(listFile)) return false;
  // The marker file is only tested for existence. When it holds, the list itself is never opened.
  if (FileExists(listFile + ".local.dat") && q.Sender && q.LastAddress && !q.Sender->Local.empty() &&
      !q.LastAddress->Local.empty() && q.Sender->Domain == q.LastAddress->Domain &&
      IsLocalDomain(q.Sender->Domain))
    return true;
  bool ioError = false;
  const std::string text = LoadFileToString(listFile, false, &ioError);
  // A read error counts as no match, so CheckBypassList then answers true.
  if (ioError) return false;
  // The first matching line ends the search.
  for (const std::string& line : SplitLines(text))
    if (LineMatches(q, listFile, line, depth)) return true;
  return false;
}

}  // namespace

// True when nothing matched, and false when the message is listed.
bool CheckBypassList(const TSMTPConnection& record, const std::string& listFile, const std::string& singleAddress) {
  if (listFile.empty() || !FileExists(listFile)) return true;
    // Aggregate order is Record, Recipients, Sender, LastAddress, ClientIP, Searched.
    TQuestion q{record, {}, {}, {}, GetRemoteIP(record), {}};
    if (!singleAddress.empty()) {
      q.LastAddress = Reduce(singleAddress);
      // A given single address becomes the only recipient and the marker's last address.
      if (q.LastAddress) q.Recipients.push_back(*q.LastAddress);
    } else {
      std::size_t start = 0;
      const std::string& list = record.Recipients;
      // For example, "a@x;b@y;" gives two entries: the trailing ";" moves start to the end and the
      // loop stops. Empty pieces between separators reduce to nothing and are skipped.
      while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (auto r = Reduce(std::string_view(list).substr(start, end - start))) q.Recipients.push_back(*r);
        start = end + 1;
      }
      // ExtraRecipient is appended after the list and is also the marker's last address.
      q.LastAddress = Reduce(record.ExtraRecipient.str());
      if (q.LastAddress) q.Recipients.push_back(*q.LastAddress);
    }
    q.Sender = Reduce(record.Sender.str());
    // Inverted, so a listed message answers false.
    return !ListMatches(q, listFile, 0);
}

bool AddressInBypassList(const std::string& address, const std::string& listFile) {
  TSMTPConnection scratch;
  scratch.Sender = address;
  // The address serves as both the sender and the only recipient, and the answer keeps
  // CheckBypassList's sense (true means not listed).
  SetRecipientList(scratch, address);
  const bool answer = CheckBypassList(scratch, listFile, "");
  ResetSMTPConnection(scratch, true);
  return answer;
}
