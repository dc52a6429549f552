// The new-version check against a local HTTPS server whose certificate a
// test authority made at run time, and the tag table of the storage
// commands.
#include "console/NewVersionCheck.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/forms/ConfigForm.h"
#include "store/settings/ServerLists.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

// args is taken by value so the char pointers stay valid until exec. argv ends with nullptr, as
// execvp requires. The child exits with 127 if exec fails. The result is true only when the child
// exited normally with status 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A failed fork returns -1, which makes child > 0 false before waitpid is reached.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A test authority and a "localhost" certificate it signed, made once.
struct TestAuthority {
  testsupport::TempDir dir;
  // Members are initialized in declaration order, so dir already exists when caFile and the
  // constructor call dir.file().
  std::string caFile = dir.file("ca.pem");
  TSSLContext server;
  bool ok = false;

  // Three openssl runs: a self-signed authority, a key and request for localhost, then the request
  // signed with the subjectAltName extension so the certificate matches both localhost and
  // 127.0.0.1. If any run fails, ok stays false and no server context is built.
  TestAuthority() {
    const std::string key = dir.file("ca.key"), serverKey = dir.file("server.key"), request = dir.file("server.csr"),
                      cert = dir.file("server.pem"), extensions = dir.write("ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // A new P-256 EC key, written without a passphrase (-nodes) so the server context can load it
    // unattended.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"openssl", "req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    ca.insert(ca.end(), {"-keyout", key, "-out", caFile, "-days", "2", "-subj", "/CN=Corvane Test CA"});
    std::vector<std::string> req = {"openssl", "req"};
    req.insert(req.end(), ec.begin(), ec.end());
    req.insert(req.end(), {"-keyout", serverKey, "-out", request, "-subj", "/CN=localhost"});
    ok = Run(ca) && Run(req) &&
         Run({"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", key, "-CAcreateserial", "-out", cert,
              "-days", "2", "-extfile", extensions});
    if (!ok) return;
    server.reset(SSL_CTX_new(TLS_server_method()));
    // Both loads must return 1, and the certificate must come from the authority, or ok is false.
    ok = server && SSL_CTX_use_certificate_chain_file(server.get(), cert.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(server.get(), serverKey.c_str(), SSL_FILETYPE_PEM) == 1;
  }
  // The function-local static is built on first use and shared by every test, so openssl runs only
  // once per test process.
  static TestAuthority& Shared() {
    static TestAuthority authority;
    return authority;
  }
};

std::string List(const std::string& entry) { return "<?xml version=\"1.0\"?>\n<products>\n" + entry + "</products>\n"; }

class NewVersionCheckTest : public ::testing::Test {
 protected:
  // Skipping keeps a machine without openssl from failing these tests. Trusting the authority's
  // file lets the check accept the local server's certificate.
  void SetUp() override {
    if (!TestAuthority::Shared().ok) GTEST_SKIP() << "openssl could not make the test authority";
    SetVersionCheckTrustFile(TestAuthority::Shared().caFile);
  }
  // Both settings are global, so each test puts them back for the tests that follow.
  void TearDown() override {
    SetVersionCheckTrustFile("");
    SetProductListURL(kDefaultProductListURL);
  }
  HttpTestServer Serve(std::string body) {
    // body is captured by value so the handler can still use it after Serve returns. "/moved"
    // sends a redirect to a plain-http address, for the redirect case below.
    return HttpTestServer(
        "127.0.0.1",
        [body](const HttpRequest& r) -> HttpResponse {
          if (r.Target() == "/moved") return HttpReply(302, "Found", "", "Location: http://localhost:9/products.xml\r\n");
          if (r.Target() == "/products.xml") return HttpReply(200, "OK", body);
          return HttpReply(404, "Not Found", "");
        },
        &TestAuthority::Shared().server);
  }
};

TEST_F(NewVersionCheckTest, ThePublishedEntryDecides) {
  struct Case {
    const char* name;
    std::string list;
    TVersionFinding finding;
    std::string version;
  };
  // The installed version is "8.5.0-8". A published version that is the same, older or empty
  // counts as up to date and is still reported. A missing entry, an unparsable file or an empty
  // file gives NoInformation with an empty version.
  const Case cases[] = {
      {"the same version", List("<dezazizuvi url=\"https://d.example/x\" date=\"2026/01/02\">8.5.0-8</dezazizuvi>\n"),
       TVersionFinding::UpToDate, "8.5.0-8"},
      {"an older one", List("<dezazizuvi url=\"https://d.example/x\">8.4</dezazizuvi>\n"), TVersionFinding::UpToDate,
       "8.4"},
      {"an empty version", List("<dezazizuvi url=\"https://d.example/x\"></dezazizuvi>\n"), TVersionFinding::UpToDate,
       ""},
      {"a newer one", List("<dezazizuvi url=\"https://d.example/get\" date=\"2026/12/01\">8.5.1</dezazizuvi>\n"),
       TVersionFinding::Newer, "8.5.1"},
      {"no entry for the product", List("<other>9.9</other>\n"), TVersionFinding::NoInformation, ""},
      {"not a list at all", "\x01\x02<<<dezazizuvi", TVersionFinding::NoInformation, ""},
      {"an empty file", "", TVersionFinding::NoInformation, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server = Serve(c.list);
    ASSERT_TRUE(server.ok());
    const TVersionCheckResult result = CheckPublishedVersion(server.Url("/products.xml"), "dezazizuvi", "8.5.0-8");
    EXPECT_EQ(result.Finding, c.finding);
    EXPECT_EQ(result.Version, c.version);
    if (c.finding == TVersionFinding::Newer) {
      EXPECT_EQ(result.Url, "https://d.example/get");
      EXPECT_EQ(result.Date, "2026/12/01");
    }
  }
}

TEST_F(NewVersionCheckTest, OnlyAVerifiedHttpsServerIsAsked) {
  const std::string newer = List("<dezazizuvi url=\"https://d.example/get\">99</dezazizuvi>\n");
  HttpTestServer server = Serve(newer);
  ASSERT_TRUE(server.ok());
  const std::string https = server.Url("/products.xml");
  ASSERT_EQ(https.rfind("https://", 0), 0u);

  // The same list over plain http is refused before anything is sent.
  HttpTestServer plain("127.0.0.1", [&](const HttpRequest&) { return HttpReply(200, "OK", newer); });
  EXPECT_EQ(CheckPublishedVersion(plain.Url("/products.xml"), "dezazizuvi", "8.5.0-8").Finding,
            TVersionFinding::NoInformation);
  // No recorded request shows that the http address was refused before any connection was made.
  EXPECT_TRUE(plain.Requests().empty());
  // The setting's address counts the same way.
  SetProductListURL(plain.Url("/products.xml"));
  // An empty address falls back to the one set with SetProductListURL, and it is checked by the
  // same rule.
  EXPECT_EQ(CheckPublishedVersion("", "dezazizuvi", "8.5.0-8").Finding, TVersionFinding::NoInformation);
  EXPECT_TRUE(plain.Requests().empty());
  SetProductListURL(https);
  EXPECT_EQ(CheckPublishedVersion("", "dezazizuvi", "8.5.0-8").Finding, TVersionFinding::Newer);

  // A redirect down to http is not followed.
  EXPECT_EQ(CheckPublishedVersion(server.Url("/moved"), "dezazizuvi", "8.5.0-8").Finding,
            TVersionFinding::NoInformation);
  // Without the test authority the server's certificate is not trusted.
  SetVersionCheckTrustFile("");
  EXPECT_EQ(CheckPublishedVersion(https, "dezazizuvi", "8.5.0-8").Finding, TVersionFinding::NoInformation);
}

// Only http or https, in any case, followed by something after "://" counts. Other schemes, bare
// paths, a leading space, a space inside the address and an empty text are all refused.
TEST(NewVersionOffer, OnlyWebPagesAreOpened) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {{"https://d.example/get", true}, {"HTTP://d.example/", true}, {"http://", false},
                        {"javascript:alert(1)", false},  {"file:///etc/passwd", false}, {"/usr/bin/x", false},
                        {" https://d.example/", false},  {"https://d.example/a b", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsWebPage(c.address), c.web) << c.address;
}

TEST(StorageCommands, TheButtonTagChoosesTheWork) {
  struct Case {
    int tag;
    int kind;
  };
  // Tags 2 to 4 choose their own work. 0, 1 and any tag out of range, such as 5 or -1, fall back
  // to creating tables.
  const Case cases[] = {{0, kConvertCreateTables}, {1, kConvertCreateTables}, {2, kConvertDropTables},
                        {3, kConvertToFiles},      {4, kConvertToDatabase},   {5, kConvertCreateTables},
                        {-1, kConvertCreateTables}};
  for (const Case& c : cases) EXPECT_EQ(StorageConversionKind(c.tag), c.kind) << "tag " << c.tag;
}

}  // namespace
