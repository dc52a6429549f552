/*
 * Exercises DomainKeys signing and verification end to end: canonicalization and tag parsing as
 * pure functions, sign-then-verify round trips, the verifier's status codes, the per-domain key
 * file, the outgoing-mail signing hook, and interoperation with Perl's Mail::DKIM through a helper
 * script. Fixture tests publish key records into a loopback DNS responder that serves as the
 * process resolver, so each fixture verification looks its key up over DNS. One RSA key, generated
 * lazily by Keys(), is shared by all tests, as PEM and as bare Base64 for signing and for "p="
 * records. Resolver settings, config folder, domain list and engine services are process-wide and
 * are put back by the code that changes them.
 */
#include "antispam/DomainKeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "antispam/DomainKeysUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSQueryCache.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"

namespace {

std::string TempDirRead(const std::string& path) { return testsupport::TempDir::read(path); }

// The same key in three text forms; the bare forms are single-line Base64 with no PEM armor lines.
struct TKeyTexts {
  std::string privatePem, privateBare, publicBare;
};

// One key for the file (generation is the slow part), as PEM and as the
// bare bodies that "domainkey.dat" and DNS hold.
const TKeyTexts& Keys() {
  // The function-local static is built once, on first use, and reused by every later test; a
  // failed generation is reported by the first test that calls Keys().
  static const TKeyTexts keys = [] {
    TKeyTexts k;
    TRSAKey key;
    EXPECT_TRUE(GenerateRSAKey(key, 1024));
    std::string pub;
    SaveRSAPrivateKey(key, "", true, k.privatePem);
    SaveRSAPublicKey(key, "", true, pub);
    // Dropping CR and LF turns the multi-line PEM body into one line, the form a "p=" tag or a
    // single key file line can hold.
    for (char c : ExtractPemBlock(k.privatePem, kRSAPrivateBegin, kRSAPrivateEnd))
      if (c != '\r' && c != '\n') k.privateBare += c;
    for (char c : ExtractPemBlock(pub, kRSAPublicBegin, kRSAPublicEnd))
      if (c != '\r' && c != '\n') k.publicBare += c;
    return k;
  }();
  return keys;
}

// The message carries what canonicalization must handle: a folded Subject, a double space in the
// body, a dot-stuffed line, an empty line and a final "." line.
const char* const kDomainKeysMessage =
    "From: Alice <alice@example.com>\r\n"
    "To: bob@example.org\r\n"
    "Subject: quarterly\r\n"
    "  figures\r\n"
    "\r\n"
    "Hello Bob,\r\n"
    "the figures are  attached.\r\n"
    "..a line that starts with a dot\r\n"
    "\r\n"
    ".\r\n";

// A DNS server on loopback with TXT records that tests set, made the
// process's resolver while the fixture lives.
class DomainKeysTest : public ::testing::Test {
 protected:
  // The previous resolver is saved before the responder replaces it, so TearDown can restore it
  // afterwards.
  void SetUp() override {
    saved_ = ProcessResolverSettings();
    // The responder callback may run while the test thread calls Publish, so both take mutex_
    // before touching txt_.
    server_ = std::make_unique<testsupport::DnsResponder>([this](const std::string& query) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Names are lowercased before lookup, so a query in any case finds a record stored under its
      // lowercase name; callers of Publish therefore pass lowercase names.
      const auto it = txt_.find(LowerCase(testsupport::QuestionName(query)));
      // Per the DNS standard, type 16 is TXT and rcode 3 is a name error; an unknown name or any
      // other query type gets that error with no answers, which is how a missing key record is
      // produced.
      if (it == txt_.end() || testsupport::QuestionType(query) != 16)
        return std::vector<testsupport::TDatagramOut>{{testsupport::DnsReply(query, 3, {})}};
      // A known name yields one TXT answer with a 300-second TTL holding the whole record as one
      // string.
      return std::vector<testsupport::TDatagramOut>{
          {testsupport::DnsReply(query, 0, {{"\xC0\x0C", 16, 300, testsupport::TxtData({it->second})}})}};
    });
    ASSERT_TRUE(server_->ok());
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, server_->server(), 2, false, nullptr, 1);
    SetProcessResolverSettings(settings);
    // Every fixture test starts with a valid key under selector "sel" for example.com; tests add
    // more records with Publish.
    Publish("sel._domainkey.example.com", "k=rsa; p=" + Keys().publicBare);
  }
  void TearDown() override { SetProcessResolverSettings(saved_); }

  void Publish(const std::string& name, const std::string& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    txt_[name] = record;
  }
  // Signs a copy of the message and returns the signed file's name.
  std::string Signed(const std::string& message, uint8_t canonicalization, const std::string& name = "msg.eml",
                     const std::string& selector = "sel") {
    // Each call overwrites the named file in the temp dir, so repeated calls with the default name
    // replace the earlier message.
    const std::string file = dir.write(name, message);
    std::string copy;
    // The return value must be the path of the signed copy, the source path plus ".tmp"; the same
    // path comes back through copy.
    EXPECT_EQ(SignDomainKeys(file, selector, "example.com", Keys().privateBare, false, canonicalization, "", true,
                             copy),
              file + ".tmp");
    return copy;
  }
  // The verifier takes this header value separately from the file it checks.
  static std::string Signature(const std::string& file) { return GetHeaderValue(file, "DomainKey-Signature: "); }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::DnsResponder> server_;

 private:
  // Resolver in force before SetUp, restored by TearDown.
  std::shared_ptr<TResolverSettings> saved_;
  std::mutex mutex_;
  // Record text by lowercase DNS name; written by Publish and read by the responder under mutex_.
  std::map<std::string, std::string> txt_;
};

