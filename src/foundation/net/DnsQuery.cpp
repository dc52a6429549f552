/*
 * Asks DNS servers over UDP and reads their replies. Query encodes the question into Request,
 * AskServers picks the order of the servers, and AskServer resolves and connects one server and
 * repeats Exchange. Exchange waits for a datagram from that server that repeats the question, and
 * asks again over TCP through ExchangeTCP when the reply is truncated. Every read of a reply goes
 * through TDnsCursor, which bounds it, and both ParseReply and MatchesQuestion read through it.
 * Query sets ID, askedName_ and askedType_, and each incoming packet is checked against these
 * three.
 */
#include "foundation/net/DnsQuery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/net/IPv6Unit.h"
#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"

namespace {

constexpr std::size_t kMaxDatagram = 65535;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxText = 255;

// The id comes from getrandom; when that call does not deliver both bytes, OpenSSL's RAND_bytes
// fills them instead.
uint16_t RandomQueryId() {
  uint16_t id = 0;
  if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id))
    RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof id);
  return id;
}

// High byte first, so 0x1234 is written as the bytes 0x12, 0x34.
void PutU16(std::string& packet, uint16_t value) {
  packet += static_cast<char>(value >> 8);
  packet += static_cast<char>(value & 0xFF);
}

void PutU32(std::string& packet, uint32_t value) {
  PutU16(packet, static_cast<uint16_t>(value >> 16));
  PutU16(packet, static_cast<uint16_t>(value & 0xFFFF));
}

// The wire form of a name (labels and the closing zero byte); false for a
// name that cannot be sent.
bool EncodeName(const std::string& name, std::string& encoded) {
  encoded.clear();
  std::string_view rest(name);
  // Only one final dot is dropped. "example.com." encodes as 7 "example" 3 "com" 0, which is 13
  // bytes. Both "" and "." become the single zero byte of the root name.
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    // An empty label ("a..b", ".a") or one over 63 bytes is refused. A length byte of 64 or more
    // would not read back as a plain label length.
    if (label.empty() || label.size() > kMaxLabel) return false;
    encoded += static_cast<char>(label.size());
    encoded.append(label);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
    if (rest.empty()) return false;  // "a..": an empty last label
  }
  encoded += '\0';
  // 255 bytes on the wire at most, the length bytes and the zero included.
  return encoded.size() <= 255;
}

// Reads a reply. Every read checks the bytes are there; a read past the end
// (or past the limit set for a record's data) fails and stays failed.
class TDnsCursor {
 public:
  explicit TDnsCursor(std::string_view packet) : data_(packet), limit_(packet.size()) {}

