/*
 * Marks a scored message in its file: it expands the report templates, adds the header lines of
 * the add_header entries, wraps spam into a multipart report and rewrites the Subject.
 * AddSpamHeaders drives these steps. It decides spam from the clamped total plus the context's
 * prior score, and passes one TSAMarkState to every template expansion. Rule hits are read from
 * the record's HitReport text, one "NAME=score" per line.
 */
#include "antispam/SpamMarking.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"

namespace {

constexpr std::size_t kFoldWidth = 78;

// An empty file reads as success with empty content. The result is false only when the file cannot
// be opened or a read error occurs.
bool ReadWholeFile(const std::string& file, std::string& content) {
  std::ifstream in(NativePath(file), std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

// A header value keeps only the line breaks of a fold (CR LF + blank or
// TAB); any other run of CR and LF becomes one blank, so no text of the
// message can start a header line of its own.
std::string KeepFoldsOnly(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c != '\r' && c != '\n') {
      out += c;
      ++i;
      continue;
    }
    // "a\r\n\tb" keeps its fold, while "a\n\nb", "a\n b" and a trailing "a\r\n" each turn their
    // run of breaks into one blank. A fold needs exactly CR LF with a blank or TAB after it.
    std::size_t end = i;
    while (end < value.size() && (value[end] == '\r' || value[end] == '\n')) ++end;
    if (end - i == 2 && value[i] == '\r' && value[i + 1] == '\n' && end < value.size() &&
        (value[end] == ' ' || value[end] == '\t'))
      out += "\r\n";
    else
      out += ' ';
    i = end;
  }
  return out;
}

std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string PadRightCut(std::string text, std::size_t width) {
  if (text.size() > width)
    text.resize(width);
  else
    text.append(width - text.size(), ' ');
  return text;
}

// The result is four columns wide: 2.5 gives " 2.5", 12.34 gives "12.3", 123.0 is cut to "123.",
// and 12345 is cut to "1234".
std::string SummaryScore(double score) {
  std::string text = score >= 1000 ? FloatToText(0, score) : FloatToText(1, score);
  if (text.size() > 4) text.resize(4);
  return PadLeft(text, 4);
}

// A rule hit parsed from one HitReport line. A line without '=' gives the whole line as Name and a
// Score of 0.
struct THit {
  std::string Name;
  std::string Line;  // name=score as reported
  double Score = 0;
};

std::vector<THit> HitsOf(const TSAMessageRecord& record) {
  std::vector<THit> hits;
  std::size_t at = 0;
  const std::string& report = record.HitReport;
  // Lines may end in LF or CR LF, and empty lines are skipped. A score that atof cannot read
  // counts as 0.
  while (at < report.size()) {
    std::size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty()) continue;
    THit hit;
    const std::size_t equals = line.find('=');
    hit.Name = line.substr(0, equals);
    if (equals != std::string::npos) hit.Score = std::atof(line.c_str() + equals + 1);
    hit.Line = std::move(line);
    hits.push_back(std::move(hit));
  }
  return hits;
}

std::string Description(const TSAMessageRecord& record, const std::string& name) {
  if (!record.Rules) return {};
  const int at = FindSpamAssassinRule(*record.Rules, name);
  return at < 0 ? std::string() : record.Rules->Rules[static_cast<std::size_t>(at)].Description;
}

// Finds the first token "_NAME(" or "_NAME_" and replaces every occurrence
// of its exact text by the value made from its argument.
template <typename TMake>
void ReplaceArgumentToken(std::string& text, const std::string& name, TMake make) {
  // A match must be followed by '(' or '_', so a search for "_TESTS" passes over "_TESTSSCORES_".
  // In "x _STARS(+)_ y" the token is "_STARS(+)_" and the argument is "+". An argument holding '_'
  // ends the token early, so no ')' is found and the token counts as having no argument.
  std::size_t at = 0;
  while ((at = text.find(name, at)) != std::string::npos) {
    const std::size_t after = at + name.size();
    if (after < text.size() && (text[after] == '(' || text[after] == '_')) break;
    at = after;
  }
  if (at == std::string::npos) return;
  const std::size_t end = text.find('_', at + name.size());
  if (end == std::string::npos) return;
  const std::string token = text.substr(at, end + 1 - at);
  std::string argument;
  bool hasArgument = false;
  const std::size_t open = token.find('(');
  if (open != std::string::npos) {
    const std::size_t close = token.find(')', open);
    if (close != std::string::npos) {
      argument = token.substr(open + 1, close - open - 1);
      hasArgument = true;
    }
  }
  // Only copies of that exact token text are replaced. A differently written token, such as
  // "_STARS_" next to "_STARS(+)_", stays as it is.
  StrReplace(text, token, make(hasArgument, argument), true, true);
}

// Packs the local time into two 16-bit halves. The high half holds years since 1980 (never below
// 0), month and day. The low half holds hours, minutes and halved seconds, so 59 seconds count as
// 29.
std::uint32_t PackedDosNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::uint32_t date = (static_cast<std::uint32_t>(std::max(local.tm_year - 80, 0)) << 9) |
                             (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(local.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(local.tm_min) << 5) |
                             static_cast<std::uint32_t>(local.tm_sec / 2);
  return (date << 16) | time;
}

