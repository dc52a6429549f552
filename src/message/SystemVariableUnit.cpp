/*
 * Expands the variables and argument tokens of a template line or text from one connection record
 * and its message file, and strips the values of $$Set directives. ExpandLine removes directives
 * first, then builds a TExpansion for the line. Its Run scans for "%%" marks, tries the argument
 * tokens before the variables, and inserts each value, URL-encoded on request. Values read from
 * the message are cached for that line. An include token re-enters ExpandLine one level deeper for
 * each file line, and include_base64 files are written to the output stream after the line, which
 * then clears keepLine.
 */
#include "message/SystemVariableUnit.h"

#include <array>
#include <chrono>
#include <ctime>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/ListToken.h"
#include "foundation/Numbers.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "message/MessageEngineServices.h"

namespace {

// The variables, in the order their table gives them.
enum class TVariable {
  From,
  To,
  Sender,
  Recipient,
  CurrentRecipient,
  FromEmail,
  ToEmail,
  SenderEmail,
  RecipientEmail,
  MessageId,
  MessageFile,
  VirusName,
  Subject,
  VirusDBDate,
  SpamProbability,
  SpamPercentage,
  SpamHits,
  SpamScore,
  SpamReason,
  FromAlias,
  SenderAlias,
  FromDomain,
  SenderDomain,
  ToAlias,
  RecipientAlias,
  ToDomain,
  RecipientDomain,
  FromName,
  ToName,
  Date,
  RFC822Date,
  Time,
  Size,
  IP,
  Header,
  Body,
  BodyHTML,
  AttachmentNames,
};

// One row of the variable table; a row's position, not its Id, indexes the per-line value cache.
struct TVariableName {
  std::string_view Name;  // lower case, between the "%%" marks
  TVariable Id;
};

// Names are matched case-insensitively and by their whole length, so "from" never matches
// "from_email"; the order decides only which cache slot each variable uses.
constexpr std::array kVariables = {
    TVariableName{"from", TVariable::From},
    TVariableName{"to", TVariable::To},
    TVariableName{"sender", TVariable::Sender},
    TVariableName{"recipient", TVariable::Recipient},
    TVariableName{"current_recipient", TVariable::CurrentRecipient},
    TVariableName{"from_email", TVariable::FromEmail},
    TVariableName{"to_email", TVariable::ToEmail},
    TVariableName{"sender_email", TVariable::SenderEmail},
    TVariableName{"recipient_email", TVariable::RecipientEmail},
    TVariableName{"message-id", TVariable::MessageId},
    TVariableName{"messagefile", TVariable::MessageFile},
    TVariableName{"virusname", TVariable::VirusName},
    TVariableName{"subject", TVariable::Subject},
    TVariableName{"virusdbdate", TVariable::VirusDBDate},
    TVariableName{"spamprobability", TVariable::SpamProbability},
    TVariableName{"spampercentage", TVariable::SpamPercentage},
    TVariableName{"spamhits", TVariable::SpamHits},
    TVariableName{"spamscore", TVariable::SpamScore},
    TVariableName{"spamreason", TVariable::SpamReason},
    TVariableName{"from_alias", TVariable::FromAlias},
    TVariableName{"sender_alias", TVariable::SenderAlias},
    TVariableName{"from_domain", TVariable::FromDomain},
    TVariableName{"sender_domain", TVariable::SenderDomain},
    TVariableName{"to_alias", TVariable::ToAlias},
    TVariableName{"recipient_alias", TVariable::RecipientAlias},
    TVariableName{"to_domain", TVariable::ToDomain},
    TVariableName{"recipient_domain", TVariable::RecipientDomain},
    TVariableName{"from_name", TVariable::FromName},
    TVariableName{"to_name", TVariable::ToName},
    TVariableName{"date", TVariable::Date},
    TVariableName{"rfc822_date", TVariable::RFC822Date},
    TVariableName{"time", TVariable::Time},
    TVariableName{"size", TVariable::Size},
    TVariableName{"ip", TVariable::IP},
    TVariableName{"header", TVariable::Header},
    TVariableName{"body", TVariable::Body},
    TVariableName{"body_html", TVariable::BodyHTML},
    TVariableName{"attachmentnames", TVariable::AttachmentNames},
};
// Sizes the value cache and marks "not found" in Run's lookup.
constexpr std::size_t kVariableCount = kVariables.size();

// The tokens with an argument, in the order their openings are tried (an
// opening that begins another comes after it).
enum class TArgToken { BodyHTML, Body, Header, Delete, Copy, FormatDateTime, IncludeBase64, Include, Exec };

// An opening includes its trailing space where one is given, so "%%body 500%%" is the body token
// while "%%body%%" is looked up as a variable.
struct TArgTokenName {
  std::string_view Opening;  // lower case, after the "%%"
  TArgToken Id;
};

// Tried in this order, before any variable; the first match wins. Openings without a trailing
// space leave the following space in the argument, e.g. "%%exec ls%" gives the argument " ls".
constexpr std::array kArgTokens = {
    TArgTokenName{"body_html ", TArgToken::BodyHTML},
    TArgTokenName{"body ", TArgToken::Body},
    TArgTokenName{"header ", TArgToken::Header},
    TArgTokenName{"delete ", TArgToken::Delete},
    TArgTokenName{"copy ", TArgToken::Copy},
    TArgTokenName{"formatdatetime", TArgToken::FormatDateTime},
    TArgTokenName{"include_base64 ", TArgToken::IncludeBase64},
    TArgTokenName{"include ", TArgToken::Include},
    TArgTokenName{"exec", TArgToken::Exec},
};

// Lowers only the text's side, so lowerPrefix must be written in lower case. Callers pass an at no
// greater than the text's size, which keeps the subtraction from wrapping.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view lowerPrefix) {
  if (text.size() - at < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (LowerCase(text[at + i]) != lowerPrefix[i]) return false;
  return true;
}

// Turns a token argument into the colon-ended form DecodedHeader looks up: " subject " becomes
// "subject:", and "Subject:" stays as it is.
std::string HeaderName(std::string name) {
  name = Trim(name);
  if (name.empty() || name.back() != ':') name += ':';
  return name;
}

// The display name of an address field: the text before "<", trimmed, one
// enclosing double quote removed at each end; empty without "<" or when the
// field begins with it.
std::string DisplayName(const std::string& field) {
  const std::size_t open = field.find('<');
  if (open == std::string::npos || open == 0) return {};
  std::string name = Trim(std::string_view(field).substr(0, open));
  if (!name.empty() && name.front() == '"') name.erase(0, 1);
  if (!name.empty() && name.back() == '"') name.pop_back();
  return name;
}

// Keeps what follows the last '@', or the whole text when there is none.
std::string AfterLastAt(const std::string& domain) {
  const std::size_t at = domain.rfind('@');
  return at == std::string::npos ? domain : domain.substr(at + 1);
}

// Both the calendar fields and the milliseconds come from one clock reading, so they agree;
// localtime_r fills the caller's struct rather than a shared buffer.
std::tm LocalNow(int& milliseconds) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The epoch count in milliseconds modulo 1000, e.g. a count ending in 123456 gives 456.
  milliseconds =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// Formats the current local time with the given pattern; used by the date and time variables and
// the formatdatetime token.
std::string NowInPattern(const std::string& pattern) {
  int milliseconds = 0;
  const std::tm local = LocalNow(milliseconds);
  return FormatDateTimePattern(pattern, local, milliseconds);
}

// The spam and size variables are formatted here with precision 2.
std::string TwoDecimals(double value) { return FloatToText(2, value); }

// Declared ahead because Include recurses through it.
std::string ExpandLine(const TSMTPConnection& record, const std::string& line, std::ostream* output, bool noIncludes,
                       bool urlEncode, bool& keepLine, int depth);

// The state of one expansion: the record, its flags, and the values read
// from the message so far, so each is read once however often it is used.
class TExpansion {
 public:
  // ExpandLine builds a new instance for each line, so cached values last only for that line, and
  // each line of an included file reads the message again.
  TExpansion(const TSMTPConnection& record, std::ostream* output, bool noIncludes, bool urlEncode, int depth)
      : record_(record), output_(output), noIncludes_(noIncludes), urlEncode_(urlEncode), depth_(depth) {}

