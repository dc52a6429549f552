/*
 * Downloads one HTTP or HTTPS resource into a private temporary file, following 301 and 302
 * redirects. DownloadHttpFile parses the URL and optional proxy, then loops over Exchange, which
 * connects through Connect and sends the request with the header lines and cookie jar. It reads
 * the reply head and, on 200, streams the body through ReadBody (with THttpChunkDecoder for
 * chunked replies) into a TBodyFile; on a redirect it returns the next URL instead. A
 * caller-supplied THttpConnectionState keeps the socket, TLS context and endpoint key between
 * calls so a connection can be reused. The mutex-guarded limits are copied once per download, and
 * an atomic counter keeps temporary file names apart.
 */
#include "foundation/net/HTTPUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "foundation/mime/Base64.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "foundation/net/SSLOther.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"

namespace {

// Checked after each exchange against a depth that starts at the caller's redirectDepth; from 0,
// exchanges run at depths 1 to 33, so at most 32 redirects are followed.
constexpr int kMaxRedirectDepth = 32;
// Size of the stack buffer that ReadHTTPReply fills with each ReceiveData call.
constexpr std::size_t kReadBlock = 2048;
// Caps a chunk size line and the line after chunk data; trailer lines are capped by the decoder's
// own budget instead.
constexpr std::size_t kMaxChunkSizeLine = 1024;

// DownloadHttpFile copies gLimits once at its start, but ReadHTTPReply fetches the timeout again
// on every call.
std::mutex gLimitsLock;
THttpLimits gLimits;

// Atomic so that concurrent downloads draw distinct numbers for their temporary file names.
std::atomic<std::uint32_t> gRequestCounter{0};

// Case-insensitive prefix test; false whenever text is shorter than the prefix.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Blanks and control bytes would break the request line or a header line.
bool HasLineBreakers(std::string_view text) {
  // Iterating as unsigned char lets bytes of 128 and above pass while 0 to 32 and 127 are refused.
  for (unsigned char c : text) {
    if (c <= 32 || c == 127) return true;
  }
  return false;
}

// ---- URLs ---------------------------------------------------------------------------

struct TUrl {
  // Filled by ParseUrl and SplitAuthority; ParseProxy fills only the authority part.
  bool tls = false;
  bool hasUser = false;
  std::string user;
  std::string password;
  std::string authority;  // host[:port] as written, without credentials
  std::string hostName;   // a name, or empty for an address
  std::string address;    // an IP address text, or empty for a name
  uint16_t port = 0;
  std::string path;  // from the first "/" on, never empty, without fragment

  // A host name wins over an address when both are set.
  std::string Host() const { return hostName.empty() ? address : hostName; }
  // The scheme, host and port that credentials and cookies belong to.
  std::string Origin() const { return (tls ? "https|" : "http|") + LowerCase(Host()) + "|" + std::to_string(port); }
  // host:port as CONNECT and the redirect target name it.
  std::string HostPort() const {
    // An IPv6 address contains ':' and must be bracketed, e.g. address "::1" with port 8080 gives
    // "[::1]:8080".
    const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : Host();
    return host + ":" + std::to_string(port);
  }
};

// "host", "host:port", "[v6]" or "[v6]:port" with a port of 1 to 65535.
bool SplitAuthority(const std::string& authority, uint16_t defaultPort, TUrl& url) {
  // These characters belong to a path, credentials, query or fragment; a "%2F" that decoding
  // turned into "/" is refused here as well.
  if (authority.empty() || HasLineBreakers(authority) || authority.find_first_of("/@?#") != std::string::npos) {
    return false;
  }
  std::string portText;
  // Bracketed form: "[::1]:8080" finds close at 4 and portText "8080"; "[]" and anything after "]"
  // other than ":port" are refused.
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
      if (portText.empty()) return false;
    }
  } else {
    // The first colon splits off the port, so a bare "::1" fails (colon at 0) and "a:b:c" fails
    // because "b:c" is not numeric.
    const std::size_t colon = authority.find(':');
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (colon == 0 || portText.empty()) return false;
    }
  }
  if (!portText.empty()) {
    // The five-digit cap keeps stoul in range; "65536" and "0" are refused, while "080" is read as
    // 80.
    if (portText.size() > 5 || !IsNumeric(portText) || std::stoul(portText) == 0 || std::stoul(portText) > 65535) {
      return false;
    }
  }
  // The checked text goes to ParseHostPort, with defaultPort used when no port was written; the
  // result stands only with a nonzero port and a non-empty host.
  ParseHostPort(authority, defaultPort, url.address, url.hostName, url.port);
  url.authority = authority;
  return url.port != 0 && !url.Host().empty();
}

