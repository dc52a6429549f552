#include "antispam/SpamAssassinProcessUnit.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "contentfilter/expression/prExpr.h"
#include "foundation/CivilDate.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// Every run of a compiled pattern happens under this one lock.
std::mutex& RegexRunLock() {
  static std::mutex lock;
  return lock;
}

using TEvalTable = std::map<std::string, TSAEvalTest>;

struct TSeams {
  std::mutex lock;
  std::shared_ptr<const TEvalTable> evalTests = std::make_shared<const TEvalTable>();
  TSAHeaderMarker marker;
};

TSeams& Seams() {
  static TSeams seams;
  return seams;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

void CutTo(std::string& text, std::int32_t maxBytes) {
  if (maxBytes > 0 && text.size() > static_cast<std::size_t>(maxBytes)) text.resize(static_cast<std::size_t>(maxBytes));
}

std::string PartText(const std::string& file, std::string_view type, std::int32_t maxBytes) {
  std::string text;
  std::size_t position = 0;
  GetMessageText(file, text, maxBytes > 0 ? static_cast<std::size_t>(maxBytes) : 0, nullptr, type, position);
  CutTo(text, maxBytes);
  return text;
}

// Removes the "X-Spam-" headers an earlier marking left in the file.
void RemoveOldMarking(const std::string& file, const std::string& headerBlock) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < headerBlock.size()) {
    std::size_t end = headerBlock.find('\n', at);
    if (end == std::string::npos) end = headerBlock.size();
    const std::string_view line = std::string_view(headerBlock).substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && line.size() >= 7 && SameText(line.substr(0, 7), kSAHeaderPrefix))
      names.insert(LowerCase(line.substr(0, colon)));
    at = end + 1;
  }
  for (const std::string& name : names) {
    std::string written;
    RemoveHeaderFromFile(file, name + ": ", file, written);
  }
}

bool IsUriEnd(char c) { return c == '\n' || c == ' ' || c == '"' || c == '<'; }

std::string FindUris(const std::string& raw) {
  std::string list;
  for (const char* prefix : {"https://", "http://", "ftp://", "mailto:"}) {
    for (std::size_t at = raw.find(prefix); at != std::string::npos; at = raw.find(prefix, at + 1)) {
      std::size_t end = at;
      while (end < raw.size() && !IsUriEnd(raw[end])) ++end;
      list += UrlDecode(Trim(std::string_view(raw).substr(at, end - at))) + "\r\n";
    }
  }
  if (list.empty()) {
    const std::size_t www = raw.find("www");
    if (www != std::string::npos) {
      const std::size_t lineEnd = raw.find('\n', www);
      std::string host = raw.substr(www, lineEnd == std::string::npos ? std::string::npos : lineEnd - www);
      const std::size_t stop = host.find_first_of(" \"/");
      if (stop != std::string::npos) host.resize(stop);
      host = Trim(host);
      const std::size_t dot = host.rfind('.');
      if (dot != std::string::npos && host.size() - dot - 1 >= 2) list += "http://" + host + "\r\n";
    }
  }
  return list;
}

bool WholeNumber(const std::string& text, std::int64_t& value) { return ParseWholeNumber(text, value); }

std::string FormatScoreNumber(double value) {
  const double whole = std::trunc(value);
  if (!std::isfinite(whole) || std::fabs(whole) > 2147483647.0) return "0";
  const long long number = static_cast<long long>(whole);
  return number < 0 ? "(" + std::to_string(number) + ")" : std::to_string(number);
}

bool RunPattern(const TSAFilter& rule, const std::string& text) {
  if (!rule.Compiled || text.empty()) return false;
  std::lock_guard guard(RegexRunLock());
  return RegexExecute(rule.Compiled->Handle(), text) == 1;
}

}  // namespace

