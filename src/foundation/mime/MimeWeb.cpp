/*
 * Holds the URL and HTML text helpers, virtual-path cleanup and the fixed HTTP reply pages. The
 * helpers chain: HtmlToText strips tags through StripHTMLTags, which may first pull a link out
 * with ExtractUrl, which in turn decodes it with UrlDecode. ResolveDotSegments drops path segments
 * through RemoveLastSegment. HttpReplyPages builds every page once from a table of PageRow entries
 * through BuildPage and keeps the results in a function-local static.
 */
#include "foundation/mime/MimeWeb.h"

#include <cstdint>
#include <vector>

#include "foundation/mime/MimePrivate.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"

using namespace mime_detail;

namespace {

// Only ASCII letters, digits and "-", ".", "/", "_" pass, so every byte of 128 or more is escaped
// by UrlEncode.
bool IsUrlSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

// Cuts at the last "/", so "/a/b" becomes "/a". A path with no "/" becomes empty.
void RemoveLastSegment(std::string& path) {
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// One reply page's varying texts. extraHeader is an optional header line without its CR LF, and
// bodyTag chooses whether "<BODY>" is written.
struct PageRow {
  std::string_view status;
  std::string_view extraHeader;
  std::string_view title;
  std::string_view message;
  std::string_view footer;
  bool bodyTag;
};

// The placeholders appear in the order the filler supplies them: the leading "%s" before the
// status, the "%s" of the Date line, then any "%s" in extraHeader, title and message.
std::string BuildPage(const PageRow& row) {
  std::string page = "%s ";
  page += row.status;
  page += "\r\nServer: Tarnwick/8.3\r\nDate: %s\r\n";
  if (!row.extraHeader.empty()) {
    page += row.extraHeader;
    page += "\r\n";
  }
  page += "Content-Type: text/html\r\n\r\n";
  page += "<HTML><HEAD><TITLE>";
  page += row.title;
  page += "</TITLE></HEAD>";
  if (row.bodyTag) page += "<BODY>";
  page +=
      "<table width=\"400\" cellpadding=\"3\" cellspacing=\"5\">"
      "<tr><td style=\"font: 10pt/10pt verdana\"><b>Page cannot be displayed</b></td></tr>"
      "<tr><td style=\"font: 8pt/11pt verdana\">";
  page += row.message;
  page +=
      "</td></tr>"
      "<tr><td style=\"font: 8pt/11pt verdana\"><hr color=\"#C0C0C0\">";
  page += row.footer;
  page += "</td></tr></table></BODY></HTML>";
  return page;
}

}  // namespace

// Each unsafe byte takes three characters, which is why three times the input is reserved. For
// example, "a b" gives "a%20b".
std::string UrlEncode(std::string_view text, bool upperCaseDigits) {
  const char* kHex = upperCaseDigits ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    if (IsUrlSafe(c)) {
      out.push_back(c);
    } else {
      const auto b = static_cast<std::uint8_t>(c);
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text, bool keepPlus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && !keepPlus) {
      out.push_back(' ');
    } else if (c == '%') {
      // Takes up to two characters, fewer at the end of the text. For example, a trailing "%4"
      // takes only "4", and i advances by one.
      const std::string digits(text.substr(i + 1, 2));
      const auto byte = static_cast<char>(HexToInt(digits) & 0xFF);
      // A result of 0 is written as "%" so that no NUL byte is produced.
      out.push_back(byte == 0 ? '%' : byte);
      i += digits.size();
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// start is 1-based, so position 0 of text is start 1. A start equal to the text length still
// yields its last character.
std::string ExtractUrl(std::string_view text, std::string_view prefix, std::size_t start, bool linkMode) {
  const std::string_view pre = prefix.empty() ? std::string_view("http://") : prefix;
  std::size_t begin;
  if (start != 0) {
    if (start > text.size()) return {};
    begin = start - 1;
  } else {
    begin = FindNoCase(text, pre);
    if (begin == std::string_view::npos) return {};
  }
  // Clamping keeps a prefix that ends the text from searching past its end.
  const std::size_t from = begin + pre.size() < text.size() ? begin + pre.size() : text.size();
  const std::size_t end = text.find_first_of(linkMode ? std::string_view("\n \"<") : std::string_view(" \"/"), from);
  return UrlDecode(Trim(text.substr(begin, end == std::string_view::npos ? end : end - begin)), false);
}

std::string HtmlToText(std::string_view html) {
  if (html.empty()) return {};
  std::string text(html);
  // Existing CR LF pairs go first, so the only line breaks left are the ones made from br tags.
  StrReplace(text, "\r\n", "", true, true);
  StrReplace(text, "<br>", "\r\n", false, true);
  StrReplace(text, "<br/>", "\r\n", false, true);
  StrReplace(text, "&nbsp;", " ", false, true);
  text = XMLUnescape(StripHTMLTags(text, false), true);
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
  return out;
}

std::string StripHTMLTags(std::string_view text, bool keepLink) {
  std::string source(text);
  // The URL is appended before stripping, so it survives even when it stood inside a tag.
  if (keepLink && FindNoCase(text, "http://") != std::string_view::npos) {
    source += ' ';
    source += ExtractUrl(text);
  }
  // One pass: a "<" followed by another "<" before any ">" is plain text;
  // a "<...>" is dropped, and a br tag leaves a blank.
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t open = source.find('<', pos);
    if (open == std::string::npos) break;
    std::size_t close = source.find_first_of("<>", open + 1);
    // The last "<" before a ">" opens the tag, and earlier ones stay as text. For example,
    // "a<b<c>d" gives "a<bd".
    while (close != std::string::npos && source[close] == '<') {
      open = close;
      close = source.find_first_of("<>", open + 1);
    }
    // With no ">" left, the rest, including the "<", is kept.
    if (close == std::string::npos) break;
    out.append(source, pos, open - pos);
    const std::string inner = LowerCase(std::string_view(source).substr(open + 1, close - open - 1));
    if (inner == "br" || inner == "br/") out.push_back(' ');
    pos = close + 1;
  }
  out.append(source, pos, std::string::npos);
  return XMLDecodeCharacterReferences(out);
}

std::string NormalizeVirtualPath(std::string_view path) {
  if (path.empty() || path == "*") return std::string(path);
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  // out is not empty here, so back() and front() are valid. For example, "a\b" becomes "/a/b/".
  if (out.back() != '/') out.push_back('/');
  if (out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

// Each branch consumes input, so the loop ends. Tracing "/a/b/../c": "/a" and "/b" are copied,
// "/../c" leaves "/c" and drops "/b", then "/c" is copied, giving "/a/c".
std::string ResolveDotSegments(std::string_view path) {
  std::string_view in = path;
  std::string out;
  out.reserve(path.size());
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      RemoveLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      RemoveLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A segment is taken together with its leading "/", up to the next "/".
      const std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      const std::size_t take = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, take));
      in.remove_prefix(take);
    }
  }
  return out;
}