bool ParseUrl(const std::string& text, TUrl& url) {
  // Reset first so that a failed parse leaves no fields from an earlier URL.
  url = TUrl();
  std::string rest = Trim(text);
  if (rest.empty() || HasLineBreakers(rest)) return false;
  // The scheme is what the URL starts with; "https://" further on (in a
  // query, say) says nothing about this request.
  if (StartsWithNoCase(rest, "https://")) {
    url.tls = true;
    rest.erase(0, 8);
  } else if (StartsWithNoCase(rest, "http://")) {
    rest.erase(0, 7);
  } else {
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos && rest.find_first_of("/?#") > scheme) return false;
  }
  // The fragment is dropped before the authority and path are split, so it is never sent.
  const std::size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.erase(hash);
  // The authority ends at the first "/" or "?", so "host?x=1" yields path "/?x=1" after the insert
  // below.
  const std::size_t end = rest.find_first_of("/?");
  std::string authority = rest.substr(0, end);
  url.path = end == std::string::npos ? "/" : rest.substr(end);
  if (url.path[0] == '?') url.path.insert(0, "/");

  // The last "@" separates credentials from the host, so "a@b:pw@host" gives user "a@b" and
  // password "pw".
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string credentials = authority.substr(0, at);
    authority.erase(0, at + 1);
    // Only the first colon divides user from password, so the password may itself contain ":".
    const std::size_t colon = credentials.find(':');
    url.user = credentials.substr(0, colon);
    if (colon != std::string::npos) url.password = credentials.substr(colon + 1);
    // A "+" in a user name or password is that character, not a blank.
    if (url.user.find('%') != std::string::npos) url.user = UrlDecode(url.user, true);
    if (url.password.find('%') != std::string::npos) url.password = UrlDecode(url.password, true);
    // "@host" with empty credentials leaves hasUser false, so no Authorization header is added.
    url.hasUser = !url.user.empty() || !url.password.empty();
  }
  // Decoded after the credentials are split off, so an encoded "@" in the host part reaches
  // SplitAuthority and is refused there.
  if (authority.find('%') != std::string::npos) authority = UrlDecode(authority, true);
  return SplitAuthority(authority, url.tls ? 443 : 80, url);
}

// The proxy: "host:port", optionally written as "http://host:port/".
bool ParseProxy(const std::string& text, TUrl& proxy) {
  proxy = TUrl();
  std::string rest = Trim(text);
  if (StartsWithNoCase(rest, "http://")) {
    rest.erase(0, 7);
  } else if (rest.find("://") != std::string::npos) {
    return false;
  }
  const std::size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.erase(slash);
  return SplitAuthority(rest, 80, proxy);
}

// ---- header lines -------------------------------------------------------------------

// Whole lines, each ending in CR LF.
std::string NormalizeHeaderLines(const std::string& text) {
  // Empty lines are skipped so that caller text cannot end the request head early.
  std::string out;
  for (const std::string& line : SplitLines(text))
    if (!line.empty()) out += line + "\r\n";
  return out;
}

std::string HeaderName(std::string_view line) {
  const std::size_t colon = line.find(':');
  // Lower-cased and trimmed; a line without a colon has an empty name and therefore matches no
  // name passed to RemoveHeaderLines.
  return colon == std::string_view::npos ? std::string() : LowerCase(Trim(line.substr(0, colon)));
}

