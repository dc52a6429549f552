// DomainKeys on 10 kB messages, 10,000 times each, reported per second:
// signing (read the file, canonical form, RSA-SHA1 with a 1,024-bit key,
// write the signed copy) and verifying (read the signed file, canonical
// form in verifying mode, the RSA check against the public key). The key
// record's DNS lookup is left out of the verification: in the server the
// resolver's cache answers it for every message of one signer.
#include "antispam/DomainKeys.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/crypto/RSAUnit.h"

namespace {

struct TFixture {
  TFixture() {
    folder = std::filesystem::temp_directory_path() / ("corvane-dk-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    TRSAKey key;
    GenerateRSAKey(key, 1024);
    std::string pem;
    SaveRSAPrivateKey(key, "", true, pem);
    privateKey = pem;
    SaveRSAPublicKey(key, "", true, publicKey);
    file = (folder / "message.tmp").string();
    std::string message =
        "From: \"John Smith\" <john@example.com>\r\nTo: Jane Doe <jane@example.org>\r\n"
        "Subject: Quarterly report\r\n  and figures\r\nMessage-Id: <1234@example.com>\r\n"
        "Date: Mon, 14 Dec 2026 12:00:00 +0000\r\nContent-Type: text/plain\r\n\r\n";
    while (message.size() < 10 * 1024) message += "A line of body text,  with\tblanks that nofws drops.\r\n";
    message += ".\r\n";
    std::ofstream(file, std::ios::binary) << message;
    std::string copy;
    signedFile = SignDomainKeys(file, "sel", "example.com", privateKey, false, 0, "", true, copy);
  }
  ~TFixture() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  std::string file, signedFile, privateKey, publicKey;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_DomainKeysSign(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) {
    std::string copy;
    benchmark::DoNotOptimize(SignDomainKeys(f.file, "sel", "example.com", f.privateKey, false, 0, "", true, copy));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DomainKeysSign)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_DomainKeysVerify(benchmark::State& state) {
  TFixture& f = Fixture();
  std::string signature;
  {
    std::ifstream in(f.signedFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line.find("b=") == std::string::npos) {
    }
    signature = line.substr(line.find("b=") + 2);
  }
  bool ok = true;
  for (auto _ : state) {
    const std::string canonical = CanonicalizeMessage(f.signedFile, false, "", true, true);
    ok = ok && VerifySignature(canonical, f.publicKey, signature, false);
  }
  if (!ok) state.SkipWithError("a signature did not verify");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DomainKeysVerify)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The signature alone (key read, canonical text already made), to tell the
// RSA work from the file work of BM_DomainKeysSign.
void BM_DomainKeysSignData(benchmark::State& state) {
  TFixture& f = Fixture();
  const std::string canonical = CanonicalizeMessage(f.file, false, "", false, true);
  for (auto _ : state) benchmark::DoNotOptimize(SignData(canonical, f.privateKey, false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DomainKeysSignData)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
