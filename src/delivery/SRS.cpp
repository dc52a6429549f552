#include "delivery/SRS.h"

#include <vector>

#include "foundation/RecordImage.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The address without display name and brackets.
std::string SRSBare(const std::string& address) { return ExtractAddress(address, true); }

// Splits local part and domain at the last "@": a quoted local part may hold
// one, a domain never does.
void SRSSplitAt(const std::string& text, std::string& local, std::string& domain) {
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos) {
    local = text;
    domain.clear();
    return;
  }
  local = text.substr(0, at);
  domain = text.substr(at + 1);
}

// The address test on a bare form: one reading of the address for the
// test and the parse, so the two always agree.
bool IsSRSBare(const std::string& bare) {
  return bare.size() > 4 && bare.compare(0, 3, "SRS") == 0 && (bare[3] == '0' || bare[3] == '1') &&
         (bare[4] == '+' || bare[4] == '-' || bare[4] == '=');
}

std::string SRSHashText(const std::string& secret, const std::string& stamp, const std::string& domain,
                        const std::string& text) {
  return Sha1OfString(secret + stamp + domain + text + secret, true);
}

// An address in angle brackets fits 255 bytes with this much inside.
constexpr std::size_t kSRSInnerLimit = 253;

// The sender as it came, in brackets, cut to fit.
std::string SRSUnchanged(const std::string& sender) {
  const std::string bare = SRSBare(sender);
  return ExtractAddress("<" + bare.substr(0, Utf8CutLength(bare, kSRSInnerLimit)) + ">");
}

// The leading decimal digits as a stamp (at most nine, so no overflow).
std::int32_t SRSStampField(const std::string& text) {
  std::int32_t value = 0;
  for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// The SRS0 fields after "SRS0" and its separator: hash, stamp, original
// domain, then local part "@" forwarding domain to the end of the text.
void SRSParseZero(const std::string& body, TSRSAddress& parsed) {
  std::string fields[3];
  std::size_t start = 0;
  for (std::string& field : fields) {
    const std::size_t end = body.find('=', start);
    if (end == std::string::npos) {
      field = body.substr(start);
      start = body.size();
      continue;
    }
    field = body.substr(start, end - start);
    start = end + 1;
  }
  parsed.Hash = fields[0];
  parsed.StampText = fields[1];
  parsed.Stamp = SRSStampField(fields[1]);
  parsed.OriginalDomain = fields[2];
  SRSSplitAt(body.substr(start), parsed.LocalPart, parsed.Domain);
}

}  // namespace

bool IsSRSAddress(const std::string& address) { return IsSRSBare(SRSBare(address)); }

bool ParseSRSAddress(const std::string& address, TSRSAddress& parsed) {
  parsed = TSRSAddress();
  const std::string bare = SRSBare(address);
  SRSSplitAt(bare, parsed.LocalPart, parsed.Domain);
  if (!IsSRSBare(bare)) return false;
  parsed.IsSRS0 = bare[3] == '0';
  const std::string body = bare.substr(5);
  if (parsed.IsSRS0) {
    SRSParseZero(body, parsed);
    return true;
  }
  // SRS1: hash1 "=" first forwarder "=" then the SRS0 part behind an empty
  // field.
  const std::size_t first = body.find('=');
  parsed.Hash1 = body.substr(0, first);
  if (first == std::string::npos) {
    parsed.LocalPart.clear();
    parsed.Domain.clear();
    return true;
  }
  const std::size_t second = body.find('=', first + 1);
  parsed.FirstForwarder = body.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  std::string rest = second == std::string::npos ? std::string() : body.substr(second + 1);
  if (!rest.empty() && rest[0] == '=') rest.erase(0, 1);
  const std::string hash1 = parsed.Hash1;
  const std::string forwarder = parsed.FirstForwarder;
  SRSParseZero(rest, parsed);
  parsed.Hash1 = hash1;
  parsed.FirstForwarder = forwarder;
  return true;
}

std::int32_t SRSStamp(std::time_t moment) {
  const long long days = static_cast<long long>(moment) / 86400;
  return static_cast<std::int32_t>(((days % 1024) + 1024) % 1024);
}

std::string SRSHash(const std::string& secret, std::int32_t stamp, const std::string& domain, const std::string& text) {
  return SRSHashText(secret, std::to_string(stamp), domain, text);
}

std::string SRSForward(const std::string& secret, const std::string& sender, const std::string& forwardingDomain,
                       std::time_t now) {
  // The null sender marks a bounce; rewriting it would make the bounce
  // look like mail that may be answered.
  if (SRSBare(sender).empty()) return "<>";
  TSRSAddress parsed;
  std::string result;
  const bool srs = ParseSRSAddress(sender, parsed);
  // A domain that holds the separator would be read back as fields of its
  // own: the sender of a plain address, or the previous forwarder that an
  // SRS1 address names, could never be found again. Such a sender goes on
  // as it came.
  if ((!srs || parsed.IsSRS0) && parsed.Domain.find('=') != std::string::npos)
    return SRSUnchanged(sender);
  if (!srs) {
    const std::int32_t stamp = SRSStamp(now);
    const std::string tail = parsed.LocalPart + "@" + forwardingDomain;
    result = "SRS0=" + SRSHash(secret, stamp, parsed.Domain, tail) + "=" + std::to_string(stamp) + "=" +
             parsed.Domain + "=" + tail;
  } else {
    const std::string tail = parsed.LocalPart + "@" + forwardingDomain;
    // The stamp goes on as it was written: another forwarder's stamp need
    // not be our decimal day count.
    const std::string zero = parsed.Hash + "=" + parsed.StampText + "=" + parsed.OriginalDomain + "=" + tail;
    if (parsed.IsSRS0)
      result = "SRS1=" + SRSHashText(secret, parsed.StampText, parsed.Domain, tail) + "=" + parsed.Domain + "==" + zero;
    else
      result = "SRS1=" + parsed.Hash1 + "=" + parsed.FirstForwarder + "==" + zero;
  }
  // A form too long for an address could only be cut into one that names
  // nobody: the sender goes as it came.
  if (result.size() > kSRSInnerLimit) return SRSUnchanged(sender);
  return ExtractAddress("<" + result + ">");
}

std::string SRSReverse(const std::string& address, bool repeat) {
  TSRSAddress parsed;
  std::string result;
  if (!ParseSRSAddress(address, parsed) || parsed.IsSRS0)
    result = parsed.LocalPart + "@" + parsed.OriginalDomain;
  else
    result = "SRS0=" + parsed.Hash + "=" + parsed.StampText + "=" + parsed.OriginalDomain + "=" +
             parsed.LocalPart + "@" + parsed.FirstForwarder;
  if (repeat && IsSRSAddress(result)) return SRSReverse(result, false);
  return ExtractAddress("<" + result + ">");
}

void SRSRewriteSender(const std::string& sender, std::string& rewritten) {
  const TServerSettings& settings = ServerSettings();
  const std::string own = GetAddressDomain(SRSBare(sender));
  const std::string domain = settings.DomainIP() && !own.empty() && IsLocalDomain(own) ? own : GetDomainName(0);
  rewritten = SRSForward(settings.SRSKey(), sender, domain);
  if (rewritten.size() > 255) rewritten.resize(255);
}