// Expects CR LF separated lines as NormalizeHeaderLines makes them; the names must be given in
// lower case to match.
std::string RemoveHeaderLines(const std::string& lines, std::initializer_list<std::string_view> names) {
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find("\r\n", start);
    end = end == std::string::npos ? lines.size() : end + 2;
    const std::string_view line(lines.data() + start, end - start);
    const std::string name = HeaderName(line);
    bool drop = false;
    for (std::string_view n : names) drop = drop || name == n;
    // Kept lines are copied with their CR LF, so the output keeps the input's layout.
    if (!drop) out.append(line);
    start = end;
  }
  return out;
}

struct THeaderField {
  std::string name;  // lower case
  std::string value;
};

// Fields are kept in arrival order and duplicates stay, so a caller can look at every repeat of a
// header.
struct TReplyHead {
  int status = 0;
  std::vector<THeaderField> fields;

  // Returns the first field with that name, which must be given in lower case; the pointer is
  // valid while fields is unchanged.
  const std::string* Find(std::string_view name) const {
    for (const auto& f : fields) {
      if (f.name == name) return &f.value;
    }
    return nullptr;
  }
};

// "HTTP/d.d NNN" followed by a blank or the end of the line.
int ParseStatusLine(std::string_view line) {
  // "HTTP/1.1 200 OK" gives 200 and "HTTP/1.1 200" (exactly 12 bytes) is accepted, while "HTTP/2
  // 200" fails because byte 6 must be ".".
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return 0;
  auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(line[i])) != 0; };
  if (!digit(5) || line[6] != '.' || !digit(7) || line[8] != ' ') return 0;
  if (!digit(9) || !digit(10) || !digit(11)) return 0;
  if (line.size() > 12 && line[12] != ' ') return 0;
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// head runs up to and including the blank line.
bool ParseReplyHead(const std::string& head, TReplyHead& reply) {
  // Lines are split on LF, and a trailing CR is removed from each.
  reply = TReplyHead();
  std::size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (first) {
      reply.status = ParseStatusLine(line);
      // A head whose first line is not a status line is refused outright.
      if (reply.status == 0) return false;
      first = false;
      continue;
    }
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // Folded continuation lines and lines without a colon are skipped rather than joined to the
    // field before them.
    if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') continue;
    reply.fields.push_back({LowerCase(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1))});
  }
  // False only when head held no line at all; a parsed status line makes it true.
  return !first;
}

// The cookie jar: "name=value" pairs joined by "; ", a later value of a
// name replacing the earlier one.
void AddCookie(std::string& jar, const std::string& setCookie) {
  // Attributes after the first ";" are dropped: "id=7; Path=/" gives the pair "id=7" and the name
  // "id".
  const std::string pair = Trim(setCookie.substr(0, setCookie.find(';')));
  const std::size_t equals = pair.find('=');
  if (pair.empty() || equals == std::string::npos || equals == 0) return;
  const std::string name = Trim(pair.substr(0, equals));
  std::string out;
  std::size_t start = 0;
  // The jar is rebuilt without items of the same name, and the new pair goes last: jar "a=1; id=5"
  // plus "id=7" becomes "a=1; id=7".
  while (start < jar.size()) {
    std::size_t end = jar.find("; ", start);
    if (end == std::string::npos) end = jar.size();
    const std::string item = jar.substr(start, end - start);
    if (Trim(item.substr(0, item.find('='))) != name) out += (out.empty() ? "" : "; ") + item;
    // Skips the "; " separator; when end is jar.size() this passes the end and stops the loop.
    start = end + 2;
  }
  jar = out + (out.empty() ? "" : "; ") + pair;
}

// ---- the body file ------------------------------------------------------------------