const std::array<std::string, HttpReplyPageCount>& HttpReplyPages() {
  // The lambda runs once, on first call, with the language's guarantee for static initialization
  // across threads.
  static const std::array<std::string, HttpReplyPageCount> pages = [] {
    static constexpr std::string_view kDenied = "Access denied.";
    const PageRow rows[HttpReplyPageCount] = {
        {"404 Not Found", "", "404 Not Found", "The requested URL was not found on this server.",
         "<br>Tarnwick<br>404 Not found", true},
        {"404 Resource Access Error", "", "404 Resource Access Error",
         "The requested URL was found on this server but cannot be currently accessed.",
         "<br>Tarnwick<br>404 Resource Access Error", true},
        {"500 Internal Server Error", "", "Internal Server Error", "Internal server error.",
         "<br>Tarnwick<br>500 Internal Server Error", false},
        {"500 Internal Server Error", "", "Internal Server Error", "Internal server error.",
         "<br>Tarnwick<br>500 Internal Server Error", false},
        {"503 Service Unavailable", "", "Service Unavailable", "Server too busy.",
         "<br>Tarnwick<br>500 Internal Server Error", false},
        {"401 Access Denied", "WWW-Authenticate: Basic realm=\"%s\"", "401 Access denied", kDenied,
         "<br>Tarnwick<br>401 Access denied", true},
        {"400 Access Denied", "", "400 Access denied", kDenied, "<br>Tarnwick<br>400 Access denied", true},
        {"400 Bad Request", "", "400 Bad request", "Bad request.", "<br>Tarnwick<br>400 Bad request", true},
        {"302 Document Moved", "Location: %s", "302 Document Moved", "Document Moved Temporarily.",
         "<br>Tarnwick<br>302 Document Moved Temporarily", true},
        {"200 OK", "", "Tarnwick Proxy: %s", "%s%s", "<br>Tarnwick Proxy", true},
        {"407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"%s\"",
         "407 Proxy Authentication Required", "Access denied", "<br>Tarnwick<br>407 Proxy Authentication Required",
         true},
    };
    std::array<std::string, HttpReplyPageCount> built;
    // The pages are built in table order, so index i matches the THttpReplyPage value i.
    for (std::size_t i = 0; i < HttpReplyPageCount; ++i) built[i] = BuildPage(rows[i]);
    return built;
  }();
  return pages;
}
