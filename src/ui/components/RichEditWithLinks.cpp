/*
 * Keeps the text as a list of UTF-8 lines plus a list of link ranges in whole-text character
 * positions, and shows them as an HTML page in the inherited browser view. Every change to lines
 * or links calls Render, which rebuilds the page with PageText unless a BeginUpdate is open, in
 * which case EndUpdate renders once. PageText writes each link as an anchor whose href is the
 * link's index in links_, and LinkHref turns a clicked href back into that range for
 * OnLinkClicked.
 */
#include "ui/components/RichEditWithLinks.h"

#include <algorithm>

#include "ui/StdCtrls.h"

using namespace ui;

TRichEditWithLinks::TRichEditWithLinks(TComponent* owner) : TWebBrowser(owner) {
  // The href is the decimal index into links_ that PageText wrote for the anchor.
  OnLinkClick = [this](TComponent*, const std::string& href) { LinkHref(href); };
  OnCaretMove = [this](TComponent*) { selLength_ = 0; };
  Render();
}

void TRichEditWithLinks::EndUpdate() {
  // Only the outermost EndUpdate renders, and only when a Render was held back; an EndUpdate
  // without a BeginUpdate changes nothing.
  if (updating_ > 0 && --updating_ == 0 && dirty_) Render();
}

void TRichEditWithLinks::Clear() {
  lines_.clear();
  links_.clear();
  selLength_ = 0;
  Render();
}

void TRichEditWithLinks::AddLine(const std::string& line) {
  // One line each: a line break inside would shift every later position.
  std::string clean = line;
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  std::replace(clean.begin(), clean.end(), '\r', ' ');
  lines_.push_back(std::move(clean));
  Render();
}

int TRichEditWithLinks::LineStart(int line) const {
  int pos = 0;
  for (int i = 0; i < line && i < LineCount(); ++i) pos += Utf8Length(lines_[static_cast<size_t>(i)]) + 1;
  // Beyond the last line the final break is not counted, so the example above gives 7 - 1 = 6, the
  // text's length.
  return line >= LineCount() ? std::max(0, pos - 1) : pos;
}

int TRichEditWithLinks::TextLength() const { return LineStart(LineCount()); }

int TRichEditWithLinks::LineFromChar(int pos) const {
  if (lines_.empty()) return -1;
  int start = 0;
  for (int i = 0; i < LineCount(); ++i) {
    const int end = start + Utf8Length(lines_[static_cast<size_t>(i)]);
    if (pos <= end) return i;
    start = end + 1;
  }
  return LineCount() - 1;
}

void TRichEditWithLinks::SetLink(int start, int length, bool link) {
  if (link) {
    // Empty or negative ranges are not stored; overlapping or repeated ranges are kept as added.
    if (length > 0) links_.push_back({start, length});
  } else {
    // Both ends count: a link starting exactly at start + length is removed too.
    std::erase_if(links_, [&](const TLinkRange& r) { return r.Start >= start && r.Start <= start + length; });
  }
  Render();
}

std::string TRichEditWithLinks::LinkText(const TLinkRange& range) const {
  const int line = LineFromChar(range.Start);
  if (line < 0) return {};
  const std::string& text = lines_[static_cast<size_t>(line)];
  // Character offset within the line, turned into byte offsets by Utf8Offset because lines hold
  // UTF-8.
  const int offset = range.Start - LineStart(line);
  const size_t from = Utf8Offset(text, offset);
  return text.substr(from, Utf8Offset(text, offset + range.Length) - from);
}

void TRichEditWithLinks::SetSelection(int start, int length) {
  selLength_ = std::max(0, length);
  SetCaretPos(std::max(0, start));
}

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string TRichEditWithLinks::PageText() const {
  std::string page = "<html><body style=\"white-space:pre\">";
  int start = 0;
  for (const std::string& line : lines_) {
    const int length = Utf8Length(line);
    page += "<p style=\"margin:0; white-space:pre\">";
    int at = 0;  // characters of the line written so far
    std::vector<std::pair<size_t, TLinkRange>> inLine;
    for (size_t i = 0; i < links_.size(); ++i) {
      const TLinkRange& r = links_[i];
      // Only links starting among this line's characters are drawn here; one starting on the line
      // break is never shown.
      if (r.Start >= start && r.Start < start + length) inLine.push_back({i, r});
    }
    std::sort(inLine.begin(), inLine.end(),
              [](const auto& a, const auto& b) { return a.second.Start < b.second.Start; });
    for (const auto& [index, r] : inLine) {
      const int from = r.Start - start;
      if (from < at) continue;  // overlaps the link before
      // A link running past the line's end is cut at the end of this line.
      const int to = std::min(length, from + r.Length);
      AppendEscaped(page, std::string_view(line).substr(Utf8Offset(line, at), Utf8Offset(line, from) - Utf8Offset(line, at)));
      page += "<a href=\"" + std::to_string(index) + "\">";
      AppendEscaped(page, std::string_view(line).substr(Utf8Offset(line, from), Utf8Offset(line, to) - Utf8Offset(line, from)));
      page += "</a>";
      at = to;
    }
    AppendEscaped(page, std::string_view(line).substr(Utf8Offset(line, at)));
    page += "</p>";
    start += length + 1;
  }
  page += "</body></html>";
  return page;
}

void TRichEditWithLinks::Render() {
  if (updating_ > 0) {
    dirty_ = true;
    return;
  }
  dirty_ = false;
  // Cleared before rebuilding so a later EndUpdate does not render the same state again.
  SetText(PageText());
}

void TRichEditWithLinks::LinkHref(const std::string& href) {
  size_t index = 0;
  for (char c : href) {
    if (c < '0' || c > '9') return;
    index = index * 10 + static_cast<size_t>(c - '0');
    // Stopping as soon as the index exceeds the link count keeps a long digit string from
    // overflowing.
    if (index > links_.size()) return;
  }
  // An empty href would otherwise be read as index 0.
  if (href.empty() || index >= links_.size()) return;
  const TLinkRange range = links_[index];
  if (OnLinkClicked) OnLinkClicked(this, range.Start, LinkText(range));
}