// Replaces only the first occurrence; text without from comes back unchanged, so a case whose
// pattern is missing silently tests the unedited message.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(DomainKeysCanonicalTest, SimpleAndNofwsForms) {
  // Headers before the signature header, a folded Subject, doubled blanks, a dot-stuffed line and
  // two trailing empty lines give each canonical form something to change.
  const std::string message =
      "Received: by relay\r\nDomainKey-Signature: a=rsa-sha1; s=x;\r\n  b=abc\r\nFrom: A <a@example.com>\r\n"
      "Subject: two\r\n\twords\r\n\r\nbody  text\r\n.dot\r\n\r\n\r\n";
  // simple picks simple over nofws, headers is a colon-separated list whose order sets the output
  // order, verifying drops every header up to and including DomainKey-Signature, and dotStuffed
  // strips one leading dot from body lines; trailing empty lines are cut in every case.
  const struct {
    const char* name;
    bool simple;
    const char* headers;
    bool verifying;
    bool dotStuffed;
    const char* expected;
  } cases[] = {
      {"simple signing", true, "", false, false,
       "Received: by relay\r\nDomainKey-Signature: a=rsa-sha1; s=x;\r\n  b=abc\r\nFrom: A <a@example.com>\r\n"
       "Subject: two\r\n\twords\r\n\r\nbody  text\r\n.dot\r\n"},
      {"simple verifying", true, "", true, true,
       "From: A <a@example.com>\r\nSubject: two\r\n\twords\r\n\r\nbody  text\r\ndot\r\n"},
      {"nofws verifying", false, "", true, true, "From:A<a@example.com>\r\nSubject:twowords\r\n\r\nbodytext\r\ndot\r\n"},
      {"header list", false, "subject:from", true, false, "Subject:twowords\r\nFrom:A<a@example.com>\r\n\r\nbodytext\r\n.dot\r\n"},
      {"header list ignores headers before the signature", true, "received:from", true, false,
       "From: A <a@example.com>\r\n\r\nbody  text\r\n.dot\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalizeText(message, c.simple, c.headers, c.verifying, c.dotStuffed), c.expected);
  }
  // LF-only files read like CR LF files; an empty text is one line break.
  std::string lf = message;
  // Erasing the CR of each CR LF leaves an LF-only copy of the same message.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(CanonicalizeText(lf, false, "", false, true), CanonicalizeText(message, false, "", false, true));
  // Even empty input canonicalizes to one CR LF, and an unreadable file gives that same result
  // rather than an error.
  EXPECT_EQ(CanonicalizeText("", true, "", false, false), "\r\n");
  EXPECT_EQ(CanonicalizeMessage("/nonexistent/file.eml", true, "", false, false), "\r\n");
}