  // The expanded line; keepLine cleared when base64 output was written.
  std::string Run(const std::string& line, bool& keepLine);

 private:
  // Every inserted value, including included files and command output, is URL-encoded when
  // urlEncode_ is set; text kept as written is not.
  void Insert(std::string& out, const std::string& value) const { out += urlEncode_ ? UrlEncode(value, true) : value; }
  const std::string& HeaderBlock();
  std::string DecodedHeader(const std::string& name);
  std::string Body(std::size_t limit, std::string_view contentType) const;
  std::optional<std::string> Variable(TVariable id);
  std::optional<std::string> ArgumentToken(TArgToken id, const std::string& argument);
  std::string Include(const std::string& path);

  const TSMTPConnection& record_;
  std::ostream* output_;
  bool noIncludes_;
  bool urlEncode_;
  int depth_;
  // Set on the first HeaderBlock call even when reading fails, so a failed read is not retried.
  bool headerRead_ = false;
  std::string header_;
  // Indexed by table row: an empty outer optional means not yet computed, an empty inner one means
  // the variable has no value and its token is kept as written.
  std::array<std::optional<std::optional<std::string>>, kVariableCount> cache_{};
  std::optional<std::optional<std::string>> virusDate_;
  // Paths from include_base64 tokens on this line, encoded to output_ after the line is written.
  std::vector<std::string> base64Files_;
};

const std::string& TExpansion::HeaderBlock() {
  if (!headerRead_) {
    headerRead_ = true;
    // Without a message file, or when the read fails, the block is empty, and so is every header
    // value.
    if (!record_.MessageFile.empty() && !ReadHeaderBlock(record_.MessageFile, header_)) header_.clear();
  }
  return header_;
}

std::string TExpansion::DecodedHeader(const std::string& name) {
  const std::string& block = HeaderBlock();
  // An empty block skips the lookup and gives an empty value.
  if (block.empty()) return {};
  std::string value;
  // The lookup reuses the cached block rather than reading the file again; encoded words in the
  // value are then decoded.
  GetHeaderValueEx(record_.MessageFile, name, value, block);
  return DecodeEncodedWords(value);
}

std::string TExpansion::Body(std::size_t limit, std::string_view contentType) const {
  // A zero limit yields nothing, which is how a non-positive body token argument ends up empty.
  if (limit == 0 || record_.MessageFile.empty()) return {};
  std::string text;
  std::size_t position = 0;
  GetMessageText(record_.MessageFile, text, limit, nullptr, contentType, position);
  // GetMessageText may return more than limit, so the text is cut to limit bytes.
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::optional<std::string> TExpansion::Variable(TVariable id) {
  const TSMTPConnection& r = record_;
  // Computed on every call, whichever variable is asked for.
  const std::string firstRecipient = FirstListItem(r.Recipients);
  switch (id) {
    case TVariable::From: return DecodedHeader("From:");
    case TVariable::To: return DecodedHeader("To:");
    case TVariable::Sender: return r.Sender.str();
    case TVariable::Recipient: return r.Recipients;
    // Picks the recipient list item at index CurrentRecipient, then extracts its address.
    case TVariable::CurrentRecipient: return ExtractAddress(GetListToken(r.Recipients, r.CurrentRecipient), true);
    case TVariable::FromEmail: return ExtractAddress(DecodedHeader("From:"), true);
    case TVariable::ToEmail: return ExtractAddress(DecodedHeader("To:"), true);
    case TVariable::SenderEmail: return ExtractAddress(r.Sender.str(), true);
    case TVariable::RecipientEmail: return ExtractAddress(firstRecipient, true);
    case TVariable::MessageId: return DecodedHeader("Message-Id:");
    case TVariable::MessageFile: return r.MessageFile.str();
    case TVariable::VirusName: return r.VirusName.str();
    case TVariable::Subject: return DecodedHeader("Subject:");
    case TVariable::VirusDBDate: {
      if (!virusDate_) {
        const TMessageEngineServices services = MessageEngineServices();
        // Kept across calls within this expansion; an absent service or an empty answer leaves the
        // token as written.
        virusDate_ = services.VirusDatabaseDate ? services.VirusDatabaseDate() : std::nullopt;
      }
      return *virusDate_;
    }
    // BayesScore 8734 gives 0.8734 here and 87.34 for the percentage below.
    case TVariable::SpamProbability: return TwoDecimals(r.BayesScore / 10000.0);
    case TVariable::SpamPercentage: return TwoDecimals(r.BayesScore / 100.0);
    // Both names give the same value, SpamScore divided by 100, e.g. 550 gives 5.5.
    case TVariable::SpamHits:
    case TVariable::SpamScore: return TwoDecimals(r.SpamScore / 100.0);
    case TVariable::SpamReason: {
      const TMessageEngineServices services = MessageEngineServices();
      // Without a registered service the reason is an empty string, so the token is removed rather
      // than kept.
      return services.SpamReasonText ? services.SpamReasonText(r.SpamFlags, r, r.SpamSkipReasons) : std::string();
    }
    case TVariable::FromAlias: return GetAddressLocalPart(DecodedHeader("From:"));
    case TVariable::SenderAlias: return GetAddressLocalPart(r.Sender.str());
    // The From, Sender and first-recipient domain variables drop anything up to the last '@' of
    // what GetAddressDomain returns.
    case TVariable::FromDomain: return AfterLastAt(GetAddressDomain(DecodedHeader("From:")));
    case TVariable::SenderDomain: return AfterLastAt(GetAddressDomain(r.Sender.str()));
    case TVariable::ToAlias: return GetAddressLocalPart(DecodedHeader("To:"));
    case TVariable::RecipientAlias: return GetAddressLocalPart(firstRecipient);
    case TVariable::ToDomain: return GetAddressDomain(DecodedHeader("To:"));
    case TVariable::RecipientDomain: return AfterLastAt(GetAddressDomain(firstRecipient));
    case TVariable::FromName: return DisplayName(DecodedHeader("From:"));
    case TVariable::ToName: return DisplayName(DecodedHeader("To:"));
    case TVariable::Date: return NowInPattern("ddddd");
    case TVariable::RFC822Date: return RfcDateNow();
    case TVariable::Time: return NowInPattern("tt");
    // MessageSize divided by 1024, e.g. 3072 gives 3.
    case TVariable::Size: return TwoDecimals(r.MessageSize / 1024.0);
    case TVariable::IP: return GetRemoteIP(r);
    // The raw header block, not decoded.
    case TVariable::Header: return HeaderBlock();
    case TVariable::Body: return Body(kTemplateBodyLimit, {});
    case TVariable::BodyHTML: return Body(kTemplateBodyLimit, "text/html");
    case TVariable::AttachmentNames: {
      const TMessageEngineServices services = MessageEngineServices();
      // Empty without a service or a message file.
      return services.AttachmentNames && !r.MessageFile.empty() ? services.AttachmentNames(r.MessageFile)
                                                                : std::string();
    }
  }
  // Reached only for an id the switch does not handle; the token then stays as written.
  return std::nullopt;
}

std::string TExpansion::Include(const std::string& path) {
  bool ioError = false;
  const std::string content = LoadFileToString(path, false, &ioError);
  // A file that cannot be read, or is empty and reports a negative size, puts its path in place of
  // the token; an existing empty file gives nothing.
  if (content.empty() && (ioError || FileSizeOf(path) < 0)) return path;
  std::string out;
  for (const std::string& fileLine : SplitLines(content)) {
    bool keep = true;
    // Each file line is expanded one level deeper, with includes allowed but no output stream and
    // no URL encoding; the depth check in Run bounds nesting. Whether the line should be hidden is
    // ignored here.
    std::string expanded = ExpandLine(record_, fileLine, nullptr, false, false, keep, depth_ + 1);
    // A line starting with '.' gets a second one, as SMTP DATA transparency requires; each line
    // ends in CRLF.
    if (!expanded.empty() && expanded.front() == '.') out += '.';
    out += expanded;
    out += "\r\n";
  }
  return out;
}

// The value of a token with an argument; empty optional: the token stays as
// written.
std::optional<std::string> TExpansion::ArgumentToken(TArgToken id, const std::string& argument) {
  switch (id) {
    case TArgToken::BodyHTML:
    case TArgToken::Body: {
      // A non-positive number gives limit 0 and so an empty body; "%%body 500%%" gives at most 500
      // bytes of text.
      const std::int64_t limit = StrToNum(argument);
      return Body(limit > 0 ? static_cast<std::size_t>(limit) : 0,
                  id == TArgToken::Body ? std::string_view() : std::string_view("text/html"));
    }
    // The argument, cut by Utf8CutLength to at most 255, names the header: "%%header Subject%%"
    // gives the decoded Subject value.
    case TArgToken::Header: return DecodedHeader(HeaderName(argument.substr(0, Utf8CutLength(argument, 255))));
    case TArgToken::Delete:
    case TArgToken::Copy: {
      // The argument holds header, start and count, separated by spaces, e.g. "Subject 2 3"; start
      // counts bytes from 0.
      const std::string value = DecodedHeader(HeaderName(GetTokenCollapsed(argument, 0, ' ')));
      const std::int64_t start = StrToNum(GetTokenCollapsed(argument, 1, ' '));
      std::int64_t count = StrToNum(GetTokenCollapsed(argument, 2, ' '));
      // A negative count is taken as 0.
      if (count < 0) count = 0;
      const auto size = static_cast<std::int64_t>(value.size());
      // Copy: with the value "Hello World", "2 3" gives "llo"; a negative start gives the whole
      // value, a start past the end gives nothing, and the count is clipped at the end.
      if (id == TArgToken::Copy) {
        if (start < 0) return value;
        if (start >= size) return std::string();
        return value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(count, size - start)));
      }
      // Delete: the same "2 3" gives "Heo World"; a negative or too large start, or an empty
      // value, leaves the value unchanged.
      if (start < 0 || value.empty() || start >= size) return value;
      std::string result = value;
      result.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(count, size - start)));
      return result;
    }
    case TArgToken::FormatDateTime: return NowInPattern(argument);
    case TArgToken::Include: return Include(argument);
    // Run handles include_base64 itself and never passes it here.
    case TArgToken::IncludeBase64: return std::string();
    case TArgToken::Exec: {
      std::string output;
      int exitCode = 0;
      // A command that fails to run gives an empty value; otherwise its captured output is used
      // whatever its exit code.
      if (!RunAndCapture(argument, exitCode, kShowHidden, output, kTemplateExecTimeoutMs)) return std::string();
      return output;
    }
  }
  return std::nullopt;
}

