// Whole received messages checked against their DomainKey-Signature, with
// the key record served by a DNS server on loopback: any message gives one
// of the verification results. The first byte chooses the key record
// (valid, testing, a granularity the sender does not fit, revoked) and
// whether the harness signs the message first: a copy signed with the key
// must then verify, whatever the message holds.
#include <cstdint>
#include <memory>
#include <mutex>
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

// One key and one DNS server for the process; the record it serves is set
// per input.
struct TKeyServer {
  std::string PrivateBare, PublicBare;
  std::mutex Lock;
  std::string Record;
  std::unique_ptr<testsupport::DnsResponder> Server;

  TKeyServer() {
    TRSAKey key;
    CORVANE_FUZZ_CHECK(GenerateRSAKey(key, 1024));
    std::string privatePem, publicPem;
    SaveRSAPrivateKey(key, "", true, privatePem);
    SaveRSAPublicKey(key, "", true, publicPem);
    PrivateBare = Bare(privatePem, kRSAPrivateBegin, kRSAPrivateEnd);
    PublicBare = Bare(publicPem, kRSAPublicBegin, kRSAPublicEnd);
    Server = std::make_unique<testsupport::DnsResponder>([this](const std::string& query) {
      std::lock_guard<std::mutex> guard(Lock);
      if (testsupport::QuestionType(query) != 16)
        return std::vector<testsupport::TDatagramOut>{{testsupport::DnsReply(query, 3, {})}};
      return std::vector<testsupport::TDatagramOut>{
          {testsupport::DnsReply(query, 0, {{"\xC0\x0C", 16, 300, testsupport::TxtData({Record})}})}};
    });
    CORVANE_FUZZ_CHECK(Server->ok());
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, Server->server(), 2, false, nullptr, 1);
    SetProcessResolverSettings(settings);
  }
  void Serve(const std::string& record) {
    std::lock_guard<std::mutex> guard(Lock);
    Record = record;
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
  const std::string records[] = {"k=rsa; p=" + keys.PublicBare, "k=rsa; t=y; p=" + keys.PublicBare,
                                 "g=sales; p=" + keys.PublicBare, "k=rsa; p="};
  keys.Serve(records[mode & 3]);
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
    target = SignDomainKeys(file, "sel", "example.com", keys.PrivateBare, false, (mode & 8) ? 1 : 0, headerList,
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