  bool Ok() const { return ok_; }
  std::size_t Pos() const { return pos_; }
  // A seek past the limit fails the cursor instead of moving it, so no later read starts outside
  // the allowed bytes.
  void Seek(std::size_t pos) {
    if (pos > limit_) ok_ = false;
    else pos_ = pos;
  }
  // Reads in line stay below limit (at most the packet's end).
  void SetLimit(std::size_t limit) { limit_ = std::min(limit, data_.size()); }
  void ResetLimit() { limit_ = data_.size(); }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return static_cast<uint8_t>(data_[pos_++]);
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    // Big-endian: the bytes 0x01 0x2C give 300.
    const uint16_t value = static_cast<uint16_t>((Byte(pos_) << 8) | Byte(pos_ + 1));
    pos_ += 2;
    return value;
  }
  // If the first half fails, the second fails too, so the result is 0 and Ok() is false.
  uint32_t U32() {
    const uint32_t high = U16();
    return (high << 16) | U16();
  }
  // The returned view points into the packet and is only usable while that packet lives.
  std::string_view Bytes(std::size_t count) {
    if (!Need(count)) return {};
    const std::string_view bytes = data_.substr(pos_, count);
    pos_ += count;
    return bytes;
  }

  // A name at the cursor, following compression pointers anywhere in the
  // packet. The cursor moves behind the name's zero byte or first pointer.
  std::string Name() {
    std::string name;
    bool full = false;
    bool jumped = false;
    // Bytes of the packet this name has read so far, once a pointer was
    // followed: a pointer into them is a loop, and ends the name there.
    std::vector<bool> visited;
    // pos walks the whole name, but pos_ only follows the in-line bytes. After the first pointer,
    // pos_ stays just behind that pointer, where the record goes on.
    std::size_t pos = pos_;
    for (;;) {
      // In line the name must stay below the limit; behind a pointer only
      // inside the packet, and running off it just ends the name.
      const std::size_t end = jumped ? data_.size() : limit_;
      if (pos >= end) {
        if (!jumped) ok_ = false;
        break;
      }
      if (jumped) {
        if (visited[pos]) break;
        visited[pos] = true;
      }
      const uint8_t length = Byte(pos);
      if (length == 0) {
        if (!jumped) pos_ = pos + 1;
        break;
      }
      // A byte with both top bits set starts a pointer, whose offset is the low 14 bits. C0 0C
      // jumps to byte 12, right behind the header.
      if (length >= 192) {
        if (pos + 1 >= end) {
          if (!jumped) ok_ = false;
          break;
        }
        const std::size_t target = (static_cast<std::size_t>(length & 0x3F) << 8) | Byte(pos + 1);
        if (!jumped) {
          // The first jump marks every byte read in line, up to and including the pointer. A later
          // pointer back into those bytes then ends the name instead of looping.
          visited.assign(data_.size(), false);
          for (std::size_t read = pos_; read < pos + 2; ++read) visited[read] = true;
          pos_ = pos + 2;
          jumped = true;
        } else {
          visited[pos + 1] = true;
        }
        // Once the name is full, no more jumps are followed, since nothing further would be added.
        // A target outside the packet ends the name with what was read.
        if (full || target >= data_.size()) break;
        pos = target;
        continue;
      }
      // The label must fit before the end. In line a short label fails the cursor; behind a
      // pointer it only ends the name.
      if (pos + 1 + length > end) {
        if (!jumped) ok_ = false;
        break;
      }
      if (!full) {
        // grown counts the dot before the new label. A 250-byte name plus a 5-byte label would
        // need 256 bytes, so that label is refused.
        const std::size_t grown = name.size() + (name.empty() ? 0 : 1) + length;
        if (grown > kDnsMaxName) {
          full = true;
          // Behind a pointer nothing more is needed; in line the rest of
          // the name is still skipped to find the record behind it.
          if (jumped) break;
        } else {
          if (!name.empty()) name += '.';
          name.append(data_.substr(pos + 1, length));
        }
      }
      pos += 1 + static_cast<std::size_t>(length);
    }
    // A failed cursor yields an empty name, so callers never see part of a name.
    return ok_ ? name : std::string();
  }

 private:
  unsigned Byte(std::size_t pos) const { return static_cast<uint8_t>(data_[pos]); }
  bool Need(std::size_t count) {
    // The check compares count with the bytes left instead of computing pos_ + count, so a huge
    // count cannot wrap past it. Once failed, every later read fails too.
    if (!ok_ || count > limit_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::string_view data_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Splits a server text into address (or host name) and port; false for a
// port that is not a number from 1 to 65535.
bool SplitServerText(const std::string& text, uint16_t defaultPort, std::string& host, uint16_t& port) {
  port = defaultPort;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      portText = text.substr(close + 2);
      if (portText.empty()) return false;
    }
  } else if (text.find(':') != text.rfind(':')) {
    host = text;  // a bare IPv6 address
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  if (!portText.empty()) {
    // At most five digits, so stoi cannot overflow; 99999 still fails the range check below.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::stoi(portText);
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
  }
  // "[]" or ":53" leaves an empty host, so the text fails.
  return !host.empty();
}

bool IsNumericAddress(const std::string& text) {
  // in6_addr is large enough to hold the result for either address family.
  in6_addr buffer{};
  return inet_pton(AF_INET, text.c_str(), &buffer) == 1 || inet_pton(AF_INET6, text.c_str(), &buffer) == 1;
}

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  // Family, port and address must all be equal; any other family never matches.
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(&a);
    const auto* y = reinterpret_cast<const sockaddr_in*>(&b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(&a);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(&b);
    return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

}  // namespace

void SetupDNSServers(TResolverSettings& settings, const std::string& serverList, int32_t timeout, bool useCache,
                     std::shared_ptr<PDNSQueryCacheObject> cache, int32_t attempts) {
  settings.Cache = std::move(cache);
  settings.UseCache = useCache;
  settings.Attempts = attempts;
  settings.Timeout = timeout;
  std::vector<std::string> items;
  SplitToList(serverList, ';', items, true);
  int count = 0;
  for (const std::string& server : items) {
    // Items past the sixteenth are ignored.
    if (count == kDnsMaxServers) break;
    settings.Servers[static_cast<std::size_t>(count++)] = server.substr(0, kMaxText);
  }
  // Slots past the new list are emptied, so servers from an earlier setup of the same block cannot
  // linger.
  for (int i = count; i < kDnsMaxServers; ++i) settings.Servers[static_cast<std::size_t>(i)].clear();
  settings.ServerCount = count;
}

// ---------------------------------------------------------------------------

TDnsQuery::TDnsQuery() { ResetReply(); }

TDnsQuery::~TDnsQuery() = default;

// Only the answer arrays are emptied; the header and question fields are left as they are.
void TDnsQuery::ClearAnswers() {
  AnswerName.clear();
  AnswerType.clear();
  AnswerClass.clear();
  AnswerTTL.clear();
  AnswerTag.clear();
  MXPreference.clear();
  MXExchange.clear();
  Address.clear();
  IPv6Address.clear();
  Hostname.clear();
}

void TDnsQuery::ResetReply() {
  Reply.clear();
  ID = 0;
  RCode = Opcode = 0;
  AA = TC = RA = false;
  QDCount = ANCount = NSCount = ARCount = 0;
  QuestionType = QuestionClass = 0;
  QuestionName.clear();
  ClearAnswers();
}

void TDnsQuery::BuildHeader(uint16_t id, int opcode, bool recursionDesired, uint16_t qdCount, uint16_t anCount,
                            uint16_t nsCount, uint16_t arCount, std::string& packet) {
  packet.clear();
  PutU16(packet, id);
  // With opcode 0 and recursion desired, the flags are 0x0100. Opcode bits above the low four are
  // masked off.
  PutU16(packet, static_cast<uint16_t>(((opcode & 0x0F) << 11) | (recursionDesired ? 1 << 8 : 0)));
  PutU16(packet, qdCount);
  PutU16(packet, anCount);
  PutU16(packet, nsCount);
  PutU16(packet, arCount);
}

bool TDnsQuery::BuildQuestion(const std::string& name, uint16_t type, uint16_t dnsClass, std::string& packet) {
  // On failure the packet is emptied, so no half-written name is left in it.
  if (!EncodeName(name, packet)) {
    packet.clear();
    return false;
  }
  PutU16(packet, type);
  PutU16(packet, dnsClass);
  return true;
}

bool TDnsQuery::BuildResourceRecord(const std::string& name, uint16_t type, uint16_t dnsClass, uint32_t ttl,
                                    const std::string& data, std::string& packet) {
  // Data over 65,535 bytes cannot be expressed in the record's 16-bit length field.
  if (data.size() > 0xFFFF || !EncodeName(name, packet)) {
    packet.clear();
    return false;
  }
  PutU16(packet, type);
  PutU16(packet, dnsClass);
  PutU32(packet, ttl);
  PutU16(packet, static_cast<uint16_t>(data.size()));
  packet += data;
  return true;
}

bool TDnsQuery::ParseReply(const std::string& packet) {
  ClearAnswers();
  TDnsCursor cursor(packet);
  const uint16_t id = cursor.U16();
  const uint16_t flags = cursor.U16();
  const uint16_t qdCount = cursor.U16();
  const uint16_t anCount = cursor.U16();
  const uint16_t nsCount = cursor.U16();
  const uint16_t arCount = cursor.U16();
  // A packet shorter than the 12-byte header, or one with QR clear (a query, not a reply), fails
  // before any field of this object changes.
  if (!cursor.Ok() || (flags & 0x8000) == 0) return false;
  ID = id;
  Opcode = static_cast<uint8_t>((flags >> 11) & 0x0F);
  AA = (flags & 0x0400) != 0;
  TC = (flags & 0x0200) != 0;
  RA = (flags & 0x0080) != 0;
  RCode = static_cast<uint8_t>(flags & 0x0F);
  QDCount = qdCount;
  ANCount = anCount;
  NSCount = nsCount;
  ARCount = arCount;
  QuestionName.clear();
  QuestionType = QuestionClass = 0;

  if (qdCount > 0) {
    QuestionName = cursor.Name();
    QuestionType = cursor.U16();
    QuestionClass = cursor.U16();
    // Only the first question is read; the answers follow the others.
    for (int i = 1; i < qdCount && cursor.Ok(); ++i) {
      cursor.Name();
      cursor.Bytes(4);
    }
    // A question that runs past the packet fails the parse; the header fields set above stay.
    if (!cursor.Ok()) return false;
  }

  // Each answer is a name, type, class, TTL, data length and then the data. The outer cursor skips
  // the data whole, so the next record is found even when this one's data is not understood.
  for (int i = 0; i < anCount; ++i) {
    std::string name = cursor.Name();
    const uint16_t type = cursor.U16();
    const uint16_t dnsClass = cursor.U16();
    const uint32_t ttl = cursor.U32();
    const uint16_t length = cursor.U16();
    const std::size_t dataStart = cursor.Pos();
    cursor.Bytes(length);
    // A record that runs past the packet throws away every answer read so far, so a failed parse
    // leaves the arrays empty.
    if (!cursor.Ok()) {
      ClearAnswers();
      return false;
    }
    const std::size_t dataEnd = cursor.Pos();

    int tag = -1;
    // A second cursor reads only this record's data: in-line reads stop at its end, while
    // compression pointers may still reach anywhere in the packet.
    TDnsCursor data(packet);
    data.Seek(dataStart);
    data.SetLimit(dataEnd);
    switch (type) {
      case kDnsTypeA:
        // Only 4-byte data is kept as an address; any other A answer stays in the answer arrays
        // with tag -1.
        if (length == 4 && Address.size() < kDnsMaxAddresses) {
          std::array<uint8_t, 4> bytes{};
          std::memcpy(bytes.data(), packet.data() + dataStart, 4);
          tag = static_cast<int>(Address.size());
          Address.push_back(bytes);
        }
        break;
      case kDnsTypeAAAA:
        if (length == 16 && IPv6Address.size() < kDnsMaxAddresses) {
          std::array<uint8_t, 16> bytes{};
          std::memcpy(bytes.data(), packet.data() + dataStart, 16);
          tag = static_cast<int>(IPv6Address.size());
          IPv6Address.push_back(bytes);
        }
        break;
      case kDnsTypeMX:
        // MX data is a 16-bit preference and then the exchange name. A record whose name fails is
        // not kept in the MX arrays.
        if (MXExchange.size() < kDnsMaxAddresses) {
          const uint16_t preference = data.U16();
          std::string exchange = data.Name();
          if (data.Ok()) {
            tag = static_cast<int>(MXExchange.size());
            MXPreference.push_back(preference);
            MXExchange.push_back(std::move(exchange));
          }
        }
        break;
      case kDnsTypeTXT:
        if (Hostname.size() < kDnsMaxHostTexts) {
          std::string text;
          // Each piece is a length byte followed by that many bytes, clamped to what remains. Data
          // 03 "abc" 02 "de" gives "abcde". Every round reads at least the length byte, so the
          // loop ends.
          while (data.Pos() < dataEnd) {
            std::size_t piece = data.U8();
            piece = std::min(piece, dataEnd - data.Pos());
            text.append(data.Bytes(piece));
          }
          // Kept whole: a DomainKeys or SPF record of a 2048-bit key runs
          // past 255 characters, and a cut one no longer verifies. The
          // record's own length bounds it; callers that show it cut it.
          tag = static_cast<int>(Hostname.size());
          Hostname.push_back(std::move(text));
        }
        break;
      default:
        if (Hostname.size() < kDnsMaxHostTexts) {
          // Data of any other type is read as a name, such as a CNAME or PTR target; empty data
          // gives an empty text.
          std::string target = length > 0 ? data.Name() : std::string();
          if (data.Ok()) {
            tag = static_cast<int>(Hostname.size());
            Hostname.push_back(std::move(target));
          }
        }
        break;
    }
    // Every answer gets one entry in each per-answer array, whether or not a typed array kept it.
    // Index n of AnswerType therefore matches AnswerName, AnswerTTL and AnswerTag.
    AnswerName.push_back(std::move(name));
    AnswerType.push_back(type);
    AnswerClass.push_back(dnsClass);
    AnswerTTL.push_back(ttl);
    AnswerTag.push_back(tag);
  }
  return true;
}

// The packet must carry this query's id with QR set and at least one question. That first question
// must have the asked type, class IN and the asked name in any ASCII case. The six skipped bytes
// are the other three counts.
bool TDnsQuery::MatchesQuestion(const std::string& packet) const {
  TDnsCursor cursor(packet);
  const uint16_t id = cursor.U16();
  const uint16_t flags = cursor.U16();
  const uint16_t qdCount = cursor.U16();
  cursor.Bytes(6);
  if (!cursor.Ok() || id != ID || (flags & 0x8000) == 0 || qdCount == 0) return false;
  const std::string name = cursor.Name();
  const uint16_t type = cursor.U16();
  const uint16_t dnsClass = cursor.U16();
  return cursor.Ok() && type == askedType_ && dnsClass == kDnsClassIN && SameText(name, askedName_);
}

bool TDnsQuery::Exchange() {
  if (!socket_ || Request.empty()) return false;
  const int sent = socket_->SendTo(Request.data(), static_cast<int>(Request.size()), "", serverAddress_, serverPort_);
  if (sent != static_cast<int>(Request.size())) return false;

  sockaddr_storage expected{};
  bool resolved = false;
  // The server's address as a socket address, which each datagram's sender is compared with below.
  FillSocketAddress("", serverAddress_, serverPort_, resolved, expected, IsIPv6Address(serverAddress_), true);

  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so dropped datagrams never extend the wait. With a time-out of 3,
  // all receives together get 3000 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t{exchangeTimeout_} * 1000);
  std::string buffer(kMaxDatagram, '\0');
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !socket_->WaitReadable(static_cast<int>(left))) return false;
    const int received = socket_->ReceiveData(buffer.data(), static_cast<int>(buffer.size()));
    // Whatever a stranger sends is dropped; only the server's own
    // datagram can end the wait.
    if (!SameEndpoint(socket_->Address(), expected)) continue;
    if (received <= 0) return false;
    const std::string packet = buffer.substr(0, static_cast<std::size_t>(received));
    // A datagram from the right sender with the wrong id or question is dropped as well, and the
    // wait goes on.
    if (!MatchesQuestion(packet)) continue;
    Reply = packet;
    // A reply that matched but does not parse ends this exchange as failed; AskServer may then try
    // again.
    if (!ParseReply(Reply)) return false;
    // What did not fit a datagram is asked again over TCP; when that cannot
    // be had, the truncated reply is used as it is. Either way the server
    // answered, so it never counts as a failure.
    if (TC) {
      std::string whole;
      if (ExchangeTCP(whole) && ParseReply(whole)) {
        Reply = std::move(whole);
      } else {
        // A TCP reply that failed to parse may have overwritten the fields. Parsing the datagram
        // again makes them match Reply once more.
        ParseReply(Reply);
      }
    }
    return true;
  }
}