// Text between marks is copied. "%%\" emits a literal "%%". Argument tokens are tried next, then a
// variable name up to the next "%%". A mark that starts none of these emits one '%' and rescans
// from the next character, so "%%%from%%" gives "%" followed by the From value.
std::string TExpansion::Run(const std::string& line, bool& keepLine) {
  std::string out;
  out.reserve(line.size());
  const std::size_t size = line.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t mark = line.find("%%", i);
    if (mark == std::string::npos) {
      out.append(line, i, std::string::npos);
      break;
    }
    out.append(line, i, mark - i);
    i = mark;
    const std::size_t nameAt = mark + 2;
    // Example: "%%\from%%" comes out as "%%from%%", since the closing marks then match nothing.
    if (nameAt < size && line[nameAt] == '\\') {
      out += "%%";
      i = nameAt + 1;
      continue;
    }
    // A token with an argument.
    const TArgTokenName* argToken = nullptr;
    for (const TArgTokenName& candidate : kArgTokens)
      if (StartsWithNoCase(line, nameAt, candidate.Opening)) {
        argToken = &candidate;
        break;
      }
    if (argToken) {
      const std::size_t argumentAt = nameAt + argToken->Opening.size();
      // The argument ends at the first '%' after the opening, so it cannot hold one; a second '%'
      // right after it is part of the close, so "%%body 100%" and "%%body 100%%" both work.
      const std::size_t close = line.find('%', argumentAt);
      if (close == std::string::npos) {
        // Not closed: it stays as written, and no token can follow it.
        out.append(line, mark, std::string::npos);
        break;
      }
      std::size_t end = close + 1;
      if (end < size && line[end] == '%') ++end;
      const std::string argument = line.substr(argumentAt, close - argumentAt);
      const bool fileOrCommand = argToken->Id == TArgToken::Include || argToken->Id == TArgToken::IncludeBase64 ||
                                 argToken->Id == TArgToken::Exec;
      // Include, include_base64 and exec tokens are kept as written when includes are off or the
      // nesting has reached kMaxTemplateIncludeDepth.
      if (fileOrCommand && (noIncludes_ || depth_ >= kMaxTemplateIncludeDepth)) {
        out.append(line, mark, end - mark);
      } else if (argToken->Id == TArgToken::IncludeBase64) {
        // With an output stream the path is recorded and the token is removed from the line; the
        // file is written after the line.
        if (output_) {
          base64Files_.push_back(argument.substr(0, Utf8CutLength(argument, 255)));
        } else {
          out.append(line, mark, nameAt + argToken->Opening.size() - mark);
        }
      } else if (const std::optional<std::string> value = ArgumentToken(argToken->Id, argument)) {
        Insert(out, *value);
      } else {
        // An empty result keeps the whole token as written.
        out.append(line, mark, end - mark);
      }
      i = end;
      continue;
    }
    // A variable.
    const std::size_t close = line.find("%%", nameAt);
    if (close != std::string::npos) {
      // The name runs to the next "%%" and is compared whole, in any case: "%%Subject%%" finds
      // subject.
      const std::string_view name = std::string_view(line).substr(nameAt, close - nameAt);
      std::size_t index = kVariableCount;
      for (std::size_t v = 0; v < kVariableCount; ++v)
        if (kVariables[v].Name.size() == name.size() && StartsWithNoCase(name, 0, kVariables[v].Name)) {
          index = v;
          break;
        }
      if (index < kVariableCount) {
        // The first use on the line computes the value; later uses reuse it, even when it is
        // absent.
        if (!cache_[index]) cache_[index] = Variable(kVariables[index].Id);
        if (const std::optional<std::string>& value = *cache_[index])
          Insert(out, *value);
        else
          out.append(line, mark, close + 2 - mark);
        i = close + 2;
        continue;
      }
    }
    // No token starts here: one '%' is copied and scanning resumes at the second, which may open a
    // token with what follows.
    out += '%';
    i = mark + 1;
  }
  // The expanded line goes to the stream first and each file follows it; keepLine is cleared and
  // the line is still returned.
  if (!base64Files_.empty() && output_) {
    *output_ << out;
    for (const std::string& file : base64Files_) Base64EncodeFile(*output_, file);
    keepLine = false;
  }
  return out;
}

