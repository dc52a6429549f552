/*
 * Builds the DomainKeys canonical text of a message, signs it with RSA-SHA1 into a signed copy of
 * the file, and checks a received signature against a key record fetched from DNS. Signing runs
 * SignDomainKeys, then CanonicalizeMessage, SignData and DomainKeyHeaderValue, and writes the
 * header above the message. Verifying runs VerifyDomainKeys: it parses the header's tags, checks
 * the sender's domain against "d", fetches and parses the key record, then canonicalizes in
 * verifying mode and calls VerifySignature. Canonicalization splits the text into line views,
 * picks the header and body lines, and feeds them in order to TCanonicalText, which applies the
 * simple or nofws rules. No state survives a call.
 */
#include "antispam/DomainKeys.h"

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSQueryCache.h"

namespace {

// Only space and TAB count as blanks here; callers handle CR and LF on their own.
bool DomainKeysIsBlank(char c) { return c == ' ' || c == '\t'; }

// Both ends lose blanks, CR and LF; text of nothing else gives an empty string, and " \r\n x \t"
// gives "x".
std::string TrimTagText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (DomainKeysIsBlank(text[b]) || text[b] == '\r' || text[b] == '\n')) ++b;
  while (e > b && (DomainKeysIsBlank(text[e - 1]) || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  return std::string(text.substr(b, e - b));
}

// The views point into text, so text must outlive the result. "a\r\nb\rc\n" gives "a", "b", "c"
// with no empty last line; "a\n\nb" gives "a", "", "b", and that empty line marks the end of the
// headers.
std::vector<std::string_view> SplitMessageLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one break; without the skip the LF would yield an empty line that ends the headers
    // early.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line break is still kept.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The field name of a header line (text before ":", trimmed); empty for a
// line without one.
std::string_view FieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && DomainKeysIsBlank(name.back())) name.remove_suffix(1);
  return name;
}

// Collects canonical lines in order: Add once per line, then Finish once, which moves the text out
// and leaves the object spent.
class TCanonicalText {
 public:
  explicit TCanonicalText(bool simple) : simple_(simple) {}
  // In nofws a continuation line is appended to the line before it with nothing between, so
  // "Subject: a b" and then " c" give "Subject:abc". Every other line starts a new line.
  void Add(std::string_view line, bool continuation) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
      if (c == '\r' || c == '\n') continue;
      if (!simple_ && DomainKeysIsBlank(c)) continue;
      out += c;
    }
    // A continuation line that comes first, before any line is started, still opens a new line.
    if (!simple_ && continuation && started_) {
      text_.append(out);
      return;
    }
    // The CR LF goes before each line except the first, so the text has no trailing break until
    // Finish adds one.
    if (started_) text_ += "\r\n";
    text_ += out;
    started_ = true;
  }
  // Empty trailing lines vanish: a body ending "x", "", "" builds "x\r\n\r\n", which is cut to "x"
  // and ended with one CR LF.
  std::string Finish() {
    while (!text_.empty() && (text_.back() == '\r' || text_.back() == '\n')) text_.pop_back();
    text_ += "\r\n";
    return std::move(text_);
  }

 private:
  bool simple_;
  bool started_ = false;
  std::string text_;
};

// The "b" value may span lines, as the signer writes it after CR LF and three blanks; this removes
// that folding before decoding.
std::string Base64Clean(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!DomainKeysIsBlank(c) && c != '\r' && c != '\n') out += c;
  return out;
}

// True for any CR, LF or ";", each of which would end a header line or a tag when written into the
// header.
bool BreaksHeader(const std::string& text) { return text.find_first_of("\r\n;") != std::string::npos; }

}  // namespace

