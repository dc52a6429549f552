// RemoveMarkedAttachments: the message files of an attachment list
// rewritten without their marked parts and uuencoded blocks.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/AttachmentWalk.h"
#include "message/Attachments.h"

using namespace attachment_detail;

namespace {

// What marks a part or a block of one message file.
struct TMarks {
  std::vector<TAttachmentObject*> Entries;  // of this file, RemoveState 2
  bool Quiet = false;
  bool RemoveAll = false;
  std::string Pattern;

  // The entry marked under that name (nullptr when only remove-all marks
  // it); false when the name is not marked.
  bool Marked(const std::string& name, TAttachmentObject*& entry) const {
    entry = nullptr;
    if (!name.empty()) {
      for (TAttachmentObject* e : Entries) {
        if (SameText(e->Name, name)) {
          entry = e;
          return true;
        }
      }
    }
    return RemoveAll;
  }

  // The new name by the pattern; empty when it leaves no usable name.
  std::string NewName(const std::string& oldName) const {
    std::string name = CleanAttachmentName(ApplyNamePattern(Pattern, oldName));
    name.resize(Utf8CutLength(name, 255));
    return name;
  }
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The fields of a header text (lines ended by CR LF), each with its
// continuation lines and their line ends.
std::vector<std::string> HeaderFields(std::string_view header) {
  std::vector<std::string> fields;
  while (!header.empty()) {
    std::size_t end = header.find("\r\n");
    end = end == std::string_view::npos ? header.size() : end + 2;
    const std::string_view line = header.substr(0, end);
    if (!fields.empty() && (line[0] == ' ' || line[0] == '\t')) {
      fields.back().append(line);
    } else {
      fields.emplace_back(line);
    }
    header.remove_prefix(end);
  }
  return fields;
}

// The field as one line: continuation lines joined without their first
// character, as the part header reader joins them.
std::string JoinedField(const std::string& field) {
  std::string joined;
  bool first = true;
  for (std::string_view rest = field; !rest.empty();) {
    std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    joined.append(first ? line : line.substr(1));
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return joined;
}

bool IsField(const std::string& field, std::string_view name) {
  const std::size_t colon = field.find(':');
  return colon != std::string::npos && SameText(Trim(std::string_view(field).substr(0, colon)), name);
}

// The joined field with every form of the parameter (plain, RFC 2231 and
// its continuations) replaced by one plain parameter holding value; found
// tells whether the field had one.
std::string ReplaceParameter(const std::string& joined, std::string_view param, const std::string& value,
                             bool& found) {
  std::vector<std::string> segments(1);
  bool quoted = false;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    if (quoted && c == '\\' && i + 1 < joined.size()) {
      segments.back() += c;
      segments.back() += joined[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      segments.emplace_back();
      continue;
    }
    segments.back() += c;
  }
  found = false;
  std::string out = segments[0];
  const std::string extended = std::string(param) + "*";
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const std::string key = LowerCase(Trim(std::string_view(segments[i]).substr(0, segments[i].find('='))));
    if (key == param || key.starts_with(extended)) {
      found = true;
      continue;
    }
    out += ";" + segments[i];
  }
  if (found) out += "; " + std::string(param) + "=\"" + value + "\"";
  return out;
}

// A token no other boundary of the message is likely to hold.
std::string BoundaryToken() {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto fallback = static_cast<unsigned long>(now) ^ static_cast<unsigned long>(::getpid());
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(fallback >> (8 * i));
  }
  std::string token = "----=_" + std::string(stamp);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char byte : random) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// Writes a text of CR LF lines into the message, doubling a leading "."
// as the stored form of a message wants it.
void WriteMessageText(std::ostream& out, const std::string& text) {
  for (const std::string& line : SplitLines(text)) {
    if (line.starts_with('.')) out << '.';
    out << line << "\r\n";
  }
}

class TRewriter final : public TPartWalker {
 public:
  TRewriter(TLineSource& source, std::ostream& out, const TMarks& marks)
      : TPartWalker(source), out_(out), marks_(marks) {}

