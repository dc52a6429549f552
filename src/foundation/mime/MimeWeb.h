#pragma once
// URL and HTML text helpers, virtual paths, and the fixed HTTP reply pages of
// the suite's web-facing services.
//
// - UrlEncode keeps "-", ".", "/", "_", the digits and the ASCII letters and
//   writes every other byte as "%" and two lower-case hexadecimal digits
//   (upper-case with upperCaseDigits, as URLs built from message templates
//   are written).
// - UrlDecode turns "+" into a blank unless keepPlus is set, then each "%"
//   and the (up to) two characters after it into the byte they give read as
//   hexadecimal, a non-digit counting as 0. A "%" that gives the byte 0 (or
//   "%25") is written as "%", so no NUL byte comes out of a URL, and nothing
//   decoded is decoded again.
// - ExtractUrl finds prefix (empty: "http://"; compared without regard to
//   ASCII case) in text, or starts at the 1-based position start when that
//   is not 0, and gives the text up to the first blank, double quote or "/"
//   after the prefix (in link mode: LF, blank, double quote or "<"), trimmed
//   and URL-decoded with "+" as a blank. Empty when the prefix is absent or
//   start lies past the text.
// - HtmlToText drops CR LF pairs, turns "<br>" and "<br/>" into CR LF and
//   "&nbsp;" into a blank (any letter case), strips the tags, decodes the
//   entities (XMLUnescape) and collapses double blanks.
// - StripHTMLTags removes every "<...>" tag (a "br" tag becomes a blank; a
//   "<" with no ">" after it stays) and decodes numeric character references
//   as XMLUnescape does: the character in UTF-8, while a reference to 0, to
//   a surrogate or past U+10FFFF is dropped, so no NUL byte or broken UTF-8
//   comes out. With keepLink the first "http://" link's scheme and host are
//   appended first, after a blank, so they survive.
// - NormalizeVirtualPath: "*" and "" stay; otherwise "\" becomes "/" and a
//   "/" is added at the start and at the end where missing.
// - ResolveDotSegments removes the "." and ".." segments of a path as
//   RFC 3986 section 5.2.4 does: ‘/a/b/../c’ gives ‘/a/c’, ‘/../a’ gives
//   ‘/a’, and names that only contain dots, such as ‘..a’ or ‘a..’, stay.
//
// HTTP reply pages: each is a complete response head and HTML page whose
// "%s" placeholders the sending service fills in order (protocol version,
// date, then the realm or location of the extra header where there is one,
// then for hpProxyInfo the title and the two parts of the message), with
// FormatText (TextFormat.h). The filler must not pass line breaks in a value
// that lands in a header line.
//
// Results are new strings owned by the caller; the pages are built once and
// never change, so every function is safe from any thread.
#include <array>
#include <string>
#include <string_view>

std::string UrlEncode(std::string_view text, bool upperCaseDigits = false);
std::string UrlDecode(std::string_view text, bool keepPlus = false);
std::string ExtractUrl(std::string_view text, std::string_view prefix = {}, std::size_t start = 0,
                       bool linkMode = false);
std::string HtmlToText(std::string_view html);
std::string StripHTMLTags(std::string_view text, bool keepLink = false);
std::string NormalizeVirtualPath(std::string_view path);
std::string ResolveDotSegments(std::string_view path);

enum THttpReplyPage : int {
  hpNotFound = 0,             // 404 Not Found
  hpResourceAccessError = 1,  // 404 Resource Access Error
  hpInternalError = 2,        // 500 Internal Server Error
  hpInternalError2 = 3,       // the same page a second time
  hpServiceUnavailable = 4,   // 503 Service Unavailable
  hpAccessDenied = 5,         // 401 with a realm
  hpAccessDenied400 = 6,      // 400 Access Denied
  hpBadRequest = 7,           // 400 Bad Request
  hpDocumentMoved = 8,        // 302 with a location
  hpProxyInfo = 9,            // 200 OK page of the proxy
  hpProxyAuthentication = 10  // 407 with a realm
};
inline constexpr std::size_t HttpReplyPageCount = 11;

const std::array<std::string, HttpReplyPageCount>& HttpReplyPages();