// Items are split at ";". The test start <= size lets the item after the last ";" be read, and an
// empty text makes one empty pass; once start passes the end, the loop stops. It also stops once
// kDomainKeyMaxTags tags are stored.
TDomainKeyTags ParseDomainKeyTags(std::string_view text) {
  TDomainKeyTags tags;
  std::size_t start = 0;
  while (start <= text.size() && tags.size() < kDomainKeyMaxTags) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      std::string name = LowerCase(TrimTagText(item.substr(0, eq)));
      bool found = false;
      // A name already stored is not added again, so the first of two items with one name wins.
      DomainKeyTag(tags, name, &found);
      // An empty name is dropped; an empty value is kept, and "found" later tells it apart from an
      // absent tag.
      if (!name.empty() && !found) tags.emplace_back(std::move(name), TrimTagText(item.substr(eq + 1)));
    }
    start = end + 1;
  }
  return tags;
}

// Linear search with an exact, case-sensitive compare; names are stored lower-cased, so callers
// pass lower-case names. found may be null.
std::string DomainKeyTag(const TDomainKeyTags& tags, std::string_view name, bool* found) {
  for (const auto& [n, v] : tags)
    if (n == name) {
      if (found) *found = true;
      return v;
    }
  if (found) *found = false;
  return {};
}

// Lines are indices into one split of the message; headerEnd is the index of the first empty line,
// or the line count when there is none.
std::string CanonicalizeText(std::string_view message, bool simple, const std::string& headerList, bool verifying,
                             bool dotStuffed) {
  const std::vector<std::string_view> lines = SplitMessageLines(message);
  // Header fields: index of each field's first line, up to the empty line.
  std::size_t headerEnd = 0;
  while (headerEnd < lines.size() && !lines[headerEnd].empty()) ++headerEnd;
  // In signing mode every header line counts; in verifying mode the range starts after the
  // signature.
  std::size_t headerStart = 0;
  if (verifying) {
    headerStart = headerEnd;
    for (std::size_t i = 0; i < headerEnd; ++i) {
      // Continuation lines are never the start of a field, so a folded line that holds the name is
      // not taken for the header.
      if (DomainKeysIsBlank(lines[i].empty() ? 'x' : lines[i][0])) continue;
      if (SameText(FieldName(lines[i]), "DomainKey-Signature")) {
        // The range starts after the signature field and its continuation lines; with no signature
        // header headerStart stays at headerEnd and no header is used.
        headerStart = i + 1;
        while (headerStart < headerEnd && !lines[headerStart].empty() && DomainKeysIsBlank(lines[headerStart][0]))
          ++headerStart;
        break;
      }
    }
  }
  auto isContinuation = [&](std::size_t i) { return !lines[i].empty() && DomainKeysIsBlank(lines[i][0]); };

  TCanonicalText out(simple);
  // Each listed name scans every header line, so a repeated header appears each time, grouped by
  // name in list order: h "From:To" over headers To, From, To gives From, To, To. A listed name
  // that is absent adds nothing.
  if (!headerList.empty()) {
    std::vector<std::string> names;
    SplitToList(headerList, ':', names, true);
    for (const std::string& name : names) {
      for (std::size_t i = headerStart; i < headerEnd; ++i) {
        if (isContinuation(i) || !SameText(FieldName(lines[i]), name)) continue;
        out.Add(lines[i], false);
        for (std::size_t k = i + 1; k < headerEnd && isContinuation(k); ++k) out.Add(lines[k], true);
      }
    }
  } else {
    // Without a list every header line in the range goes in, with its continuation flag, so nofws
    // still joins folded lines.
    for (std::size_t i = headerStart; i < headerEnd; ++i) out.Add(lines[i], isContinuation(i));
  }
  // A body exists only after an empty line; a message with none gets neither the empty separator
  // line nor a body.
  if (headerEnd < lines.size()) {
    out.Add("", false);
    // The index starts after the empty line, because Add("") above already stands for it.
    for (std::size_t i = headerEnd + 1; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      // Only one leading "." is removed, so "..x" becomes ".x".
      if (dotStuffed && !line.empty() && line[0] == '.') line.remove_prefix(1);
      out.Add(line, false);
    }
  }
  return out.Finish();
}