bool TDnsQuery::ExchangeTCP(std::string& reply) {
  using Clock = std::chrono::steady_clock;
  reply.clear();
  // Over TCP the length prefix has 16 bits, so a longer request cannot be framed.
  if (Request.size() > 0xFFFF) return false;
  // The TCP exchange gets a time-out of its own, as long as the datagram's.
  const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t{exchangeTimeout_} * 1000);
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  };
  TCustomWinSocket stream;
  stream.IPv6 = IsIPv6Address(serverAddress_);
  // The socket time-out is what is left of the deadline, but at least 1 ms.
  stream.SetTimeout(static_cast<uint32_t>(std::max<int64_t>(left(), 1)));
  if (stream.Connect("", serverAddress_, serverPort_) != 0) return false;
  std::string message;
  // TCP framing: a two-byte big-endian length comes before the message.
  message += static_cast<char>(Request.size() >> 8);
  message += static_cast<char>(Request.size() & 0xFF);
  message += Request;
  if (!stream.SendAll(message.data(), static_cast<int>(message.size()))) return false;

  // A two-byte length, then that many bytes.
  std::string received;
  std::size_t wanted = 2;
  char block[4096];
  // First the two length bytes are read; a prefix 0x01 0x2C then sets wanted to 302. Each read
  // asks for no more than is still wanted, so no bytes past the message are taken.
  while (received.size() < wanted) {
    const int64_t wait = left();
    if (wait <= 0 || !stream.WaitReadable(static_cast<int>(wait))) return false;
    const std::size_t room = std::min(sizeof block, wanted - received.size());
    const int got = stream.ReceiveData(block, static_cast<int>(room));
    if (got <= 0) return false;
    received.append(block, static_cast<std::size_t>(got));
    if (wanted == 2 && received.size() == 2) {
      wanted = 2 + ((static_cast<std::size_t>(static_cast<uint8_t>(received[0])) << 8) |
                    static_cast<uint8_t>(received[1]));
      // A zero length announces an empty message, which cannot be a reply.
      if (wanted == 2) return false;
    }
  }
  reply = received.substr(2);
  // The TCP reply must repeat the question just like a datagram.
  return MatchesQuestion(reply);
}