TEST(DomainKeysCanonicalTest, TagListsAreReadLeniently) {
  // Tag names are trimmed and matched regardless of case, values are trimmed at the ends but keep
  // inner blanks and line breaks, and the domain keeps its case.
  const TDomainKeyTags tags = ParseDomainKeyTags(" A=rsa-sha1 ;s = sel;\r\n  d=Example.COM; b= ab cd\r\n ef ;junk; b=second;=x");
  EXPECT_EQ(DomainKeyTag(tags, "a"), "rsa-sha1");
  EXPECT_EQ(DomainKeyTag(tags, "s"), "sel");
  EXPECT_EQ(DomainKeyTag(tags, "d"), "Example.COM");
  EXPECT_EQ(DomainKeyTag(tags, "b"), "ab cd\r\n ef");  // the first of two
  bool found = true;
  EXPECT_EQ(DomainKeyTag(tags, "c", &found), "");
  EXPECT_FALSE(found);
  // Empty input gives no tags, and the 10000 empty segments before "x=1" add none, so exactly one
  // tag remains.
  EXPECT_TRUE(ParseDomainKeyTags("").empty());
  EXPECT_EQ(ParseDomainKeyTags(std::string(10000, ';') + "x=1").size(), 1u);
}

TEST_F(DomainKeysTest, SignedCopyVerifiesAndEditsBreakIt) {
  // 0 selects nofws and 1 selects simple, matching the "c=" value the header must carry.
  for (uint8_t canonicalization : {0, 1}) {
    SCOPED_TRACE(canonicalization ? "simple" : "nofws");
    const std::string copy = Signed(kDomainKeysMessage, canonicalization);
    const std::string head = TempDirRead(copy);
    const std::string start = std::string("DomainKey-Signature: a=rsa-sha1; s=sel; d=example.com; c=") +
                              (canonicalization ? "simple" : "nofws") + "; q=dns; \r\n   b=";
    // The signed copy must begin with the signature header, its tags in this order and the b tag
    // folded onto its own line.
    ASSERT_EQ(head.rfind(start, 0), 0u) << head.substr(0, 120);
    // The signature has the modulus's full length: 128 bytes, 172 Base64 characters.
    EXPECT_EQ(head.find("\r\n", head.find("b=")) - head.find("b=") - 2, 172u);
    const std::string value = Signature(copy);
    EXPECT_EQ(VerifyDomainKeys(copy, value, true), dkVerified);

    // A changed word breaks the signature in both forms.
    const std::string word = dir.write("word.eml", Replace(TempDirRead(copy), "Hello Bob", "Hello Eve"));
    EXPECT_EQ(VerifyDomainKeys(word, value, true), dkBadSignature);
    // Extra spaces and a tab in the body, and below a doubled blank after a header colon, are
    // removed by nofws, so only simple rejects them.
    const std::string blanks = dir.write("blanks.eml", Replace(TempDirRead(copy), "Hello Bob", "Hello   Bob\t"));
    EXPECT_EQ(VerifyDomainKeys(blanks, value, true), canonicalization ? dkBadSignature : dkVerified);
    const std::string headerBlanks =
        dir.write("hblanks.eml", Replace(TempDirRead(copy), "Subject: quarterly", "Subject:  quarterly"));
    EXPECT_EQ(VerifyDomainKeys(headerBlanks, value, true), canonicalization ? dkBadSignature : dkVerified);
    // Trailing empty lines and the final "." do not count.
    const std::string trailing = dir.write("trailing.eml", Replace(TempDirRead(copy), "\r\n.\r\n", "\r\n\r\n\r\n"));
    // The pattern first matches at the very end, because the dot-stuffed line has a second dot
    // after "\r\n.", so only the terminator is swapped for empty lines.
    EXPECT_EQ(VerifyDomainKeys(trailing, value, true), dkVerified);
  }
}