std::string CanonicalizeMessage(const std::string& messageFile, bool simple, const std::string& headerList,
                                bool verifying, bool dotStuffed) {
  // The whole file is loaded into memory before canonicalizing.
  return CanonicalizeText(LoadFileToString(messageFile), simple, headerList, verifying, dotStuffed);
}

// Empty when the key does not load or the signing gives nothing; with preHashed, text is used as
// the digest as it is.
std::string SignData(std::string_view text, const std::string& privateKey, bool preHashed) {
  TRSAKey key;
  if (!LoadRSAPrivateKey(privateKey, key, true, true)) return {};
  const std::string digest = preHashed ? std::string(text) : Sha1OfString(text, false);
  const std::string signature = RsaSha1Sign(key, digest);
  return signature.empty() ? std::string() : Base64Encode(signature);
}

bool VerifySignature(std::string_view text, const std::string& publicKey, const std::string& signature,
                     bool preHashed) {
  TRSAKey key;
  if (!LoadRSAPublicKey(publicKey, key, true, true)) return false;
  const std::string digest = preHashed ? std::string(text) : Sha1OfString(text, false);
  // The Base64 signature is decoded here; the key must load first or the result is false.
  return RsaSha1Verify(key, digest, Base64Decode(signature));
}

// For selector "s1", domain "ex.com", nofws and no list the value is "a=rsa-sha1; s=s1; d=ex.com;
// c=nofws; q=dns; " then CR LF, three blanks and "b=" with the signature; a list adds "h=From:To;"
// before the break.
std::string DomainKeyHeaderValue(const std::string& selector, const std::string& domain, bool simple,
                                 const std::string& headerList, const std::string& signature) {
  std::string value = "a=rsa-sha1; s=" + selector + "; d=" + domain + "; c=" + (simple ? "simple" : "nofws") +
                      "; q=dns; " + (headerList.empty() ? std::string() : "h=" + headerList + ";");
  return value + "\r\n   b=" + signature;
}

std::string SignDomainKeys(const std::string& messageFile, const std::string& selector, const std::string& domain,
                           const std::string& privateKey, bool preHashed, uint8_t canonicalization,
                           const std::string& headerList, bool dotStuffed, std::string& newFile) {
  newFile.clear();
  // A key of only whitespace counts as no key.
  if (Trim(privateKey).empty()) return {};
  // Values from the settings file go into a header line: a line break or a
  // ";" there would forge other header lines or tags.
  if (BreaksHeader(selector) || BreaksHeader(domain) || headerList.find_first_of("\r\n;") != std::string::npos)
    return {};
  // Only 1 selects simple; 0 and every other value mean nofws, matching the "c" tag written below.
  const bool simple = canonicalization == 1;
  // Signing mode covers every header, or the listed ones; the new header then goes above them all,
  // so a verifier that starts after it sees the same headers.
  const std::string canonical = CanonicalizeMessage(messageFile, simple, headerList, false, dotStuffed);
  const std::string signature = SignData(canonical, privateKey, preHashed);
  if (signature.empty()) return {};
  const std::string head = std::string(kDomainKeyHeader) +
                           DomainKeyHeaderValue(selector, domain, simple, headerList, signature) + "\r\n";
  const std::string copy = messageFile + ".tmp";
  // newFile is set only after the copy is written, so on any failure it stays cleared.
  if (!WriteFileWithHead(messageFile, copy, 0, head)) return {};
  newFile = copy;
  return copy;
}