// Removes the values of "$$Set" directives with their closing "$$", and
// every "$$Set"; true when the line held one.
bool StripSetDirectives(std::string& line) {
  bool found = false;
  std::size_t from = 0;
  while (true) {
    std::size_t at = std::string::npos;
    for (std::size_t p = line.find("$$", from); p != std::string::npos; p = line.find("$$", p + 1))
      if (StartsWithNoCase(line, p + 2, "set")) {
        at = p;
        break;
      }
    if (at == std::string::npos) break;
    // Skips "$$set" and the letters and digits of the name after it; the one character after the
    // name separates it from the value.
    std::size_t nameEnd = at + 5;
    while (nameEnd < line.size() && std::isalnum(static_cast<unsigned char>(line[nameEnd]))) ++nameEnd;
    // A directive with nothing after its name ends the search, and so do any later ones on the
    // line.
    if (nameEnd >= line.size()) break;
    const std::size_t valueAt = nameEnd + 1;
    const std::size_t close = line.find('$', valueAt);
    // Without a closing '$' the value is kept and the search stops.
    if (close == std::string::npos) break;
    std::size_t end = close + 1;
    if (end < line.size() && line[end] == '$') ++end;
    // E.g. "$$SetX=abc$$ rest" loses "abc$$" and becomes "$$SetX= rest"; the final replace then
    // gives "X= rest".
    line.erase(valueAt, end - valueAt);
    found = true;
    // Searching again from the directive, because the erase shifted everything after it.
    from = at;
  }
  if (found) StrReplace(line, "$$Set", "", false, true);
  return found;
}