bool TDnsQuery::AskServer(const std::string& serverText, int32_t attempts, int32_t timeout) {
  std::string host;
  uint16_t port = 0;
  // The server text is trimmed, and the port defaults to this object's Port.
  if (!SplitServerText(Trim(serverText), Port, host, port)) return false;
  if (!IsNumericAddress(host)) {
    // A host name becomes a dotted IPv4 address through ResolveIPv4; a result of 0 makes this
    // server fail.
    const uint32_t found = ResolveIPv4(host, true);
    if (found == 0) return false;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &found, text, sizeof text) == nullptr) return false;
    host = text;
  }

  serverAddress_ = host;
  serverPort_ = port;
  exchangeTimeout_ = timeout;
  // Each server gets a fresh datagram socket connected to it. The socket is freed after its
  // attempts, so none outlives the exchange.
  socket_ = std::make_unique<TCustomWinSocket>();
  socket_->Mode = TCustomWinSocket::ModeDatagram;
  socket_->IPv6 = IsIPv6Address(host);
  bool ok = false;
  if (socket_->Connect("", host, port) == 0) {
    // Attempts below 1 still make one try; the loop stops at the first exchange that returns true.
    for (int32_t attempt = 0; attempt < std::max(attempts, int32_t{1}) && !ok; ++attempt) ok = Exchange();
  }
  socket_.reset();
  if (!ok) return false;
  // A server failure (RCODE 2) counts as failure, and so does an A query with RCODE 0 and no
  // answers, so AskServers goes on to the next server.
  if (RCode == 2) return false;
  if (askedType_ == kDnsTypeA && RCode == 0 && ANCount == 0) return false;
  return true;
}