  bool Changed() const { return changed_; }
  bool Failed() const { return failed_; }

 protected:
  void OnEnclosingHeader(const TPartHeader& header, bool terminated) override { WriteHeader(header.Header, terminated); }
  void OnMultipartHeader(const TPartHeader& header, bool terminated) override {
    WriteHeader(header.Header, terminated);
  }
  void OnPart(const TPartHeader& part, bool terminated, bool) override {
    skipping_ = dropUU_ = false;
    const std::string name = PartAttachmentName(part);
    TAttachmentObject* entry = nullptr;
    if (!name.empty() && marks_.Marked(name, entry)) {
      Replace(part, terminated, name, entry);
    } else {
      WriteHeader(part.Header, terminated);
    }
  }
  void OnNestedEnd() override { skipping_ = dropUU_ = false; }
  void OnDelimiter() override {
    skipping_ = dropUU_ = false;
    Source().CopyCurrent(out_);
  }
  void OnBodyLine(const std::string& line) override {
    // The lone "." ends a stored message, whatever part it falls in.
    if (Source().Current() == ".") {
      skipping_ = dropUU_ = false;
      Source().CopyCurrent(out_);
      return;
    }
    if (skipping_) return;
    std::string name;
    const bool begin = UUBeginName(line, name);
    if (dropUU_) {
      // A removed block ends with its "end" line; an empty line or a new
      // block ends it too, so that no text after a block without "end"
      // is lost.
      if (line.empty()) {
        dropUU_ = false;
      } else if (!begin) {
        if (IsUUEnd(line)) dropUU_ = false;
        return;
      } else {
        dropUU_ = false;
      }
    }
    TAttachmentObject* entry = nullptr;
    if (begin && marks_.Marked(name, entry)) {
      changed_ = true;
      if (marks_.Pattern.empty()) {
        dropUU_ = true;
        return;
      }
      out_ << RenamedBeginLine(Source().Current(), name) << "\r\n";
      return;
    }
    Source().CopyCurrent(out_);
  }

 private:
  void WriteHeader(const std::string& header, bool terminated) {
    out_ << header;
    if (terminated) out_ << "\r\n";
  }

  std::string RenamedBeginLine(const std::string& line, const std::string& name) const {
    std::string raw;
    const std::string newName = marks_.NewName(name);
    if (newName.empty() || !ParseUUBegin(line, raw)) return line;
    const std::size_t at = line.find(raw, 10);
    if (at == std::string::npos) return line;
    return line.substr(0, at) + newName + line.substr(at + raw.size());
  }

  void Replace(const TPartHeader& part, bool terminated, const std::string& name, const TAttachmentObject* entry) {
    changed_ = true;
    const std::vector<std::string> fields = HeaderFields(part.Header);
    if (marks_.Quiet && !marks_.Pattern.empty()) {
      // Renamed: the part stays, with the new name wherever the old one
      // stood.
      const std::string newName = marks_.NewName(name);
      for (const std::string& field : fields) {
        bool found = false;
        std::string replaced;
        if (!newName.empty() && IsField(field, "Content-Type"))
          replaced = ReplaceParameter(JoinedField(field), "name", newName, found);
        else if (!newName.empty() && IsField(field, "Content-Disposition"))
          replaced = ReplaceParameter(JoinedField(field), "filename", newName, found);
        if (found)
          out_ << replaced << "\r\n";
        else
          out_ << field;
      }
      if (terminated) out_ << "\r\n";
      return;
    }
    // The part's own header lines give way to the new ones, which take
    // the place of the first of them; other header lines (those of a
    // message whose whole body is the part) stay where they were.
    const bool cleaned = !marks_.Quiet && entry && entry->Cleaned && FileSizeOf(entry->CleanedFile) >= 0;
    std::string boundary;
    std::string lines;
    if (marks_.Quiet) {
      boundary = BoundaryToken();
      lines = "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
    } else if (cleaned) {
      lines = "Content-Type: application/octet-stream; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n";
    } else {
      lines = "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n";
    }
    bool placed = false;
    for (const std::string& field : fields) {
      if (!StartsWithNoCase(field, "Content-")) {
        out_ << field;
      } else if (!placed) {
        out_ << lines;
        placed = true;
      }
    }
    if (!placed) out_ << lines;
    out_ << "\r\n";
    skipping_ = true;
    if (marks_.Quiet) {
      out_ << "--" << boundary << "--\r\n";
    } else if (cleaned) {
      if (!Base64EncodeFile(out_, NativePath(entry->CleanedFile))) failed_ = true;
    } else {
      std::string notice = ServerText(ServerTextId::stVirusError) + "\r\n" +
                           FormatServerText(ServerTextId::stVirusRemoved, {name});
      if (entry && !entry->VirusName.empty()) {
        if (!notice.ends_with("\r\n")) notice += "\r\n";
        notice += ServerText(ServerTextId::stVirusName) + entry->VirusName + "\r\n";
      }
      WriteMessageText(out_, notice);
    }
  }