// Adds the lines at the end of the header block; the body is copied byte for
// byte.
bool AppendHeaderLines(const std::string& file, const std::string& lines) {
  std::string content;
  if (!ReadWholeFile(file, content)) return false;
  std::size_t end = content.size();
  // The header block ends at the first empty line, either a lone LF or a CR LF at the start of a
  // line. When there is no empty line, or the last line has no LF, end stays at the file size and
  // the new lines go after the whole content.
  for (std::size_t at = 0; at < content.size();) {
    if (content[at] == '\n' || (content[at] == '\r' && at + 1 < content.size() && content[at + 1] == '\n')) {
      end = at;
      break;
    }
    const std::size_t next = content.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  std::string head = content.substr(0, end);
  // A head that does not end in a line break gets CR LF first, so the added lines each start a
  // line of their own.
  if (!head.empty() && head.back() != '\n') head += "\r\n";
  head += lines;
  return WriteFileWithHead(file, file, end, head);
}

}  // namespace

std::string SpamPreview(const std::string& textBody) {
  // Only the first 512 bytes are used. CR is dropped, LF and TAB become blanks, double blanks are
  // merged, and the text is folded at 78 columns before the cut to 256.
  std::string text = textBody.substr(0, 512);
  std::string clean;
  for (char c : text) {
    if (c == '\r') continue;
    clean += (c == '\n' || c == '\t') ? ' ' : c;
  }
  StrReplace(clean, "  ", " ", true, true);
  FoldHeader(clean, ' ', kFoldWidth);
  if (clean.size() > 256) clean.resize(256);
  return clean;
}

std::string ExpandReportTemplate(const std::string& source, bool noFold, const TSAMarkState& state) {
  static const TSAMessageRecord kEmpty;
  const TSAMessageRecord& record = state.Record ? *state.Record : kEmpty;
  const TSASettings settings = record.Rules ? record.Rules->Settings : TSASettings{};
  const double prior = record.Context.PriorScore;
  const double hits = state.Total + prior;
  std::string text = source;
  const auto replace = [&text](const std::string& token, const std::string& value) {
    if (text.find(token) != std::string::npos) StrReplace(text, token, value, true, true);
  };
  replace("_HOSTNAME_", settings.HostName);
  replace("_AUTOLEARN_", settings.AutoLearn ? "Yes" : "No");
  replace("_YESNOCAPS_", state.Spam ? "YES" : "NO");
  replace("_YESNO_", state.Spam ? "Yes" : "No");
  replace("_HITS_", FloatToText(2, hits));
  replace("_REQD_", FloatToText(2, settings.RequiredHits));
  replace("_VERSION_", "3.1");
  replace("_SUBVERSION_", "1.5");
  replace("_BAYES_", FloatToText(2, record.Context.BayesProbability));
  replace("_CONTACTADDRESS_", settings.ReportContact);
  if (text.find("_PREVIEW_") != std::string::npos) replace("_PREVIEW_", SpamPreview(record.TextBody));
  const std::vector<THit> ruleHits = HitsOf(record);
  if (text.find("_SUMMARY_") != std::string::npos) {
    std::string summary;
    // Each summary line holds the score column, the rule name cut or padded to 22 characters, and
    // the rule's description. A positive prior score adds an "OTHER" line.
    for (const THit& hit : ruleHits)
      summary += SummaryScore(hit.Score) + " " + PadRightCut(hit.Name, 22) + " " + Description(record, hit.Name) +
                 "\r\n";
    if (prior > 0) summary += SummaryScore(prior) + " " + PadRightCut("OTHER", 22) + "\r\n";
    replace("_SUMMARY_", summary);
  }
  if (text.find("_DATE_") != std::string::npos) replace("_DATE_", RfcDateNow());
  ReplaceArgumentToken(text, "_STARS", [&](bool has, const std::string& argument) {
    const char star = has && !argument.empty() ? argument[0] : '*';
    // Hits of 7.9 give 7 stars and 60 give 50; zero or less gives none. "_STARS(+)_" uses '+', and
    // an empty argument falls back to '*'.
    const double whole = std::floor(hits);
    const std::size_t count = whole <= 0 ? 0 : whole >= 50 ? 50 : static_cast<std::size_t>(whole);
    return std::string(count, star);
  });
  const auto list = [&](bool scores) {
    return [&, scores](bool has, const std::string& argument) {
      // The separator is the argument as written, or "," without one. "_TESTS(; )_" gives "A; B",
      // and a positive prior score appends "; OTHER". The scores form uses each reported line,
      // such as "A=1.5".
      const std::string separator = has ? argument : ",";
      std::string out;
      for (const THit& hit : ruleHits) {
        if (!out.empty()) out += separator;
        out += scores ? hit.Line : hit.Name;
      }
      if (prior > 0) {
        if (!out.empty()) out += separator;
        out += scores ? "OTHER=" + FloatToText(1, prior) : std::string("OTHER");
      }
      return out;
    };
  };
  ReplaceArgumentToken(text, "_TESTS", list(false));
  ReplaceArgumentToken(text, "_TESTSSCORES", list(true));
  if (!noFold && settings.FoldHeaders) FoldHeader(text, '\t', kFoldWidth);
  return text;
}

