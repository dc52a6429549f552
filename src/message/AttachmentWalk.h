#pragma once
// What extraction and removal of attachments share, so that both see the
// same parts, the same names and the same lines of a message. Private to
// Attachments.cpp and AttachmentRemoval.cpp.
//
// Lines. TLineSource hands out the lines of a message through a
// TMessageReader. The line the walk looks at is cut to kLineCut bytes (the
// rest of a longer line is skipped), but CopyCurrent copies the whole line,
// so that rewriting a message never shortens a line of a part it keeps.
// Lines are written back with CR LF.
//
// Part headers. ReadHeader reads a header block (continuation lines joined,
// limits MimeMaxHeaderBytes and MimeMaxHeaderLines of MimeReader.h) and
// tells whether an empty line ended it, so that a rewrite puts back exactly
// the empty line it took.
//
// The walk. TPartWalker reads the message as nested levels: the message
// header is the first part header; a part with a boundary opens a level
// whose parts start at lines beginning with "--" + boundary and which ends
// at that delimiter + "--". A delimiter of an enclosing level also ends the
// inner levels (a missing closing line loses no part after it). A
// "message/rfc822" part has the header of the enclosed message read at
// once, and that header stands for the part. A message whose header names
// no content type may still hold an undeclared multipart body: a first
// "--" line without blanks, of at least 3 characters, followed by a line
// beginning with "Content-". Limits: MimeMaxDepth levels (a deeper part
// with a boundary counts as a single part) and MimeMaxParts part headers
// (the walk then ends as if the file had ended).
//
// Nothing here throws; one walk is used by one thread.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeReader.h"

namespace attachment_detail {

// The most bytes of a line the walk looks at.
inline constexpr std::size_t kLineCut = 255;
// The capacity of the entries' names.
inline constexpr std::size_t kNameCapacity = 255;

class TLineSource {
 public:
  explicit TLineSource(TMessageReader& reader) : reader_(reader) {}

  // The next line, cut to kLineCut bytes; false at the end of the input.
  bool Next(std::string& line);
  // The next Next hands out the current line again.
  void Unread() { repeat_ = true; }
  // The line after the current one, without moving on; nullptr at the end.
  // Only for a current line shorter than MimeMaxLineLength.
  const std::string* Peek();
  // The current line: its first MimeMaxLineLength bytes.
  const std::string& Current() const { return full_; }
  // True when the current line may go on beyond Current().
  bool CurrentGoesOn() const { return restPending_; }
  // Writes the whole current line and CR LF.
  void CopyCurrent(std::ostream& out);
  // Reads a header block from the next line on, or from the current line
  // with withCurrent; true when an empty line ended it.
  bool ReadHeader(TPartHeader& part, bool withCurrent);

 private:
  bool RawNext(std::string& piece);
  // Reads the pieces left of the current line, writing them to out or
  // appending them to into (up to the header limit) when given.
  void ConsumeRest(std::ostream* out, std::string* into);

  TMessageReader& reader_;
  std::string full_;
  std::string stash_;  // the first piece of the next line, read ahead
  bool haveStash_ = false;
  bool restPending_ = false;
  bool repeat_ = false;
};

// The attachment name of a part: its file name (PartFileName) cleaned by
// CleanAttachmentName and cut to kNameCapacity bytes; empty when it has
// none.
std::string PartAttachmentName(const TPartHeader& part);
// True for a uuencode "begin" line; name gets its name cleaned and cut as
// above (it may come out empty).
bool UUBeginName(std::string_view line, std::string& name);
// True for the "end" line of a uuencoded block (any case, trailing blanks
// ignored).
bool IsUUEnd(std::string_view line);

class TPartWalker {
 public:
  explicit TPartWalker(TLineSource& source) : source_(source) {}
  virtual ~TPartWalker() = default;
  TPartWalker(const TPartWalker&) = delete;
  TPartWalker& operator=(const TPartWalker&) = delete;

  // Walks the message from its first line. Returns when the message has
  // ended, the top level was closed by its delimiter, a hook stopped the
  // walk, or the part limit was reached; lines after that are left unread.
  void Run();

 protected:
  // The outer header of a "message/rfc822" part (the enclosed header
  // follows as the part); terminated: an empty line ended it.
  virtual void OnEnclosingHeader(const TPartHeader&, bool /*terminated*/) {}
  // The header of a nested multipart, before its level is walked.
  virtual void OnMultipartHeader(const TPartHeader&, bool /*terminated*/) {}
  // The header of a part whose body lines follow. messageBody: it is the
  // body of a message whose header names no content type.
  virtual void OnPart(const TPartHeader& part, bool terminated, bool messageBody) = 0;
  // A nested level has ended; the lines that follow belong to no part.
  virtual void OnNestedEnd() {}
  // The current line is a delimiter of the innermost level.
  virtual void OnDelimiter() = 0;
  // The current line (cut to kLineCut bytes) is any other line.
  virtual void OnBodyLine(const std::string& line) = 0;

  void Stop() { stopped_ = true; }
  TLineSource& Source() { return source_; }

 private:
  enum class TMatch { None, Opens, Closes, Enclosing };
  TMatch Match(const std::string& line) const;
  void Enter(TPartHeader& part, bool terminated, bool top);
  void Level();
  bool UndeclaredMultipart(const std::string& line);

  TLineSource& source_;
  std::vector<std::string> delimiters_;  // "--" + boundary per open level; the top one may be empty
  std::size_t parts_ = 0;
  bool topWithoutType_ = false;
  bool stopped_ = false;
};

}  // namespace attachment_detail