  std::ostream& out_;
  const TMarks& marks_;
  bool skipping_ = false;  // in the body of a replaced part
  bool dropUU_ = false;    // in a removed uuencoded block
  bool changed_ = false;
  bool failed_ = false;
};

// Rewrites one message file; true when it holds no marked part any more
// (rewritten, or nothing in it was marked).
bool RewriteMessage(const std::string& messageFile, const TMarks& marks) {
  TMessageReader reader(messageFile);
  if (!reader.IsOpen()) return false;
  const std::size_t slash = messageFile.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : messageFile.substr(0, slash + 1);
  const std::string target = UniqueFileName(folder, ".tmp", true);
  if (target.empty()) return false;
  const std::string nativeTarget = NativePath(target);
  bool changed = false;
  bool ok = false;
  {
    std::ofstream out(nativeTarget, std::ios::binary | std::ios::trunc);
    if (out) {
      TLineSource source(reader);
      TRewriter rewriter(source, out, marks);
      rewriter.Run();
      std::string line;
      while (source.Next(line)) source.CopyCurrent(out);
      out.flush();
      changed = rewriter.Changed();
      ok = out.good() && !rewriter.Failed() && !reader.Failed();
      out.close();
      ok = ok && !out.fail();
    }
  }
  if (!ok || !changed) {
    ::unlink(nativeTarget.c_str());
    return ok;
  }
  const std::string nativeMessage = NativePath(messageFile);
  struct stat st;
  if (::stat(nativeMessage.c_str(), &st) == 0) ::chmod(nativeTarget.c_str(), st.st_mode & 07777);
  if (std::rename(nativeTarget.c_str(), nativeMessage.c_str()) != 0) {
    ::unlink(nativeTarget.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool RemoveMarkedAttachments(TAttachmentList& list, bool quiet, bool removeAll, const std::string& newNamePattern) {
  std::vector<std::string> files;
  bool unremovable = false;
  bool marked = false;
  for (const auto& entry : list) {
    if (!entry) continue;
    if (entry->RemoveState == 1) unremovable = true;
    if (entry->RemoveState == 2) marked = true;
    if (!entry->MessageFile.empty() && std::find(files.begin(), files.end(), entry->MessageFile) == files.end())
      files.push_back(entry->MessageFile);
  }
  if (!marked || unremovable) return false;
  bool all = true;
  for (const std::string& file : files) {
    TMarks marks;
    marks.Quiet = quiet;
    marks.RemoveAll = removeAll;
    marks.Pattern = newNamePattern;
    for (const auto& entry : list)
      if (entry && entry->RemoveState == 2 && entry->MessageFile == file) marks.Entries.push_back(entry.get());
    if (!RewriteMessage(file, marks)) all = false;
  }
  return all;
}