// A private temporary file; removed unless Keep is called.
class TBodyFile {
 public:
  // Closes a descriptor that Finish never closed, and removes the file unless Keep was called.
  ~TBodyFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && !native_.empty()) ::unlink(native_.c_str());
  }

  // The template is a 14-digit local time stamp, the counter in at least four hex digits (26 gives
  // "001a"), six X characters and ".tmp".
  bool Create(std::uint32_t counter) {
    const std::string folder = GetTempDir(true);
    if (folder.empty()) return false;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    char number[16];
    std::snprintf(number, sizeof number, "%04x", counter);
    const std::string name = std::string(stamp) + number + "XXXXXX.tmp";
    std::string native = NativePath(folder + name);
    // mkostemps needs a writable, NUL-terminated template, which the std::string does not provide.
    std::vector<char> buffer(native.begin(), native.end());
    buffer.push_back('\0');
    // A suffix length of 4 keeps ".tmp" after the six replaced characters; O_CLOEXEC keeps the
    // descriptor out of exec'd programs.
    fd_ = ::mkostemps(buffer.data(), 4, O_CLOEXEC);
    if (fd_ < 0) return false;
    native_ = buffer.data();
    // The X characters are replaced in place, so the name's length is unchanged and the filled-in
    // name is the last name.size() characters of native_.
    serverName_ = folder + native_.substr(native_.size() - name.size());
    return true;
  }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      // Partial writes are continued and EINTR is retried; any other error fails, with written_
      // counting only what was written.
      const ssize_t done = ::write(fd_, data.data(), data.size());
      if (done < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(done));
      written_ += static_cast<std::uint64_t>(done);
    }
    return true;
  }

  bool Finish() {
    // Sets fd_ to -1 so the destructor does not close the descriptor a second time.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  // The kept file then belongs to the caller, who receives its name through Name.
  void Keep() { kept_ = true; }
  std::uint64_t Written() const { return written_; }
  const std::string& Name() const { return serverName_; }

 private:
  int fd_ = -1;
  std::string native_;
  std::string serverName_;
  std::uint64_t written_ = 0;
  bool kept_ = false;
};

// ---- one exchange -------------------------------------------------------------------

enum class TOutcome { Failed, Done, Redirect };

// method and body come from DownloadHttpFile's requestText; proxy points to a TUrl local to that
// call.
struct TRequest {
  std::string method;
  std::string body;
  bool keepHeaders = false;
  const TUrl* proxy = nullptr;  // null: direct
};

void CloseConnection(THttpConnectionState& conn) {
  // Endpoint is cleared so the next Connect builds a fresh socket instead of reusing this one.
  if (conn.Socket) conn.Socket->Close();
  conn.Endpoint.clear();
}

// Reads one reply head; rest receives the bytes after it.
bool ReadHead(TCustomWinSocket& socket, const THttpLimits& limits, std::string& head, std::string& rest) {
  std::string text;
  // With oneRead false, Ok means "\r\n\r\n" was found within MaxHeaderBytes, so end is a real
  // position.
  if (ReadHTTPReply(socket, false, text, limits.MaxHeaderBytes) != THttpRead::Ok) return false;
  const std::size_t end = text.find("\r\n\r\n");
  head = text.substr(0, end + 4);
  // rest holds bytes read past the head, that is the start of the body, and may be empty.
  rest = text.substr(end + 4);
  return true;
}

// Connects (through the proxy and its tunnel when there is one) unless the
// state's socket is already connected to the same place.
bool Connect(THttpConnectionState& conn, const TUrl& url, const TRequest& request, const THttpLimits& limits) {
  // The key joins the target origin and the proxy origin, e.g.
  // "https|host|443|via|http|proxy|3128", so a direct connection and a proxied one are never
  // mixed.
  const std::string endpoint =
      url.Origin() + (request.proxy != nullptr ? "|via|" + request.proxy->Origin() : std::string());
  if (conn.Socket && conn.Socket->Connected() && conn.Endpoint == endpoint) return true;
  CloseConnection(conn);
  // A fresh socket: nothing of the last connection (family, TLS) carries over.
  conn.Socket = std::make_unique<TCustomWinSocket>();
  TCustomWinSocket& socket = *conn.Socket;
  socket.SetTimeout(static_cast<uint32_t>(limits.ReadTimeoutMs));
  // With a proxy, the TCP connection goes to the proxy and the target is named later in the
  // request.
  const TUrl& first = request.proxy != nullptr ? *request.proxy : url;
  if (socket.Connect(first.hostName, first.address, first.port) != 0) {
    socket.Close();
    return false;
  }
  if (url.tls) {
    // Plain http through a proxy uses no tunnel; Exchange writes the absolute URL in the request
    // line instead.
    if (request.proxy != nullptr) {
      // A tunnel: the proxy passes the TLS session through unread.
      const std::string target = url.HostPort();
      const std::string connect = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
      std::string head, rest;
      TReplyHead reply;
      if (!socket.SendAll(connect.data(), static_cast<int>(connect.size())) ||
          !ReadHead(socket, limits, head, rest) || !ParseReplyHead(head, reply) || reply.status / 100 != 2 ||
          !rest.empty()) {
        socket.Close();
        return false;
      }
    }
    // One client context per connection state, created on first need and used again for later
    // connections.
    if (!conn.Context && !CreateSSLClientContext(DefaultSSLClientMethod, conn.Context)) {
      socket.Close();
      return false;
    }
    // The target's host name is passed, not the proxy's, since the TLS session is with the target.
    if (socket.StartTLS(conn.Context, {url.Host(), ""}) < 1) {
      socket.Close();
      return false;
    }
  }
  // Set only after every step succeeded, so a half-built connection is never matched for reuse.
  conn.Endpoint = endpoint;
  return true;
}

