#pragma once
// The program's own DNS client: TDnsQuery builds a question (RFC 1035),
// sends it over UDP to the configured DNS servers and parses the reply into
// typed answer arrays. TDNSQueryCache (DNSQueryCache.h) adds the answer
// cache, the hosts file and the back-off.
//
// Results. The Query functions give true when a usable reply arrived;
// false for every failure (bad name, no server, no socket, time-out,
// unparsable reply, server failure). The reply fields then
// describe the last reply received during that query, if any; the answer
// arrays hold the answers of a successful query and are empty otherwise.
// A reply with RCODE 2 (server failure) is a failure; so is an A query
// answered with RCODE 0 and no answer, so that the next server is asked.
// Any other reply code is a success (RCODE 3, name error, one with no
// answers). Accessors give an empty or zero value for an index outside
// their array. Nothing throws.
//
// Reply safety. A query carries a random 16-bit id. A datagram is taken as
// the reply only when it comes from the address and port asked, carries
// that id with the QR bit set and repeats the question (name compared
// without ASCII case, type and class); anything else is dropped and the
// wait goes on until the time-out. A reply with the TC bit set is asked
// again over TCP from the same server, within a time-out of its own as long
// as the datagram's; the TCP reply must pass the same checks (2-byte length
// first, at most 65,535 bytes). When TCP cannot be had the truncated reply
// is used as it is. A truncated reply is never a failure of its server.
//
// Parser limits (replies are outside input):
//   reply size        one datagram, at most 65,535 bytes, read whole
//   every read        bounds-checked against the reply (and, inside a
//                     record, against its data length); a record or
//                     question that runs past its end fails the parse
//   names             at most 255 bytes; a label that would make the name
//                     reach 256 is dropped and the name ends there (the
//                     rest of the name is still skipped, so the records
//                     behind it are read right)
//   compression       a pointer outside the reply, or one that leads back
//                     into bytes the name has already read (a loop), ends
//                     the name there
//   answers           all ANCOUNT answers are read into the answer arrays;
//                     at most kDnsMaxAddresses A, AAAA and MX answers and
//                     kDnsMaxHostTexts TXT and other-type answers are kept
//                     in the typed arrays (the others keep tag -1)
//   TXT               the character-strings joined, within the record's
//                     data, cut to 255 bytes
//   NUL, 8-bit bytes  kept as they are in names and texts
//   authority and additional records are not read.
// Names sent: a final "." is dropped; labels of 1 to 63 bytes, at most 255
// bytes encoded; another name is not asked (the query fails).
//
// Servers. A server text is an IPv4 address, "[IPv6 address]" or a host
// name, each optionally followed by ":" and a port, or a bare IPv6 address
// (a text with more than one ":"). Without a port the query's Port applies;
// a port that is not a number from 1 to 65535 makes that server fail. A
// host name is looked up with the system's resolver, never through this
// one, so a named server cannot send the resolver round in a circle.
//
// Ownership and threads: a query object belongs to one thread; it owns its
// socket for the length of one server's exchange. Resolver settings are
// shared (std::shared_ptr) and read by any thread; the process's block is
// replaced whole (DNSQueryCache.h), never edited while in use, except for
// LastServer, which is atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCustomWinSocket;
class PDNSQueryCacheObject;

inline constexpr int kDnsMaxServers = 16;
inline constexpr int kDnsMaxAddresses = 51;
inline constexpr int kDnsMaxHostTexts = 11;
inline constexpr std::size_t kDnsMaxName = 255;

// Record types the program asks for, and class IN.
inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeCNAME = 5;
inline constexpr uint16_t kDnsTypePTR = 12;
inline constexpr uint16_t kDnsTypeMX = 15;
inline constexpr uint16_t kDnsTypeTXT = 16;
inline constexpr uint16_t kDnsTypeAAAA = 28;
inline constexpr uint16_t kDnsClassIN = 1;

// The resolver's configuration: the servers asked in turn, attempts and
// time-out per server, and the answer cache. One block per process
// (ProcessResolverSettings, DNSQueryCache.h); tests and tools make their own.
struct TResolverSettings {
  std::shared_ptr<PDNSQueryCacheObject> Cache;
  bool UseCache = false;
  int32_t Attempts = 1;  // exchanges per server; less than 1 counts as 1
  int32_t Timeout = 3;   // seconds per exchange
  std::array<std::string, kDnsMaxServers> Servers;
  int32_t ServerCount = 0;
  // The server that answered last; asked first next time.
  std::atomic<int32_t> LastServer{0};
};

// Fills settings: cache, use-cache flag, attempts and time-out; then the
// servers from the ";"-list (trimmed items, empty ones skipped, each cut to
// 255 bytes, the first 16 kept). LastServer is left as it is.
void SetupDNSServers(TResolverSettings& settings, const std::string& serverList, int32_t timeout, bool useCache,
                     std::shared_ptr<PDNSQueryCacheObject> cache, int32_t attempts);