TEST_F(DomainKeysTest, VerificationStatuses) {
  const std::string copy = Signed(kDomainKeysMessage, 0);
  const std::string value = Signature(copy);
  const std::string body = TempDirRead(copy);
  // The bare b tag from the real signature lets cases rebuild header values with other tags while
  // keeping a signature that matches the message.
  const std::string b = "b=" + DomainKeyTag(ParseDomainKeyTags(value), "b");
  // Extra selectors cover a record without p in testing mode, a g tag naming another local part, a
  // g pattern with a trailing star that matches "alice", a testing-mode key, and a key under
  // example.org.
  Publish("nop._domainkey.example.com", "k=rsa; t=y");
  Publish("gbob._domainkey.example.com", "g=bob; p=" + Keys().publicBare);
  Publish("galice._domainkey.example.com", "g=al*; p=" + Keys().publicBare);
  Publish("test._domainkey.example.com", "t=y; p=" + Keys().publicBare);
  Publish("sel._domainkey.example.org", "p=" + Keys().publicBare);
  const struct {
    const char* name;
    std::string value;
    std::string from;  // replaces the From line when not empty
    int32_t status;
  } cases[] = {
      {"empty value", "  ", "", dkNoSignature},
      {"no c", "a=rsa-sha1; s=sel; d=example.com; " + b, "", dkNoCanonicalization},
      {"no s", "c=nofws; d=example.com; " + b, "", dkNoSelectorOrDomain},
      {"no d", "c=nofws; s=sel; " + b, "", dkNoSelectorOrDomain},
      {"no b", "c=nofws; s=sel; d=example.com", "", dkNoSignature},
      {"sender without domain", value, "From: alice\r\n", dkNoSenderDomain},
      {"subdomain sender", value, "From: a@mail.example.com\r\n", dkBadSignature},
      {"look-alike domain", value, "From: a@example.com.test\r\n", dkForeignDomain},
      {"other domain", value, "From: a@badexample.com\r\n", dkForeignDomain},
      {"Sender before From", value, "Sender: x@example.org\r\nFrom: Alice <alice@example.com>\r\n",
       dkForeignDomain},
      {"no key record", "c=nofws; s=gone; d=example.com; " + b, "", dkNoKey},
      {"no p", "c=nofws; s=nop; d=example.com; " + b, "", dkNoPublicKey},
      {"g names someone else", "c=nofws; s=gbob; d=example.com; " + b, "", dkGranularity},
      {"g fits", "c=nofws; s=galice; d=example.com; " + b, "", dkVerified},
      {"testing key", "c=nofws; s=test; d=example.com; b=AAAA", "", dkVerified},
      {"simple against a nofws signature", "c=simple; s=sel; d=example.com; " + b, "", dkBadSignature},
      {"valid", value, "", dkVerified},
  };
  // A subdomain sender passes the domain check but alters the signed From line, so it ends as a
  // bad signature; suffix look-alikes end as foreign; a Sender line is consulted before From; in
  // testing mode a garbage b still verifies, yet a record without p still reports no public key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Edited cases rewrite case.eml from the signed body; unedited cases verify the signed copy
    // itself.
    const std::string file =
        c.from.empty() ? copy : dir.write("case.eml", Replace(body, "From: Alice <alice@example.com>\r\n", c.from));
    EXPECT_EQ(VerifyDomainKeys(file, c.value, true), c.status);
  }
}