// Reads the body after head into file; true when it arrived whole.
bool ReadBody(TCustomWinSocket& socket, const TReplyHead& reply, const std::string& start, bool headRequest,
              const THttpLimits& limits, TBodyFile& file, bool& reusable) {
  // reusable becomes true only when the body's end was found within the reply itself.
  reusable = false;
  std::uint64_t body = 0;
  auto sink = [&](std::string_view data) {
    // Written as a subtraction so the sum cannot overflow: with MaxBodyBytes 1000 and body 900, a
    // 200-byte block is refused.
    if (data.size() > limits.MaxBodyBytes - body) return false;
    body += data.size();
    return file.Write(data);
  };
  // A HEAD reply has no body whatever its length headers say.
  if (headRequest) {
    reusable = true;
    return true;
  }

  const std::string* encoding = reply.Find("transfer-encoding");
  if (encoding != nullptr) {
    const std::string codings = LowerCase(*encoding);
    // Only the last coding counts: "gzip, chunked" is chunked; any other last coding falls through
    // to reading until the connection closes.
    const std::size_t comma = codings.rfind(',');
    if (Trim(comma == std::string::npos ? codings : codings.substr(comma + 1)) == "chunked") {
      // The trailer budget is the header limit.
      THttpChunkDecoder decoder(limits.MaxHeaderBytes);
      std::string block = start;
      for (;;) {
        if (!decoder.Feed(block, sink)) return false;
        if (decoder.Done()) {
          reusable = true;
          return true;
        }
        // oneRead returns after a single receive, which is fed to the decoder as it arrives.
        if (ReadHTTPReply(socket, true, block) != THttpRead::Ok) return false;
      }
    }
  } else {
    std::string lengthText;
    for (const auto& f : reply.fields) {
      if (f.name != "content-length") continue;
      // Differing lengths leave the body's end unknown.
      if (!lengthText.empty() && lengthText != f.value) return false;
      lengthText = f.value;
    }
    if (!lengthText.empty()) {
      // At most 19 digits keeps stoull within 64 bits.
      if (lengthText.size() > 19 || !IsNumeric(lengthText)) return false;
      const std::uint64_t length = std::stoull(lengthText);
      if (length > limits.MaxBodyBytes) return false;
      std::string block = start;
      std::uint64_t got = 0;
      for (;;) {
        // Bytes past the declared length are not written to the file.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - got));
        if (!sink(std::string_view(block).substr(0, take))) return false;
        got += take;
        if (got == length) {
          reusable = true;
          return true;
        }
        if (ReadHTTPReply(socket, true, block) != THttpRead::Ok) return false;
      }
    }
  }
  // Neither length nor chunks: the body ends with the connection.
  std::string block = start;
  for (;;) {
    if (!sink(block)) return false;
    const THttpRead read = ReadHTTPReply(socket, true, block);
    // Only in this mode does a closed connection count as a complete body; a timeout still fails.
    if (read == THttpRead::Closed) return true;
    if (read != THttpRead::Ok) return false;
  }
}