std::string ExpandLine(const TSMTPConnection& record, const std::string& line, std::ostream* output, bool noIncludes,
                       bool urlEncode, bool& keepLine, int depth) {
  // The line is kept unless a directive or base64 output says otherwise.
  keepLine = true;
  const bool hasToken = line.find("%%") != std::string::npos;
  const bool hasDirective = line.find("$$") != std::string::npos;
  // A line with neither "%%" nor "$$" is returned unchanged.
  if (!hasToken && !hasDirective) return line;
  // Directives are found in the template's own text, before any value is
  // inserted, so an inserted value can neither hide a line nor add one.
  std::string text = line;
  // A line that held a $$Set directive is hidden from the caller.
  if (hasDirective && StripSetDirectives(text)) keepLine = false;
  // Stripping may leave no token, which ends the work here.
  if (text.find("%%") == std::string::npos) return text;
  bool keep = true;
  std::string result = TExpansion(record, output, noIncludes, urlEncode, depth).Run(text, keep);
  if (!keep) keepLine = false;
  return result;
}

}  // namespace

// Expands at depth 0 with no output stream, so include_base64 files are not written, and the hide
// flag is dropped.
std::string ExpandSystemVariables(const TSMTPConnection& record, const std::string& text, bool noIncludes,
                                  bool urlEncode) {
  bool keepLine = true;
  return ExpandLine(record, text, nullptr, noIncludes, urlEncode, keepLine, 0);
}

// Expands one template line, writing any include_base64 files to output and reporting through
// keepLine whether the caller should keep the line.
std::string ExpandTemplateLine(const TSMTPConnection& record, const std::string& line, std::ostream* output,
                               bool noIncludes, bool urlEncode, bool& keepLine) {
  return ExpandLine(record, line, output, noIncludes, urlEncode, keepLine, 0);
}