TEST_F(DomainKeysTest, EmptySelectorAndUnusableKeys) {
  // An empty selector makes the lookup name "_domainkey.example.com", with no label before it.
  Publish("_domainkey.example.com", "p=" + Keys().publicBare);
  const std::string copy = Signed(kDomainKeysMessage, 1, "empty.eml", "");
  EXPECT_NE(TempDirRead(copy).find("; s=; d=example.com;"), std::string::npos);
  EXPECT_EQ(VerifyDomainKeys(copy, Signature(copy), true), dkVerified);

  const std::string file = dir.write("plain.eml", kDomainKeysMessage);
  // out starts non-empty so the test shows that a failed signing clears it.
  std::string out = "stale";
  EXPECT_EQ(SignDomainKeys(file, "sel", "example.com", "", false, 0, "", true, out), "");
  EXPECT_EQ(out, "");
  // A text that does not load as a key fails the same way as an empty key.
  EXPECT_EQ(SignDomainKeys(file, "sel", "example.com", "bm90IGEga2V5", false, 0, "", true, out), "");
  // A selector or domain holding a line break or a semicolon would add headers or tags to the
  // signature, and signing refuses both.
  EXPECT_EQ(SignDomainKeys(file, "sel\r\nBcc: x@y", "example.com", Keys().privateBare, false, 0, "", true, out), "");
  EXPECT_EQ(SignDomainKeys(file, "sel", "example.com; s=other", Keys().privateBare, false, 0, "", true, out), "");
  // None of the failed attempts leaves a signed copy behind.
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  // A PEM text signs as well as the bare body.
  EXPECT_EQ(SignDomainKeys(file, "sel", "example.com", Keys().privatePem, false, 0, "", true, out), file + ".tmp");
  EXPECT_EQ(VerifyDomainKeys(out, Signature(out), true), dkVerified);
}