bool WriteSafeReport(TSAMessageRecord& record, const TSAMarkState& state, std::string& newFile) {
  newFile.clear();
  std::string message;
  if (!ReadWholeFile(record.MessageFile, message)) return false;
  // A final line holding only "." is taken off before wrapping and put back after the closing
  // boundary.
  bool finalDot = false;
  if (message.size() >= 3 && message.compare(message.size() - 3, 3, ".\r\n") == 0 &&
      (message.size() == 3 || message[message.size() - 4] == '\n')) {
    message.resize(message.size() - 3);
    finalDot = true;
  }
  const std::uint32_t packed = PackedDosNow();
  const std::string boundary = "--=_" + UpperCase(IntToHexStr(static_cast<std::int32_t>(packed))) + "." +
                               UpperCase(IntToHexStr(static_cast<std::int32_t>(packed ^ 0x12345678u)));
  // Without a rule set, report_safe counts as 1. The value 2 sends the original as text/plain, and
  // any other value sends it as message/rfc822.
  const int safe = record.Rules ? record.Rules->Settings.ReportSafe : 1;
  std::string out;
  for (const char* name : {"From", "To", "Subject", "Date", "Message-Id"})
    out += std::string(name) + ": " + KeepFoldsOnly(GetRuleHeader(record, std::string(name) + ":raw")) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\nContent-Type: text/plain\r\nContent-Disposition: inline\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\n";
  const std::string report =
      ExpandReportTemplate(record.Rules ? record.Rules->ReportTemplate : std::string(), true, state);
  out += report;
  if (!report.empty() && report.back() != '\n') out += "\r\n";
  out += "--" + boundary + "\r\nContent-Type: " + std::string(safe == 2 ? "text/plain" : "message/rfc822") +
         "; x-spam-type=original\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  out += message;
  if (!message.empty() && message.back() != '\n') out += "\r\n";
  out += "--" + boundary + "--\r\n\r\n";
  if (finalDot) out += ".\r\n";

  const std::string target = record.MessageFile + ".tmp";
  {
    // A new file holds the message: the owner's only.
    const int created = ::open(NativePath(target).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    std::ofstream file(NativePath(target), std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    // A failed write removes the partial file. On every failure newFile stays empty, as it was
    // cleared at the start.
    if (!file) {
      std::remove(NativePath(target).c_str());
      return false;
    }
  }
  newFile = target;
  return true;
}

void AddSpamHeaders(TSAMessageRecord& record, double total) {
  if (!record.Rules || record.MessageFile.empty()) return;
  const TSARuleSet& set = *record.Rules;
  const TSASettings& settings = set.Settings;
  const double prior = record.Context.PriorScore;
  // MaxScore caps only the rule total, not the prior score. With MaxScore 20, total 25 and prior
  // 3, the total becomes 20 and spam is tested against 23.
  if (settings.MaxScore > 0 && total + prior > settings.MaxScore) total = settings.MaxScore;
  TSAMarkState state;
  state.Total = total;
  state.Spam = total + prior >= settings.RequiredHits;
  state.Record = &record;

  std::string lines;
  for (const TSAAddHeader& entry : set.AddHeaders) {
    if (entry.Removed) continue;
    // Kind 0 entries go on spam only, kind 1 entries on non-spam only, and any other kind on both.
    if ((entry.Kind == 0 && !state.Spam) || (entry.Kind == 1 && state.Spam)) continue;
    lines += std::string(kSAHeaderPrefix) + entry.HeaderName + ": " +
             KeepFoldsOnly(ExpandReportTemplate(entry.Template, false, state)) + "\r\n";
  }

  if (state.Spam && settings.ReportSafe > 0) {
    std::string wrapped;
    // The wrapper is written first, so the header lines below land in the report's own header
    // block. When the rename fails, the .tmp file is removed and the message stays unwrapped.
    if (WriteSafeReport(record, state, wrapped) && !ReplaceFile(wrapped, record.MessageFile))
      std::remove(NativePath(wrapped).c_str());
  }
  if (!lines.empty()) AppendHeaderLines(record.MessageFile, lines);
  if (state.Spam && settings.RewriteSubject) {
    // The tag goes before the decoded Subject, not the raw one, each trimmed. An empty Subject
    // leaves the tag followed by a blank.
    const std::string subject = Trim(settings.SubjectTag) + " " + Trim(GetRuleHeader(record, "Subject"));
    std::string written;
    // Written straight over the message file (through a file beside it).
    SetHeaderInFile(record.MessageFile, "Subject: ", subject, false, record.MessageFile, true, written);
  }
}