void RegisterSpamEvalTest(const std::string& name, TSAEvalTest test) {
  TSeams& seams = Seams();
  std::lock_guard guard(seams.lock);
  auto table = std::make_shared<TEvalTable>(*seams.evalTests);
  if (test)
    (*table)[name] = std::move(test);
  else
    table->erase(name);
  seams.evalTests = std::move(table);
}

TSAEvalTest FindSpamEvalTest(const std::string& name) {
  std::shared_ptr<const TEvalTable> table;
  {
    TSeams& seams = Seams();
    std::lock_guard guard(seams.lock);
    table = seams.evalTests;
  }
  const auto found = table->find(name);
  return found == table->end() ? TSAEvalTest() : found->second;
}

void SetSpamHeaderMarker(TSAHeaderMarker marker) {
  TSeams& seams = Seams();
  std::lock_guard guard(seams.lock);
  seams.marker = std::move(marker);
}

int ChooseScoreSet(const TSASettings& settings) {
  return ((settings.UseRBL || settings.UseSURBL) ? 1 : 0) | (settings.UseBayes ? 2 : 0);
}

std::int64_t ParseRuleDate(const std::string& value) {
  std::vector<std::string> words;
  std::string_view rest = value;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    words.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (words.size() < 6) return 0;
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  unsigned month = 1;
  for (unsigned i = 0; i < 12; ++i)
    if (LowerCase(words[2]) == kMonths[i]) month = i + 1;
  std::int64_t day = 0, year = 0, zone = 0, hour = 0, minute = 0, second = 0;
  if (!WholeNumber(words[1], day) || !WholeNumber(words[3], year) || !WholeNumber(words[5], zone)) return 0;
  // A zone is four digits (hhmm); anything wider is no date, and would
  // overflow the arithmetic below.
  if (zone < -9999 || zone > 9999) return 0;
  const std::string& time = words[4];
  const std::size_t c1 = time.find(':');
  const std::size_t c2 = c1 == std::string::npos ? std::string::npos : time.find(':', c1 + 1);
  if (c2 == std::string::npos || !WholeNumber(time.substr(0, c1), hour) ||
      !WholeNumber(time.substr(c1 + 1, c2 - c1 - 1), minute) || !WholeNumber(time.substr(c2 + 1), second))
    return 0;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || day < 1 || day > kDays[month - 1] || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  const std::int64_t zoneHours = zone / 100;
  return DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second -
         zoneHours * 3600;
}

std::string GetRuleHeader(TSAMessageRecord& record, const std::string& headerSpec) {
  if (headerSpec == "ALL") return record.HeaderBlock;
  if (headerSpec == "MESSAGEID") return record.MessageIdText;
  if (headerSpec == "ToCc") return GetRuleHeader(record, "To") + "\r\n" + GetRuleHeader(record, "Cc");
  const auto cached = record.HeaderCache.find(headerSpec);
  if (cached != record.HeaderCache.end()) return cached->second;

  const bool addr = headerSpec.find(":addr") != std::string::npos;
  const bool raw = headerSpec.find(":raw") != std::string::npos;
  std::string name = headerSpec;
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos)
    name += ':';
  else
    name.resize(colon + 1);
  const std::string needle = "\n" + LowerCase(name);
  std::string value;
  const std::size_t found = record.LowerHeaderBlock.find(needle);
  if (found != std::string::npos) {
    const std::string& block = record.HeaderBlock;
    std::size_t at = found + needle.size();
    if (at < block.size() && block[at] == ' ') ++at;
    std::size_t end = block.find('\n', at);
    value = Trim(std::string_view(block).substr(at, end == std::string::npos ? std::string::npos : end - at));
    while (end != std::string::npos && end + 1 < block.size() && (block[end + 1] == ' ' || block[end + 1] == '\t')) {
      const std::size_t from = end + 1;
      end = block.find('\n', from);
      const std::string line =
          Trim(std::string_view(block).substr(from, end == std::string::npos ? std::string::npos : end - from));
      value += " " + line;
    }
    if (!raw && value.find("=?") != std::string::npos) value = DecodeEncodedWords(value);
    if (addr) value = ExtractAddress(value, true);
  }
  record.HeaderCache.emplace(headerSpec, value);
  return value;
}