std::string GetDomainKeyRecord(const std::string& selector, const std::string& domain) {
  // Selector "s1" and domain "ex.com" give "s1._domainkey.ex.com"; an empty selector gives
  // "_domainkey.ex.com".
  const std::string name = (selector.empty() ? std::string() : selector + ".") + "_domainkey." + domain;
  TDNSQueryCache query;
  query.Settings = ProcessResolverSettings();
  // No reply and any non-zero response code both give an empty record, which the caller reports as
  // no key.
  if (!query.QueryTXT(name) || query.RCode != 0) return {};
  std::string record;
  // AnswerTag indexes Hostname for each answer; answers of another type or with a tag out of range
  // are skipped, and the TXT texts are joined with no separator.
  for (std::size_t i = 0; i < query.AnswerType.size() && i < query.AnswerTag.size(); ++i) {
    const int tag = query.AnswerTag[i];
    if (query.AnswerType[i] == kDnsTypeTXT && tag >= 0 && static_cast<std::size_t>(tag) < query.Hostname.size())
      record += query.Hostname[static_cast<std::size_t>(tag)];
  }
  return record;
}

// The order of the checks decides which status is reported when several fail: "c" first, then "s"
// and "d", then "b", then the sender and the key.
int32_t VerifyDomainKeys(const std::string& messageFile, const std::string& headerValue, bool dotStuffed) {
  if (TrimTagText(headerValue).empty()) return dkNoSignature;
  const TDomainKeyTags tags = ParseDomainKeyTags(headerValue);
  bool hasS = false, hasD = false, hasB = false, hasC = false;
  const std::string selector = DomainKeyTag(tags, "s", &hasS);
  const std::string domain = LowerCase(DomainKeyTag(tags, "d", &hasD));
  const std::string signature = Base64Clean(DomainKeyTag(tags, "b", &hasB));
  const std::string c = LowerCase(DomainKeyTag(tags, "c", &hasC));
  const std::string headerList = DomainKeyTag(tags, "h");
  if (!hasC) return dkNoCanonicalization;
  // Any "c" value other than "nofws", empty included, selects simple.
  const bool simple = c != "nofws";
  if (!hasS || !hasD) return dkNoSelectorOrDomain;
  if (!hasB) return dkNoSignature;

  std::string sender = GetHeaderValue(messageFile, "Sender: ");
  if (sender.empty()) sender = GetHeaderValue(messageFile, "From: ");
  // The address is lower-cased, as "d" is above, so the domain compare ignores letter case.
  sender = LowerCase(ExtractAddress(sender, true, true));
  const std::size_t at = sender.find('@');
  const std::string senderDomain = at == std::string::npos ? std::string() : sender.substr(at + 1);
  if (senderDomain.empty()) return dkNoSenderDomain;
  const std::string localPart = sender.substr(0, at);
  // The sender's domain must equal "d" or end in "." plus it: with "d" "ex.com", "mail.ex.com"
  // passes (11 > 7 and its tail is ".ex.com"), while "badex.com" fails because the dot is
  // required.
  if (domain.empty() || (senderDomain != domain && !(senderDomain.size() > domain.size() + 1 &&
                                                     senderDomain.compare(senderDomain.size() - domain.size() - 1,
                                                                          std::string::npos, "." + domain) == 0)))
    return dkForeignDomain;

  const std::string record = GetDomainKeyRecord(selector, domain);
  if (record.empty()) return dkNoKey;
  const TDomainKeyTags keyTags = ParseDomainKeyTags(record);
  bool hasG = false;
  const std::string granularity = DomainKeyTag(keyTags, "g", &hasG);
  // An absent "g" or "g=*" accepts any local part; any other value is lower-cased and matched
  // against the lower-cased local part.
  if (hasG && granularity != "*" && !WildcardMatch(localPart, LowerCase(granularity))) return dkGranularity;
  const std::string publicKey = DomainKeyTag(keyTags, "p");
  if (publicKey.empty()) return dkNoPublicKey;
  const bool testing = LowerCase(DomainKeyTag(keyTags, "t")) == "y";

  const std::string canonical = CanonicalizeMessage(messageFile, simple, headerList, true, dotStuffed);
  // The digest is computed here from the canonical text, so preHashed is false.
  if (VerifySignature(canonical, publicKey, signature, false)) return dkVerified;
  // A key in testing mode reports dkVerified even when the signature fails.
  return testing ? dkVerified : dkBadSignature;
}
