// Messages composed from templates: the header block a template's
// directives make, and a message file expanded in place. The contracts are
// in SystemVariableUnit.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <optional>

#include "foundation/FileHandle.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeReader.h"
#include "message/MessageEngineServices.h"
#include "message/SystemVariableUnit.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Directive values live in 255-byte strings.
constexpr std::size_t kDirectiveValueLimit = 255;

// The template file's content, or nothing when no such file can be read.
std::optional<std::string> ReadTemplateFile(const std::string& name) {
  if (name.size() > kMaxFileName) return std::nullopt;
  const std::string native = NativePath(name);
  TFileHandle fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  bool ioError = false;
  std::string content = LoadFileToString(name, false, &ioError);
  if (ioError) return std::nullopt;
  return content;
}

// A value bound for a header line: one line, at most 255 bytes.
std::string HeaderLineValue(std::string value) {
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  value.resize(Utf8CutLength(value, kDirectiveValueLimit));
  return value;
}

class TDirectives {
 public:
  TDirectives(const std::string& text, const TSMTPConnection* source) : text_(text), source_(source) {}

  // The value of the first (or, from `from` on, the next) occurrence of the
  // directive; `from` moves behind it. Empty optional when there is none.
  std::optional<std::string> Find(std::string_view lowerName, std::size_t& from) const {
    const std::string marker = "$$" + std::string(lowerName);
    const std::string lower = LowerCase(text_);
    for (std::size_t at = lower.find(marker, from); at != std::string::npos; at = lower.find(marker, at + 1)) {
      const std::size_t valueAt = at + marker.size() + 1;
      if (valueAt > text_.size()) return std::nullopt;
      const std::size_t close = text_.find('$', valueAt);
      if (close == std::string::npos) return std::nullopt;
      from = close + 1;
      std::string value = text_.substr(valueAt, close - valueAt);
      if (source_) value = ExpandSystemVariables(*source_, value);
      return HeaderLineValue(value);
    }
    return std::nullopt;
  }
  std::optional<std::string> Find(std::string_view lowerName) const {
    std::size_t from = 0;
    return Find(lowerName, from);
  }

 private:
  const std::string& text_;
  const TSMTPConnection* source_;
};

bool HasMimeVersionLine(const std::string& block) {
  constexpr std::string_view line = "MIME-Version: 1.0";
  for (std::size_t at = block.find(line); at != std::string::npos; at = block.find(line, at + 1))
    if (at == 0 || block[at - 1] == '\n') return true;
  return false;
}

std::string TemplateMessageTempFolder() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

}  // namespace

void WriteTemplateHeaders(TSMTPConnection& newRecord, const std::string& templateText, const TSMTPConnection* source,
                          std::ostream& output, std::string& from, std::string& to, std::string& subject,
                          TCustomWinSocket* socket, bool noSubject) {
  bool messageIdGiven = false;
  bool contentTypeGiven = false;
  bool hasDirectives = false;
  std::string extra;
  std::string headerTo = to;
  std::string text;
  if (!templateText.empty()) {
    const std::optional<std::string> file = ReadTemplateFile(templateText);
    text = file ? *file : templateText;
  }
  const TDirectives directives(text, source);
  if (!text.empty()) {
    hasDirectives = text.find("$$") != std::string::npos;
    if (auto value = directives.Find("setactualto")) headerTo = *value;
    if (auto value = directives.Find("setactualfrom")) from = *value;
    if (auto value = directives.Find("setsubject")) subject = *value;
    if (auto value = directives.Find("setreplyto")) extra += "Reply-To: " + *value + "\r\n";
    // Every "$$SetHeader" line, with its CR LF, shares one block of
    // kDirectiveValueLimit bytes; a line that does not fit whole is left
    // out rather than cut, so no header is ever written half.
    std::string headerLines;
    std::size_t next = 0;
    while (auto value = directives.Find("setheader", next)) {
      const std::string line = *value + "\r\n";
      if (headerLines.size() + line.size() <= kDirectiveValueLimit) headerLines += line;
    }
    extra += headerLines;
    if (auto value = directives.Find("setmessageid")) {
      messageIdGiven = true;
      extra += "Message-Id: " + *value + "\r\n";
    }
    std::string contentType;
    if (auto value = directives.Find("setcontenttype")) {
      contentTypeGiven = true;
      contentType = "Content-Type: " + *value;
    }
    if (auto value = directives.Find("setpartboundary")) {
      contentTypeGiven = true;
      if (contentType.empty())
        contentType = "Content-Type: multipart/mixed";
      else
        contentType = contentType.substr(0, contentType.find(';'));
      extra += contentType + "; boundary=\"" + *value + "\"\r\n";
      contentType.clear();
    }
    if (!contentType.empty()) extra += contentType + "\r\n";
  }

  const TMessageEngineServices services = MessageEngineServices();
  if (services.WriteMessageHeaders)
    services.WriteMessageHeaders(output, from, headerTo, messageIdGiven, noSubject, socket, subject);
  if (!extra.empty()) {
    if (contentTypeGiven && !HasMimeVersionLine(extra)) extra += "MIME-Version: 1.0\r\n";
    output << extra;
  }
  if (hasDirectives) {
    if (auto value = directives.Find("setsender")) newRecord.Sender = *value;
    if (auto value = directives.Find("setrecipient")) to = *value;
  }
}

bool ExpandMessageFile(TSMTPConnection& record, bool noIncludes) {
  if (record.MessageFile.empty()) return false;
  const std::string target = UniqueFileName(TemplateMessageTempFolder(), ".tmp");
  if (target.empty()) return false;
  const std::string nativeTarget = NativePath(target);
  bool written = false;
  {
    TMessageReader reader(record.MessageFile);
    std::ofstream out(nativeTarget, std::ios::binary | std::ios::trunc);
    if (reader.IsOpen() && out) {
      std::string line;
      while (reader.ReadLine(line)) {
        bool keepLine = true;
        const std::string expanded = ExpandTemplateLine(record, line, &out, noIncludes, false, keepLine);
        if (keepLine) out << expanded << "\r\n";
      }
      out.flush();
      written = out.good() && !reader.Failed();
    }
  }
  const std::string nativeMessage = NativePath(record.MessageFile);
  // The expanded copy takes the message file's place in one step where the
  // two share a file system, else by an atomic copy; either way a failure
  // leaves the message as it was.
  if (written && ::rename(nativeTarget.c_str(), nativeMessage.c_str()) == 0) return true;
  if (written && FileCopy(target, record.MessageFile, false)) {
    ::unlink(nativeTarget.c_str());
    return true;
  }
  ::unlink(nativeTarget.c_str());
  return false;
}