bool TDnsQuery::AskServers() {
  // The local shared_ptr copy keeps the settings block alive for the whole query, even if the
  // process's block is replaced meanwhile.
  const std::shared_ptr<TResolverSettings> settings = Settings;
  if (!settings || settings->ServerCount <= 0) return AskServer(Server, Attempts, Timeout);

  const int32_t count = std::min(settings->ServerCount, int32_t{kDnsMaxServers});
  // LastServer is read once. A value outside the list, for example after the list was shortened,
  // falls back to 0. With three servers and LastServer 1, the order is 1, 0, 2; if server 2
  // answers, LastServer becomes 2.
  int32_t first = settings->LastServer.load();
  if (first < 0 || first >= count) first = 0;
  if (AskServer(settings->Servers[static_cast<std::size_t>(first)], settings->Attempts, settings->Timeout))
    return true;
  for (int32_t i = 0; i < count; ++i) {
    if (i == first) continue;
    if (AskServer(settings->Servers[static_cast<std::size_t>(i)], settings->Attempts, settings->Timeout)) {
      // LastServer is only written when a server other than the first one asked answers; the first
      // one's index is already stored.
      settings->LastServer.store(i);
      return true;
    }
  }
  return false;
}

bool TDnsQuery::Query(const std::string& name, uint16_t type) {
  ResetReply();
  ID = RandomQueryId();
  std::string question;
  // Random id, standard query, recursion desired and one question.
  BuildHeader(ID, 0, true, 1, 0, 0, 0, Request);
  if (!BuildQuestion(name, type, kDnsClassIN, question)) {
    Request.clear();
    return false;
  }
  Request += question;
  // askedName_ loses its final dot, since names read from a reply never end in one.
  askedName_ = name;
  if (!askedName_.empty() && askedName_.back() == '.') askedName_.pop_back();
  askedType_ = type;
  if (AskServers()) return true;
  // A failed query leaves no answers behind, whatever its last reply held.
  ClearAnswers();
  return false;
}

