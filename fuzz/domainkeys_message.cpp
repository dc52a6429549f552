// Whole received messages checked against their DomainKey-Signature, with
// the key records served by a DNS server on loopback: any message gives one
// of the verification results. The first byte chooses whether the harness
// signs the message first, and the selector it signs with, whose record is
// valid ("s0"), in testing mode ("s1"), of a granularity the sender does not
// fit ("s2") or revoked ("s3"); every other name gets the valid one. A copy
// signed with the key must then give that record's result, whatever the
// message holds. (One record per name, as the resolver may keep answers.)
// The four signing records are answered in process, from the resolver's
// cache filled afresh before each signed check, so that a slow or lost
// loopback datagram can never pass for a fault; other names go to the
// server.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/DomainKeys.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/DnsQuery.h"
#include "support/DnsResponder.h"

namespace {

std::string Bare(std::string_view pem, std::string_view begin, std::string_view end) {
  std::string bare;
  for (char c : ExtractPemBlock(pem, begin, end))
    if (c != '\r' && c != '\n') bare += c;
  return bare;
}

// One key and one DNS server for the process.
struct TKeyServer {
  std::string PrivateBare, PublicBare;
  std::string Records[4];
  std::unique_ptr<testsupport::DnsResponder> Server;
  std::shared_ptr<PDNSQueryCacheObject> Cache = CreateDNSCache();

  TKeyServer() {
    TRSAKey key;
    CORVANE_FUZZ_CHECK(GenerateRSAKey(key, 1024));
    std::string privatePem, publicPem;
    SaveRSAPrivateKey(key, "", true, privatePem);
    SaveRSAPublicKey(key, "", true, publicPem);
    PrivateBare = Bare(privatePem, kRSAPrivateBegin, kRSAPrivateEnd);
    PublicBare = Bare(publicPem, kRSAPublicBegin, kRSAPublicEnd);
    Records[0] = "k=rsa; p=" + PublicBare;
    Records[1] = "k=rsa; t=y; p=" + PublicBare;
    Records[2] = "g=sales; p=" + PublicBare;
    Records[3] = "k=rsa; p=";
    Server = std::make_unique<testsupport::DnsResponder>([this](const std::string& query) {
      if (testsupport::QuestionType(query) != 16)
        return std::vector<testsupport::TDatagramOut>{{testsupport::DnsReply(query, 3, {})}};
      const std::string name = testsupport::QuestionName(query);
      std::size_t which = 0;
      if (name.size() > 3 && name[0] == 's' && name[1] >= '0' && name[1] <= '3' && name[2] == '.')
        which = static_cast<std::size_t>(name[1] - '0');
      return std::vector<testsupport::TDatagramOut>{
          {testsupport::DnsReply(query, 0, {{"\xC0\x0C", 16, 300, testsupport::TxtData({Records[which]})}})}};
    });
    CORVANE_FUZZ_CHECK(Server->ok());
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, Server->server(), 2, true, Cache, 1);
    SetProcessResolverSettings(settings);
  }

  // The reply for selector sN of example.com, stored so that the next
  // lookup of that name is answered from the cache whatever came before.
  void Remember(std::size_t which) {
    const std::string name = "s" + std::to_string(which) + "._domainkey.example.com";
    std::string query("\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    query += testsupport::WireName(name);
    query += std::string("\x00\x10\x00\x01", 4);
    const std::string reply =
        testsupport::DnsReply(query, 0, {{"\xC0\x0C", 16, 86400, testsupport::TxtData({Records[which]})}});
    Cache->Store(name, 16, reply, 86400, DNSClock());
  }
};

TKeyServer& Keys() {
  static TKeyServer keys;
  return keys;
}

}  // namespace

CORVANE_FUZZ_TARGET(domainkeys_message) {
  TKeyServer& keys = Keys();
  const std::uint8_t mode = fuzz::TakeSelector(data, size);
  const bool sign = (mode & 4) != 0;
  const bool dotStuffed = (mode & 32) != 0;

  std::string message(fuzz::AsText(data, size));
  // A signed message gets a sender of the signing domain first, so that
  // what follows cannot change whose message it is.
  if (sign) message = "Sender: a@example.com\r\nX-Fuzz: 1\r\n" + message;
  const std::string file = fuzz::WriteScratchFile("message.eml", message);
  std::string target = file;
  if (sign) {
    std::string copy;
    const std::string headerList = (mode & 16) ? "sender:from:subject" : "";
    const std::string selector = "s" + std::to_string(mode & 3);
    keys.Remember(mode & 3);
    target = SignDomainKeys(file, selector, "example.com", keys.PrivateBare, false, (mode & 8) ? 1 : 0, headerList,
                            dotStuffed, copy);
    CORVANE_FUZZ_CHECK(!target.empty() && target == copy);
  }
  const std::string value = GetHeaderValue(target, "DomainKey-Signature: ");
  const std::int32_t status = VerifyDomainKeys(target, value, dotStuffed);
  CORVANE_FUZZ_CHECK(status >= dkVerified && status <= dkGranularity);
  if (sign) {
    static const std::int32_t expected[] = {dkVerified, dkVerified, dkGranularity, dkNoPublicKey};
    CORVANE_FUZZ_CHECK(status == expected[mode & 3]);
  }
  return 0;
}
