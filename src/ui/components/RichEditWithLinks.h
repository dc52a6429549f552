#pragma once
// TRichEditWithLinks: a read-only text of lines in which character ranges
// are links, shown through the HTML view (TWebBrowser), which neither wraps
// the lines nor follows the links.
//
// Coordinates: character positions (Unicode characters) in the whole text,
// the lines joined with one line break each, so line i starts at the sum of
// the lengths of the lines before it plus i. The caret and the selection
// length use the same positions; the caret is the view's own.
//
// Lines and links are kept by the model; the page is rendered once per
// change, or once at EndUpdate when changed inside BeginUpdate/EndUpdate.
// A click on a link reaches OnLinkClicked with the link's start position and
// its text. User-interface thread only.
#include <functional>
#include <string>
#include <vector>

#include "ui/ExtCtrls.h"

class TRichEditWithLinks : public ui::TWebBrowser {
 public:
  explicit TRichEditWithLinks(ui::TComponent* owner);
  UI_CLASS(TRichEditWithLinks)

  struct TLinkRange {
    int Start = 0;
    int Length = 0;
  };

  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  void Clear();
  void AddLine(const std::string& line);
  int LineCount() const { return static_cast<int>(lines_.size()); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The line holding a position (a line break belongs to the line it ends);
  // positions beyond the text give the last line, and -1 without lines.
  int LineFromChar(int pos) const;
  // Start position of a line (the text's length beyond the last line).
  int LineStart(int line) const;
  int TextLength() const;

  // Gives a range the link attribute, or takes it away from every link that
  // starts inside the range.
  void SetLink(int start, int length, bool link);
  const std::vector<TLinkRange>& Links() const { return links_; }
  std::string LinkText(const TLinkRange& range) const;

  int SelStart() const { return CaretPos(); }
  int SelLength() const { return selLength_; }
  void SetSelection(int start, int length);

  // The rendered page (HTML), for the view.
  std::string PageText() const;

  std::function<void(ui::TComponent* Sender, int position, const std::string& text)> OnLinkClicked;

 private:
  void Render();
  void LinkHref(const std::string& href);
  std::vector<std::string> lines_;
  std::vector<TLinkRange> links_;
  int selLength_ = 0;
  int updating_ = 0;
  bool dirty_ = false;
};