TOutcome Exchange(THttpConnectionState& conn, const TUrl& url, const TRequest& request, const std::string& headerLines,
                  std::string& jar, std::uint32_t counter, const THttpLimits& limits, std::string& fileName,
                  std::string& nextUrl) {
  if (!Connect(conn, url, request, limits)) return TOutcome::Failed;
  TCustomWinSocket& socket = *conn.Socket;

  // Plain http through a proxy needs the absolute URL; TLS through a tunnel uses the path alone.
  const bool viaProxy = request.proxy != nullptr && !url.tls;
  std::string text = request.method + " " + (viaProxy ? "http://" + url.authority + url.path : url.path) +
                     " HTTP/1.1\r\nHost: " + url.authority + "\r\n" + headerLines;
  if (!jar.empty()) text += "Cookie: " + jar + "\r\n";
  // The filtered text equals the original only when the caller sent no Content-Length; a body
  // "a=1" then adds "Content-Length: 3".
  if (!request.body.empty() && RemoveHeaderLines(headerLines, {"content-length"}) == headerLines) {
    text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  // The blank line ends the head, and the body follows as is.
  text += "\r\n" + request.body;
  std::string head, rest;
  TReplyHead reply;
  if (!socket.SendAll(text.data(), static_cast<int>(text.size())) || !ReadHead(socket, limits, head, rest) ||
      !ParseReplyHead(head, reply)) {
    CloseConnection(conn);
    return TOutcome::Failed;
  }
  // Cookies from every reply, redirects included, go into the jar that the next exchange sends.
  for (const auto& f : reply.fields) {
    if (f.name == "set-cookie") AddCookie(jar, f.value);
  }
  // Makes the jar readable by a caller holding the connection state.
  if (!jar.empty()) conn.Cookie = jar;

  const std::string* connection = reply.Find("connection");
  // Only the exact value "close", in any case, counts.
  const bool serverCloses = connection != nullptr && LowerCase(*connection) == "close";
  if (reply.status == 200) {
    TBodyFile file;
    bool reusable = false;
    // The short-circuit order matters: no body is read if the file cannot be created, and with
    // keepHeaders the raw head is written before the body.
    const bool whole = file.Create(counter) && (!request.keepHeaders || file.Write(head)) &&
                       ReadBody(socket, reply, rest, LowerCase(request.method) == "head", limits, file, reusable);
    // The connection stays open only when the body's end was known and the server did not ask to
    // close.
    if (!reusable || serverCloses) CloseConnection(conn);
    // An empty file counts as failure, so a HEAD request succeeds only with keepHeaders.
    if (!whole || !file.Finish() || file.Written() == 0) return TOutcome::Failed;
    // Called after Finish so that the destructor leaves the file in place.
    file.Keep();
    fileName = file.Name();
    return TOutcome::Done;
  }
  // A reply whose body was not read leaves the connection useless.
  CloseConnection(conn);
  // Only 301 and 302 are followed; every other status fails.
  if (reply.status == 301 || reply.status == 302) {
    const std::string* location = reply.Find("location");
    if (location == nullptr || location->empty()) return TOutcome::Failed;
    const std::size_t scheme = location->find("://");
    // Absolute when "://" comes before any "/", "?" or "#", the same test ParseUrl applies.
    if (scheme != std::string::npos && location->find_first_of("/?#") > scheme) {
      nextUrl = *location;
    } else {
      std::string path = ResolveRelativeURL(url.path, *location);
      if (!path.empty() && path[0] == '/') path.erase(0, 1);
      nextUrl = (url.tls ? "https://" : "http://") + url.HostPort() + "/" + path;
    }
    return TOutcome::Redirect;
  }
  return TOutcome::Failed;
}

}  // namespace

THttpConnectionState::THttpConnectionState() = default;
THttpConnectionState::~THttpConnectionState() = default;

THttpLimits HttpLimits() {
  // Returns a copy, so a caller never holds a reference into the shared value.
  std::lock_guard<std::mutex> guard(gLimitsLock);
  return gLimits;
}

void SetHttpLimits(const THttpLimits& limits) {
  std::lock_guard<std::mutex> guard(gLimitsLock);
  gLimits = limits;
}