bool ParseSpamMessage(const std::string& messageFile, TSAMessageRecord& record, const TSAScoreContext& context) {
  std::shared_ptr<const TSARuleSet> rules = record.Rules ? record.Rules : SpamAssassinRules();
  record = TSAMessageRecord{};
  record.Rules = rules;
  std::string lines;
  if (!ReadHeaderBlock(messageFile, lines)) return false;
  record.MessageFile = messageFile;
  record.Context = context;
  record.HitFlags.assign(rules->Rules.size(), 0);
  record.HeaderBlock = "\r\n" + lines;
  record.LowerHeaderBlock = LowerCase(record.HeaderBlock);
  if (record.LowerHeaderBlock.find("\nx-spam-") != std::string::npos) RemoveOldMarking(messageFile, lines);

  record.RelayAddress = context.RelayAddress;

  std::string contentType = LowerCase(Trim(GetRuleHeader(record, "Content-Type:raw")));
  const std::size_t semicolon = contentType.find(';');
  if (semicolon != std::string::npos) contentType = Trim(contentType.substr(0, semicolon));
  const std::size_t slash = contentType.find('/');
  const std::string mainType = contentType.substr(0, slash);
  const std::string subType = slash == std::string::npos ? std::string() : contentType.substr(slash + 1);
  if (mainType == "multipart" || subType == "html")
    record.HtmlBody = PartText(messageFile, "text/html", context.MaxBodyBytes);
  if (subType != "html") record.TextBody = PartText(messageFile, "", context.MaxBodyBytes);

  record.BodyText =
      GetRuleHeader(record, "Subject") + "\r\n" + record.TextBody + "\r\n" + HtmlToText(record.HtmlBody);
  record.RawBodyText = record.TextBody + "\r\n" + record.HtmlBody;
  record.UriList = FindUris(record.RawBodyText);
  record.MessageIdText =
      Trim(GetRuleHeader(record, "Message-Id") + "\r\n" + GetRuleHeader(record, "Resent-Message-Id"));
  record.MessageDate = ParseRuleDate(GetRuleHeader(record, "Date"));
  record.CurrentTime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  // What full rules test: the stored message, header and body, as far as
  // the body limit reaches.
  std::ifstream file(NativePath(messageFile), std::ios::binary | std::ios::ate);
  if (file) {
    const std::streamoff size = file.tellg();
    std::size_t limit = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (context.MaxBodyBytes > 0)
      limit = std::min(limit, lines.size() + 2 + static_cast<std::size_t>(context.MaxBodyBytes));
    record.FullText.resize(limit);
    file.seekg(0);
    file.read(record.FullText.data(), static_cast<std::streamsize>(limit));
    record.FullText.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  }
  return true;
}

