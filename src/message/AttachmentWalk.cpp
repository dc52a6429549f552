/*
 * Walks a message line by line and reports its MIME structure to subclasses through hooks.
 * TLineSource reads pieces from a TMessageReader, treats reader pieces that continue a line as the
 * rest of the current line, and can read one line ahead into a stash. TPartWalker reads a header
 * block, then walks each level, matching lines against a stack of delimiters and recursing into
 * nested multiparts and enclosed messages. Both keep state between calls, so ConsumeRest must run
 * before any new line is read.
 */
#include "message/AttachmentWalk.h"

#include <ostream>

#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/Attachments.h"

namespace attachment_detail {

namespace {

std::string CutName(std::string name) {
  name.resize(Utf8CutLength(name, kNameCapacity));
  return name;
}

bool AttachmentWalkStartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// ---- lines ------------------------------------------------------------------

bool TLineSource::RawNext(std::string& piece) {
  // A line read ahead by Peek or ConsumeRest is handed out before anything new is read.
  if (haveStash_) {
    piece = std::move(stash_);
    stash_.clear();
    haveStash_ = false;
    return true;
  }
  // Pieces that continue a line nobody wanted the rest of are skipped.
  while (reader_.ReadLine(piece))
    if (!reader_.ContinuesLine()) return true;
  piece.clear();
  return false;
}

// restPending_ is cleared first, so a second call reads nothing; the first piece that does not
// continue the line belongs to the next line and is stashed.
void TLineSource::ConsumeRest(std::ostream* out, std::string* into) {
  if (!restPending_) return;
  restPending_ = false;
  std::string piece;
  while (reader_.ReadLine(piece)) {
    if (!reader_.ContinuesLine()) {
      stash_ = std::move(piece);
      haveStash_ = true;
      return;
    }
    if (out) *out << piece;
    // The size is checked before appending, so into can pass the header limit by up to one piece.
    if (into && into->size() <= MimeMaxHeaderBytes) into->append(piece);
  }
}

bool TLineSource::Next(std::string& line) {
  if (repeat_) {
    repeat_ = false;
  } else {
    // Whatever is left of the previous line is skipped, so the next piece really starts a new
    // line.
    ConsumeRest(nullptr, nullptr);
    if (!RawNext(full_)) {
      line.clear();
      return false;
    }
    // A piece of MimeMaxLineLength bytes or more may have been split by the reader, so more pieces
    // can follow.
    restPending_ = full_.size() >= MimeMaxLineLength;
  }
  // full_ keeps the whole first piece for CopyCurrent; only the walk's copy is cut.
  line.assign(full_, 0, kLineCut);
  return true;
}

const std::string* TLineSource::Peek() {
  ConsumeRest(nullptr, nullptr);
  if (!haveStash_) {
    std::string piece;
    if (!RawNext(piece)) return nullptr;
    stash_ = std::move(piece);
    haveStash_ = true;
  }
  return &stash_;
}

void TLineSource::CopyCurrent(std::ostream& out) {
  out << full_;
  ConsumeRest(&out, nullptr);
  out << "\r\n";
}

bool TLineSource::ReadHeader(TPartHeader& part, bool withCurrent) {
  std::string text;
  std::size_t lines = 0;
  bool terminated = false;
  auto take = [&] {
    text += full_;
    ConsumeRest(nullptr, &text);
    text += "\r\n";
    ++lines;
  };
  if (withCurrent) {
    take();
  } else {
    ConsumeRest(nullptr, nullptr);
  }
  // An Unread before the header must not replay a line the header has already passed.
  repeat_ = false;
  while (text.size() <= MimeMaxHeaderBytes && lines <= MimeMaxHeaderLines) {
    if (!RawNext(full_)) break;
    restPending_ = full_.size() >= MimeMaxLineLength;
    if (full_.empty()) {
      terminated = true;
      break;
    }
    take();
  }
  // The header lines are consumed, so Current is empty and nothing of them is left pending.
  full_.clear();
  restPending_ = false;
  ParsePartHeader(text, part);
  return terminated;
}

// ---- names ------------------------------------------------------------------

std::string PartAttachmentName(const TPartHeader& part) { return CutName(CleanAttachmentName(PartFileName(part))); }

bool UUBeginName(std::string_view line, std::string& name) {
  std::string raw;
  if (!ParseUUBegin(line, raw)) return false;
  name = CutName(CleanAttachmentName(raw));
  return true;
}

bool IsUUEnd(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return SameText(line, "end");
}

// ---- the walk -----------------------------------------------------------------

TPartWalker::TMatch TPartWalker::Match(const std::string& line) const {
  // Any delimiter starts with "--", so shorter lines and all other lines are body lines.
  if (line.size() < 2 || line[0] != '-' || line[1] != '-') return TMatch::None;
  const std::string& own = delimiters_.back();
  // With boundary "b", own is "--b": "--b--" closes the level, while "--b" and also "--bx" open a
  // part.
  if (!own.empty() && line.starts_with(own))
    return std::string_view(line).substr(own.size()).starts_with("--") ? TMatch::Closes : TMatch::Opens;
  // Outer levels are checked from the innermost outward; the post-decrement skips the innermost
  // level, which was already checked.
  for (std::size_t level = delimiters_.size() - 1; level-- > 0;) {
    const std::string& outer = delimiters_[level];
    if (!outer.empty() && line.starts_with(outer)) return TMatch::Enclosing;
  }
  return TMatch::None;
}

void TPartWalker::Run() {
  TPartHeader top;
  const bool terminated = source_.ReadHeader(top, false);
  topWithoutType_ = top.ContentType.empty();
  // The top level's delimiter is empty, so it matches nothing until UndeclaredMultipart sets one.
  delimiters_.assign(1, std::string());
  Enter(top, terminated, true);
  if (!stopped_) Level();
}

void TPartWalker::Enter(TPartHeader& part, bool terminated, bool top) {
  ++parts_;
  // The enclosed message's header replaces the part and counts as one more part.
  if (part.ContentType == "message/rfc822") {
    OnEnclosingHeader(part, terminated);
    TPartHeader inner;
    terminated = source_.ReadHeader(inner, false);
    ++parts_;
    part = std::move(inner);
  }
  // At the depth limit a part with a boundary is passed to OnPart as a single part.
  if (!part.Boundary.empty() && delimiters_.size() < MimeMaxDepth) {
    OnMultipartHeader(part, terminated);
    delimiters_.push_back("--" + part.Boundary);
    Level();
    delimiters_.pop_back();
    OnNestedEnd();
    return;
  }
  OnPart(part, terminated, top && topWithoutType_);
}

// The two lines that start an undeclared multipart body: the current one
// becomes the top level's delimiter and the next one starts a part header.
bool TPartWalker::UndeclaredMultipart(const std::string& line) {
  if (delimiters_.size() != 1 || !delimiters_.back().empty() || !topWithoutType_) return false;
  // Peek needs a current line that does not go on.
  if (source_.CurrentGoesOn() || !line.starts_with("--")) return false;
  const std::string delimiter = Trim(line);
  if (delimiter.size() < 3 || delimiter.find_first_of(" \t") != std::string::npos) return false;
  const std::string* next = source_.Peek();
  if (!next || !AttachmentWalkStartsWithNoCase(*next, "Content-")) return false;
  OnDelimiter();
  delimiters_.back() = delimiter;
  std::string header;
  // Moves onto the peeked line so ReadHeader can take it as the header's first line.
  source_.Next(header);
  TPartHeader part;
  const bool terminated = source_.ReadHeader(part, true);
  Enter(part, terminated, false);
  return true;
}

void TPartWalker::Level() {
  std::string line;
  while (!stopped_ && source_.Next(line)) {
    switch (Match(line)) {
      case TMatch::Enclosing:
        // The enclosing Level reads this line again and matches it as its own delimiter.
        source_.Unread();
        return;
      case TMatch::Closes:
        OnDelimiter();
        return;
      case TMatch::Opens: {
        OnDelimiter();
        // stopped_ ends every enclosing Level loop as well, so the walk ends as if the input had
        // ended.
        if (parts_ >= MimeMaxParts) {
          stopped_ = true;
          return;
        }
        TPartHeader part;
        const bool terminated = source_.ReadHeader(part, false);
        Enter(part, terminated, false);
        continue;
      }
      case TMatch::None:
        break;
    }
    if (UndeclaredMultipart(line)) continue;
    OnBodyLine(line);
  }
}

}  // namespace attachment_detail