TEST(DomainKeyFileTest, ReadWriteAndOddFiles) {
  testsupport::TempDir dir;
  const std::string path = dir.file("example.com/domainkey.dat");
  TDomainKey key;
  key.Active = 1;
  key.Selector = "sel\r\n";  // a line break would shift the lines after it
  key.Domain = "";
  key.Canonicalization = 1;
  key.PrivateKey = Keys().privateBare;
  // WriteDomainKeyFile reports 1 on success and 0 on failure.
  ASSERT_EQ(WriteDomainKeyFile(path, key), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file holding the private key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Five CR LF terminated lines in order: active flag, selector, domain, canonicalization, private
  // key; the selector's own line break is removed on write.
  EXPECT_EQ(testsupport::TempDir::read(path), "1\r\nsel\r\n\r\n1\r\n" + Keys().privateBare + "\r\n");
  TDomainKey read;
  ASSERT_TRUE(ReadDomainKeyFile(path, read));
  EXPECT_EQ(read.Active, 1);
  EXPECT_EQ(read.Selector, "sel");
  EXPECT_EQ(read.Domain, "");
  EXPECT_EQ(read.Canonicalization, 1);
  EXPECT_EQ(read.PrivateKey, Keys().privateBare);

  // Malformed files still read as success, with missing or non-numeric fields left as zero or
  // empty; LF-only line ends are accepted.
  const struct {
    const char* text;
    uint8_t active;
    const char* selector;
    uint8_t canonicalization;
  } odd[] = {
      {"", 0, "", 0},
      {"1\nsel", 1, "sel", 0},
      {"x\r\nsel\r\nd\r\nsimple\r\n", 0, "sel", 0},
  };
  for (const auto& c : odd) {
    SCOPED_TRACE(c.text);
    const std::string file = dir.write("odd.dat", c.text);
    TDomainKey k;
    ASSERT_TRUE(ReadDomainKeyFile(file, k));
    EXPECT_EQ(k.Active, c.active);
    EXPECT_EQ(k.Selector, c.selector);
    EXPECT_EQ(k.Canonicalization, c.canonicalization);
    EXPECT_EQ(k.PrivateKey, "");
  }
  TDomainKey missing;
  missing.Active = 1;
  // A missing file reads as failure and also resets Active from 1 to 0.
  EXPECT_FALSE(ReadDomainKeyFile(dir.file("none.dat"), missing));
  EXPECT_EQ(missing.Active, 0);
  // Prefixing "/proc/" gives a path whose folder cannot be created, so the write returns 0, as it
  // does for an empty path.
  EXPECT_EQ(WriteDomainKeyFile(dir.file("a-file/x.dat").insert(0, "/proc/"), key), 0);
  EXPECT_EQ(WriteDomainKeyFile("", key), 0);
}

TEST_F(DomainKeysTest, OutgoingMessagesOfLocalDomainsAreSigned) {
  // Config folder, domain list and engine services are process-wide; the end of the test restores
  // all three.
  const std::string oldConfig = ConfigFolder();
  SetConfigFolder(dir.path().string() + "/config/");
  FreeDomainList();
  ASSERT_TRUE(AddDomainToList("example.com"));
  ASSERT_TRUE(AddDomainToList("quiet.example"));
  TDomainKey key;
  key.Active = 1;
  key.Selector = "sel";
  key.PrivateKey = Keys().privateBare;
  // DomainKeyFilePath maps a domain to its key file under the config folder; example.com gets an
  // active key.
  ASSERT_EQ(WriteDomainKeyFile(DomainKeyFilePath("example.com"), key), 1);
  key.Active = 0;
  // quiet.example is local and has a key file, but marked inactive.
  ASSERT_EQ(WriteDomainKeyFile(DomainKeyFilePath("quiet.example"), key), 1);
  // A name containing ".." gets no path at all.
  EXPECT_EQ(DomainKeyFilePath("../etc"), "");

  // The hook is installed through the services table and read back, so the test calls it the way
  // the engine does.
  TMessageEngineServices services = MessageEngineServices();
  services.SignWithDomainKey = SignWithDomainKey;
  SetMessageEngineServices(services);
  const auto sign = MessageEngineServices().SignWithDomainKey;
  ASSERT_TRUE(sign);

  // The signer takes the domain from Sender before From and matches local domains regardless of
  // case.
  const struct {
    const char* name;
    std::string from;
    bool signs;
  } cases[] = {
      {"local domain", "From: Alice <alice@Example.COM>\r\n", true},
      {"Sender counts first", "Sender: a@example.com\r\nFrom: b@other.example\r\n", true},
      {"inactive file", "From: a@quiet.example\r\n", false},
      {"foreign domain", "From: a@other.example\r\n", false},
      {"no sender", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = Replace(kDomainKeysMessage, "From: Alice <alice@example.com>\r\n", c.from);
    const std::string file = dir.write("queue.tmp", message);
    TSMTPConnection record;
    record.MessageFile = file;
    EXPECT_EQ(sign(record), c.signs);
    if (c.signs) {
      // The signed copy replaces the queue file: the record points at the ".tmp" path and the
      // original is deleted.
      EXPECT_EQ(record.MessageFile.str(), file + ".tmp");
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_EQ(VerifyDomainKeys(record.MessageFile, Signature(record.MessageFile), true), dkVerified);
      // Removing the copy leaves the folder as it was for the next case.
      std::filesystem::remove(record.MessageFile.str());
    } else {
      EXPECT_EQ(record.MessageFile.str(), file);
      EXPECT_EQ(TempDirRead(file), message);
    }
  }
  // A key that cannot be read leaves the message as it was.
  key.Active = 1;
  // A key that does not load must leave the record and file untouched and report false.
  key.PrivateKey = "broken";
  ASSERT_EQ(WriteDomainKeyFile(DomainKeyFilePath("example.com"), key), 1);
  const std::string file = dir.write("queue.tmp", kDomainKeysMessage);
  TSMTPConnection record;
  record.MessageFile = file;
  EXPECT_FALSE(SignWithDomainKey(record));
  EXPECT_EQ(record.MessageFile.str(), file);

  // Restores an empty services table, the domain list and the config folder for later tests.
  SetMessageEngineServices({});
  FreeDomainList();
  SetConfigFolder(oldConfig);
}

// --- the other side: Mail::DKIM --------------------------------------------

namespace {

// Mail::DKIM counts as present only if perl loads its verifier module, judged by exit status 0.
bool HavePeer() { return std::system("perl -MMail::DKIM::Verifier -e 1 >/dev/null 2>&1") == 0; }

// Runs the peer script with the message on its standard input.
std::string RunPeer(const testsupport::TempDir& dir, const std::string& arguments, const std::string& message) {
  // The message reaches the script through a file redirected to its standard input.
  const std::string input = dir.write("peer-input.eml", message);
  const std::string command =
      "perl " + std::string(CORVANE_SOURCE_DIR) + "/tests/antispam/dk_peer.pl " + arguments + " < '" + input + "'";
  // popen runs the command through the shell; if it cannot start, empty output is returned and the
  // caller's checks fail.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  // Reads until end of stream, collecting everything the script prints.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Unlike kDomainKeysMessage, this text has no "." terminator and no dot-stuffed line, and adds a
// Date header and a tab-indented body line.
const char* const kPlainMessage =
    "From: Alice <alice@example.com>\r\n"
    "To: bob@example.org\r\n"
    "Subject: quarterly\r\n"
    "  figures\r\n"
    "Date: Mon, 14 Dec 2026 12:00:00 +0000\r\n"
    "\r\n"
    "Hello Bob,\r\n"
    "the figures are  attached.\r\n"
    "\tindented line\r\n"
    "\r\n";

}  // namespace

// We sign and the peer verifies, fetching the key from the fixture's responder at the port passed
// to it.
TEST_F(DomainKeysTest, MailDkimVerifiesOurSignatures) {
  if (!HavePeer()) GTEST_SKIP() << "Mail::DKIM (libmail-dkim-perl) is not installed";
  for (uint8_t canonicalization : {0, 1}) {
    SCOPED_TRACE(canonicalization ? "simple" : "nofws");
    const std::string file = dir.write("ours.eml", kPlainMessage);
    std::string copy;
    // The eighth argument is false here and for the peer's files below, which have no final "."
    // line; elsewhere it is true.
    ASSERT_FALSE(SignDomainKeys(file, "sel", "example.com", Keys().privateBare, false, canonicalization, "", false,
                                copy)
                     .empty());
    // The script's verdict starts with "pass " or "fail "; only those five characters are
    // compared, the rest is shown on failure.
    const std::string verdict = RunPeer(dir, "verify " + std::to_string(server_->port()), TempDirRead(copy));
    EXPECT_EQ(verdict.substr(0, 5), "pass ") << verdict;
    // And a message changed after signing fails there too.
    const std::string changed = RunPeer(dir, "verify " + std::to_string(server_->port()),
                                        Replace(TempDirRead(copy), "Hello Bob", "Hello Eve"));
    EXPECT_EQ(changed.substr(0, 5), "fail ") << changed;
  }
}

// The peer signs with the PEM key under the fixture's selector, and our verifier checks the result
// against the published key.
TEST_F(DomainKeysTest, WeVerifyMailDkimSignatures) {
  if (!HavePeer()) GTEST_SKIP() << "Mail::DKIM (libmail-dkim-perl) is not installed";
  const std::string keyFile = dir.write("key.pem", Keys().privatePem);
  for (const char* method : {"nofws", "simple"}) {
    for (int withHeaders : {0, 1}) {
      SCOPED_TRACE(std::string(method) + (withHeaders ? " with h=" : " without h="));
      // Arguments are key file, domain, selector, method and 1 or 0 for whether the signature
      // carries an h= header list.
      const std::string header = RunPeer(
          dir, "sign '" + keyFile + "' example.com sel " + method + " " + std::to_string(withHeaders), kPlainMessage);
      ASSERT_EQ(header.rfind("DomainKey-Signature:", 0), 0u) << header;
      // The h= tag must appear exactly when asked for, so both header-list and whole-header
      // verification are exercised.
      EXPECT_EQ(withHeaders == 1, header.find("h=") != std::string::npos) << header;
      const std::string file = dir.write("theirs.eml", header + kPlainMessage);
      // The script prints only the signature header, so prepending it to the message builds the
      // signed file.
      EXPECT_EQ(VerifyDomainKeys(file, Signature(file), false), dkVerified);
      const std::string changed = dir.write("changed.eml", Replace(header + kPlainMessage, "Hello Bob", "Hello Eve"));
      EXPECT_EQ(VerifyDomainKeys(changed, Signature(changed), false), dkBadSignature);
    }
  }
}