using TDnsAnswerNameArray = std::vector<std::string>;
using TDnsAnswerTypeArray = std::vector<uint16_t>;
using TDnsAnswerClassArray = std::vector<uint16_t>;
using TDnsAnswerTTLArray = std::vector<uint32_t>;
using TDnsAnswerTagArray = std::vector<int>;
using TDnsMXPreferenceArray = std::vector<uint16_t>;
using TDnsMXExchangeArray = std::vector<std::string>;
using TDnsAddressArray = std::vector<std::array<uint8_t, 4>>;
using TDnsIPv6AddressArray = std::vector<std::array<uint8_t, 16>>;
using TDnsHostnameArray = std::vector<std::string>;

class TDnsQuery {
 public:
  TDnsQuery();
  virtual ~TDnsQuery();
  TDnsQuery(const TDnsQuery&) = delete;
  TDnsQuery& operator=(const TDnsQuery&) = delete;

  // One request and reply over the current socket (see Reply safety).
  virtual bool Exchange();
  // Builds the question for name and type (class IN) and asks the servers:
  // with Settings holding servers, LastServer first and then the others in
  // list order, each with Settings' attempts and time-out; else Server once
  // with this object's Attempts and Timeout.
  virtual bool Query(const std::string& name, uint16_t type);
  virtual bool QueryMX(const std::string& name);
  virtual bool QueryA(const std::string& name);
  virtual bool QueryAAAA(const std::string& name);
  // With buildName the name asked is the reverse name of the address
  // (IPv6: its nibbles + ".ip6.arpa", else its octets reversed +
  // ".in-addr.arpa"); without, the text is asked as it stands.
  virtual bool QueryPTR(const std::string& address, bool buildName);
  virtual bool QueryTXT(const std::string& name);

  // Message pieces, big-endian. BuildHeader: the 12-byte header with flags
  // opcode << 11 | recursionDesired << 8. BuildQuestion: the encoded name,
  // type and class (the name's length + 6 bytes); false and an empty packet
  // for a name that cannot be sent. BuildResourceRecord: name, type, class,
  // TTL, data length and data; false as BuildQuestion, or for data longer
  // than 65,535 bytes.
  virtual void BuildHeader(uint16_t id, int opcode, bool recursionDesired, uint16_t qdCount, uint16_t anCount,
                           uint16_t nsCount, uint16_t arCount, std::string& packet);
  virtual bool BuildQuestion(const std::string& name, uint16_t type, uint16_t dnsClass, std::string& packet);
  virtual bool BuildResourceRecord(const std::string& name, uint16_t type, uint16_t dnsClass, uint32_t ttl,
                                   const std::string& data, std::string& packet);

  // Reads packet as the last reply: the header fields, the first question
  // and the answers. False when QR is clear or the packet is malformed (the
  // header fields are then still set when the header was complete, the
  // answer arrays are empty).
  bool ParseReply(const std::string& packet);

  void ClearAnswers();

  std::string GetMXExchange(int n) const;
  uint16_t GetAnswerType(int n) const;
  // The A address in network byte order.
  uint32_t GetAddress(int n) const;
  std::array<uint8_t, 16> GetIPv6Address(int n) const;
  std::string GetHostName(int n) const;

  // How to ask without resolver settings.
  uint16_t Port = 53;
  std::string Server;
  int32_t Timeout = 3;
  int32_t Attempts = 1;
  std::shared_ptr<TResolverSettings> Settings;

  // The last request and reply.
  std::string Request;
  std::string Reply;
  uint16_t ID = 0;
  uint8_t RCode = 0;
  uint8_t Opcode = 0;
  bool AA = false;
  bool TC = false;
  bool RA = false;
  uint16_t QDCount = 0;
  uint16_t ANCount = 0;
  uint16_t NSCount = 0;
  uint16_t ARCount = 0;
  uint16_t QuestionType = 0;
  uint16_t QuestionClass = 0;
  std::string QuestionName;

  // One element per answer read; AnswerTag is the index in the typed array
  // of its type, -1 when it was not kept there.
  TDnsAnswerNameArray AnswerName;
  TDnsAnswerTypeArray AnswerType;
  TDnsAnswerClassArray AnswerClass;
  TDnsAnswerTTLArray AnswerTTL;
  TDnsAnswerTagArray AnswerTag;
  TDnsMXPreferenceArray MXPreference;
  TDnsMXExchangeArray MXExchange;
  TDnsAddressArray Address;
  TDnsIPv6AddressArray IPv6Address;
  TDnsHostnameArray Hostname;  // TXT texts and the names of other types

 protected:
  // Clears the reply fields and the answers before a new query.
  void ResetReply();

 private:
  bool AskServers();
  bool AskServer(const std::string& serverText, int32_t attempts, int32_t timeout);
  bool MatchesQuestion(const std::string& packet) const;
  // The request again over TCP to the same server (RFC 7766), for a
  // truncated reply: true with the whole reply when it came in time and
  // repeats the question.
  bool ExchangeTCP(std::string& reply);

  std::unique_ptr<TCustomWinSocket> socket_;
  std::string serverAddress_;  // the address and port the reply must come from
  uint16_t serverPort_ = 0;
  int32_t exchangeTimeout_ = 3;
  std::string askedName_;
  uint16_t askedType_ = 0;
};