THttpRead ReadHTTPReply(TCustomWinSocket& socket, bool oneRead, std::string& text, std::size_t maxBytes) {
  text.clear();
  // Read again on each call, so a SetHttpLimits during a download changes later waits.
  const int timeout = HttpLimits().ReadTimeoutMs;
  char buffer[kReadBlock];
  while (socket.Connected()) {
    // A timeout closes the socket, so the connection cannot be used again.
    if (!socket.WaitReadable(timeout)) {
      socket.Close();
      return THttpRead::TimedOut;
    }
    const int received = socket.ReceiveData(buffer, sizeof buffer);
    // Zero or a negative count is treated as the peer closing.
    if (received <= 0) {
      socket.Close();
      return THttpRead::Closed;
    }
    const std::size_t before = text.size();
    text.append(buffer, static_cast<std::size_t>(received));
    // In one-read mode the caller takes whatever one receive gave, without looking for a head.
    if (oneRead) return THttpRead::Ok;
    // Starting three bytes back finds a terminator split across reads: text ending "\r\n\r"
    // followed by a read starting "\n".
    const std::size_t end = text.find("\r\n\r\n", before < 3 ? 0 : before - 3);
    // A head is too large when its end lies beyond maxBytes even though found; bytes after it
    // remain in text.
    if (end != std::string::npos) return end + 4 <= maxBytes ? THttpRead::Ok : THttpRead::TooLarge;
    if (text.size() > maxBytes) return THttpRead::TooLarge;
  }
  // Also the answer when the socket was not connected to begin with.
  return THttpRead::Closed;
}

std::string ResolveRelativeURL(const std::string& basePath, const std::string& location) {
  // The base directory is the path up to its last "/", without query: "/a/b?x=1" gives "/a/".
  std::string base = basePath.substr(0, basePath.find('?'));
  const std::size_t slash = base.rfind('/');
  base.erase(slash == std::string::npos ? 0 : slash + 1);
  std::string path = location;
  std::string query;
  const std::size_t mark = path.find('?');
  if (mark != std::string::npos) {
    query = path.substr(mark);
    path.erase(mark);
  }
  // Location "c?y" against "/a/b" becomes "/a/c", which goes to ResolveDotSegments with "?y"
  // appended afterwards; a location starting with "/" is used as it stands.
  if (path.empty() || path[0] != '/') path = base + path;
  return ResolveDotSegments(path) + query;
}

bool THttpChunkDecoder::EndSizeLine() {
  // Chunk extensions after ";" are ignored: "1a;ext=1" gives 26 bytes of data.
  std::string size = line_.substr(0, line_.find(';'));
  size = Trim(size);
  // At most 15 hex digits, so the value stays under 2^60 and stoull cannot overflow.
  if (size.empty() || size.size() > 15 || !IsNumeric(size, true)) return false;
  remaining_ = std::stoull(size, nullptr, 16);
  // A zero size starts the trailer rather than another data chunk.
  state_ = remaining_ == 0 ? State::Trailer : State::Data;
  line_.clear();
  return true;
}

bool THttpChunkDecoder::Feed(std::string_view data, const Sink& sink) {
  // Data may be split anywhere between calls; a partial line waits in line_ and a partial chunk in
  // remaining_.
  while (!data.empty() && state_ != State::Done && state_ != State::Failed) {
    switch (state_) {
      case State::SizeLine:
      case State::Trailer:
      case State::DataEnd: {
        const std::size_t lf = data.find('\n');
        const std::string_view piece = data.substr(0, lf == std::string_view::npos ? data.size() : lf);
        line_.append(piece);
        // Trailer lines draw on what is left of the whole trailer budget; other lines get
        // kMaxChunkSizeLine, with the CR still counted.
        const std::size_t limit = state_ == State::Trailer ? maxTrailerBytes_ - trailerBytes_ : kMaxChunkSizeLine;
        if (line_.size() > limit) {
          state_ = State::Failed;
          break;
        }
        // No LF yet: all of data was appended, and the line is finished on a later Feed.
        if (lf == std::string_view::npos) {
          data = {};
          break;
        }
        data.remove_prefix(lf + 1);
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (state_ == State::SizeLine) {
          if (!EndSizeLine()) state_ = State::Failed;
        } else if (state_ == State::DataEnd) {
          // The data of a chunk ends with CR LF and nothing else.
          state_ = line_.empty() ? State::SizeLine : State::Failed;
        } else {
          // The 2 counts the removed CR LF; trailer fields are counted and then discarded.
          trailerBytes_ += line_.size() + 2;
          if (line_.empty()) state_ = State::Done;
        }
        line_.clear();
        break;
      }
      case State::Data: {
        // Takes what remains of this chunk or of the input, whichever is smaller.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
        if (!sink(data.substr(0, take))) {
          state_ = State::Failed;
          break;
        }
        remaining_ -= take;
        data.remove_prefix(take);
        if (remaining_ == 0) state_ = State::DataEnd;
        break;
      }
      case State::Done:
      case State::Failed:
        break;
    }
  }
  // True also when more input is needed; the caller asks Done to tell completion apart.
  return state_ != State::Failed;
}

