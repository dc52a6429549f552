#pragma once
// "servicebind.dat" in the server's config folder: the addresses every
// service listens on, one binding a line, CR LF after every line:
//
//   tag;IP address;port;certificate
//
// The tag names the service (and whether the binding is TLS); an empty IP
// address means all addresses; the port is the text as typed; the
// certificate is a file name. The lines of all services share the file in
// any order, and the service dialog edits only its own service's lines.
//
// Reading: the text splits at LF (a CR before it dropped), each line passes
// StripComments, an empty result is skipped. Its first four ";" fields, each
// trimmed and cut to 255 bytes, are tag, IP, port and certificate; further
// fields are ignored. A line whose tag equals this service's binding tag or
// TLS tag exactly (letter case counts) becomes a row; any other line is kept
// as StripComments left it, in its order, to be written back before this
// service's rows, written so that StripComments gives it back unchanged
// (ProtectComments: "#" doubled and so on). Comments are therefore dropped
// when the file is rewritten, and every value stays as it was read.
//
// Writing: the other lines, then one line per row (the TLS tag when the row
// is marked SSL, else the binding tag); a row whose tag is empty (a TLS
// binding of a service without a TLS tag) is not written; a row's line is
// written through ProtectComments as well, so a "#" in a value survives.
// The whole text is trimmed and ends with CR LF. Fields are written whole:
// each holds at most 255 bytes, so no line is cut. Nothing here throws.
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kServiceBindFileName[] = "servicebind.dat";

struct TServiceBinding {
  std::string IP;  // empty: all addresses
  std::string Port;
  std::string Certificate;
  bool SSL = false;  // the line carried the service's TLS tag
  bool operator==(const TServiceBinding&) const = default;
};

// A service's two tags; both empty for a service with no bindings of its
// own (LDAP, or a number that is no service).
struct TServiceBindingTags {
  std::string_view Tag;
  std::string_view SSLTag;
};
TServiceBindingTags ServiceBindingTags(int serviceType);

struct TServiceBindFile {
  std::vector<TServiceBinding> Rows;  // this service's bindings, in file order
  std::string OtherLines;             // every other line as written back, each followed by CR LF
};

TServiceBindFile ParseServiceBindings(const std::string& text, const TServiceBindingTags& tags);
// The rows' lines only, each followed by CR LF.
std::string ServiceBindingLines(const std::vector<TServiceBinding>& rows, const TServiceBindingTags& tags);
// The whole file: the other lines, then the rows.
std::string ServiceBindFileText(const std::string& otherLines, const std::vector<TServiceBinding>& rows,
                                const TServiceBindingTags& tags);