bool MetaRuleHits(const TSAMessageRecord& record, std::string_view expression) {
  if (Trim(expression).empty() || !record.Rules) return false;
  const TSARuleSet& rules = *record.Rules;
  const std::string text = std::string(expression) + " ";
  std::string out;
  out.reserve(text.size() + 16);
  const auto isNameStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (isNameStart(c)) {
      std::size_t end = i;
      while (end < text.size() && isNameChar(text[end])) ++end;
      const int slot = FindSpamAssassinRule(rules, std::string_view(text).substr(i, end - i));
      if (slot >= 0 && static_cast<std::size_t>(slot) < record.HitFlags.size() &&
          record.HitFlags[static_cast<std::size_t>(slot)])
        out += FormatScoreNumber(GetRuleScore(rules.Rules[static_cast<std::size_t>(slot)], 0));
      else
        out += "0";
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // A number stays whole, letters after its digits included.
      std::size_t end = i;
      while (end < text.size() && (isNameChar(text[end]) || text[end] == '.')) ++end;
      out.append(text, i, end - i);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  StrReplace(out, "||", " OR ", true, true);
  StrReplace(out, "&&", " AND ", true, true);
  StrReplace(out, "!", " NOT ", true, true);
  StrReplace(out, "==", " = ", true, true);
  return prExpr::ExpressionReadsTrue(out);
}

bool RelayIsTrusted(const TSAMessageRecord& record) {
  if (record.RelayAddress.empty() || !record.Rules) return false;
  for (const std::string& network : record.Rules->TrustedNetworks)
    if (IPMatches(record.RelayAddress, network)) return true;
  return false;
}

double ScoreSpamAssassinWith(const std::shared_ptr<const TSARuleSet>& rules, const std::string& messageFile,
                             const TSAScoreContext& context, bool addHeaders, TSAMessageRecord* keep) {
  TSAMessageRecord own;
  TSAMessageRecord& record = keep ? *keep : own;
  record = TSAMessageRecord{};
  record.Rules = rules ? rules : SpamAssassinRules();
  if (!ParseSpamMessage(messageFile, record, context)) return 0;
  const TSARuleSet& set = *record.Rules;
  record.ScoreSet = ChooseScoreSet(set.Settings);
  const int scoreSet = record.ScoreSet;

  for (std::size_t i = 0; i < set.Rules.size(); ++i) {
    const TSAFilter& rule = set.Rules[i];
    if (rule.Kind == rkMeta || GetRuleScore(rule, scoreSet) == 0) continue;
    bool hit = false;
    switch (rule.Method) {
      case rmRegex: {
        std::string header;
        const std::string* text = nullptr;
        switch (rule.Kind) {
          case rkHeader:
            header = GetRuleHeader(record, rule.HeaderName);
            if (header.empty()) header = rule.Arguments;
            text = &header;
            break;
          case rkBody: text = &record.BodyText; break;
          case rkUri: text = &record.UriList; break;
          case rkRawBody: text = &record.RawBodyText; break;
          case rkFull: text = &record.FullText; break;
          default: break;
        }
        if (text && !text->empty()) hit = RunPattern(rule, *text) != (rule.Negate != 0);
        break;
      }
      case rmExists:
        hit = record.LowerHeaderBlock.find(LowerCase(rule.HeaderName)) != std::string::npos;
        break;
      case rmEval: {
        const TSAEvalTest test = FindSpamEvalTest(rule.HeaderName);
        if (test)
          hit = test(record, rule);
        else
          ++record.UnknownEvalTests;
        break;
      }
      default: break;
    }
    record.HitFlags[i] = hit ? 1 : 0;
  }

  for (std::size_t i = 0; i < set.Rules.size(); ++i)
    if (set.Rules[i].Kind == rkMeta) record.HitFlags[i] = MetaRuleHits(record, set.Rules[i].Text) ? 1 : 0;

  double total = 0;
  for (std::size_t i = 0; i < set.Rules.size(); ++i) {
    const TSAFilter& rule = set.Rules[i];
    if (!record.HitFlags[i] || StartsWith(rule.Name, "_")) continue;
    const double score = GetRuleScore(rule, scoreSet);
    total += score;
    if (score != 0) record.HitReport += rule.Name + "=" + FloatToText(2, score) + "\r\n";
  }
  if (total > 1000) total = 1000;
  if (!set.TrustedNetworks.empty() && total + context.PriorScore >= set.Settings.RequiredHits &&
      RelayIsTrusted(record))
    total = 0;

  if (addHeaders) {
    TSAHeaderMarker marker;
    {
      TSeams& seams = Seams();
      std::lock_guard guard(seams.lock);
      marker = seams.marker;
    }
    if (marker) marker(record, total);
  }
  return total;
}

double ScoreSpamAssassin(const std::string& messageFile, const TSAScoreContext& context, bool addHeaders) {
  return ScoreSpamAssassinWith(SpamAssassinRules(), messageFile, context, addHeaders);
}