bool DownloadHttpFile(const std::string& url, bool keepHeaders, const std::string& requestText,
                      std::string& fileName, THttpConnectionState* state, const std::string& proxyUrl,
                      int redirectDepth, const std::string& extraHeaders) {
  fileName.clear();
  THttpConnectionState own;
  // Without a caller state a local one is used and closed after every exchange.
  THttpConnectionState& conn = state != nullptr ? *state : own;
  try {
    const THttpLimits limits = HttpLimits();
    TUrl proxy;
    TRequest request;
    request.keepHeaders = keepHeaders;
    // An empty proxy text means a direct connection; a proxy text that cannot be parsed fails the
    // whole download.
    if (!Trim(proxyUrl).empty()) {
      if (!ParseProxy(proxyUrl, proxy)) return false;
      request.proxy = &proxy;
    }
    // The first line of requestText is the method and the rest the body: "POST\nname=x" gives POST
    // with body "name=x", and empty text gives GET.
    const std::size_t lf = requestText.find('\n');
    request.method = Trim(requestText.substr(0, lf));
    if (request.method.empty()) request.method = "GET";
    if (HasLineBreakers(request.method)) return false;
    if (lf != std::string::npos) request.body = requestText.substr(lf + 1);

    std::string headers = NormalizeHeaderLines(extraHeaders);
    std::string jar;
    std::string current = url;
    TUrl previous;
    bool first = true;
    int depth = redirectDepth;
    for (;;) {
      ++depth;
      // Drawn per exchange, so the files of successive attempts get different names.
      const std::uint32_t counter = ++gRequestCounter;
      TUrl target;
      // Ending the loop without a file name makes the call return false.
      if (!ParseUrl(current, target)) break;
      if (!first) {
        // Never from an encrypted page to a plain one.
        if (previous.tls && !target.tls) break;
        if (previous.Origin() != target.Origin()) {
          // Credentials and cookies never follow a redirect to another scheme, host or port.
          headers = RemoveHeaderLines(headers, {"authorization", "cookie"});
          jar.clear();
        }
      }
      // Credentials in the URL replace any Authorization line the caller gave, encoded from
      // "user:password".
      if (target.hasUser) {
        headers = RemoveHeaderLines(headers, {"authorization"});
        headers += "Authorization: Basic " + Base64Encode(target.user + ":" + target.password) + "\r\n";
      }
      std::string next;
      const TOutcome outcome = Exchange(conn, target, request, headers, jar, counter, limits, fileName, next);
      if (state == nullptr) CloseConnection(conn);
      // Stops on Done or Failed, or on a redirect once depth passes kMaxRedirectDepth.
      if (outcome != TOutcome::Redirect || depth > kMaxRedirectDepth) break;
      previous = target;
      current = next;
      first = false;
    }
  } catch (...) {
    LogCaughtException("An HTTP download");  // not the address: it may carry a password
    // Out of memory or the like: no download.
    fileName.clear();
    CloseConnection(conn);
  }
  // Only a Done exchange sets fileName, so this is true exactly when a file was kept.
  return !fileName.empty();
}

bool DownloadHttpFile(const std::string& url, std::string& fileName) {
  // A plain GET without headers, proxy or connection reuse, starting at depth 0.
  return DownloadHttpFile(url, false, "", fileName, nullptr, "", 0, "");
}