bool TDnsQuery::QueryMX(const std::string& name) { return Query(name, kDnsTypeMX); }
bool TDnsQuery::QueryA(const std::string& name) { return Query(name, kDnsTypeA); }
bool TDnsQuery::QueryAAAA(const std::string& name) { return Query(name, kDnsTypeAAAA); }
bool TDnsQuery::QueryTXT(const std::string& name) { return Query(name, kDnsTypeTXT); }

bool TDnsQuery::QueryPTR(const std::string& address, bool buildName) {
  if (!buildName) return Query(address, kDnsTypePTR);
  // IsIPv6Address chooses the suffix, ".ip6.arpa" or ".in-addr.arpa".
  return Query(ReverseIPAddress(address) + (IsIPv6Address(address) ? ".ip6.arpa" : ".in-addr.arpa"), kDnsTypePTR);
}

std::string TDnsQuery::GetMXExchange(int n) const {
  // An index outside the array gives an empty text; the getters below give an empty or zero value
  // the same way.
  return n >= 0 && static_cast<std::size_t>(n) < MXExchange.size() ? MXExchange[static_cast<std::size_t>(n)] : "";
}

uint16_t TDnsQuery::GetAnswerType(int n) const {
  return n >= 0 && static_cast<std::size_t>(n) < AnswerType.size() ? AnswerType[static_cast<std::size_t>(n)] : 0;
}

uint32_t TDnsQuery::GetAddress(int n) const {
  uint32_t value = 0;
  if (n >= 0 && static_cast<std::size_t>(n) < Address.size())
    std::memcpy(&value, Address[static_cast<std::size_t>(n)].data(), 4);
  return value;
}

std::array<uint8_t, 16> TDnsQuery::GetIPv6Address(int n) const {
  return n >= 0 && static_cast<std::size_t>(n) < IPv6Address.size() ? IPv6Address[static_cast<std::size_t>(n)]
                                                                      : std::array<uint8_t, 16>{};
}

std::string TDnsQuery::GetHostName(int n) const {
  return n >= 0 && static_cast<std::size_t>(n) < Hostname.size() ? Hostname[static_cast<std::size_t>(n)] : "";
}
