// The outgoing queue: grouping of recipients into queue files, their
// envelope lines, deferral, sender rewriting, signing and failures.
#include "delivery/OutgoingQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "antispam/DomainKeys.h"
#include "antispam/DomainKeysUnit.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/DNSQueryCache.h"
#include "message/MessageEngineServices.h"
#include "message/QueueFileName.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "foundation/StringUnit.h"
#include "foundation/PipeUnit.h"
#include "foundation/SystemUnit.h"
#include "store/accounts/AccountSideFiles.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "support/PipeListener.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::TAccountInstallation;

// Each queue file must end with exactly these bytes; Heads() cuts a file at their first
// occurrence.
const char* const kQueueMessage = "From: Ann <ann@example.com>\r\nTo: x@remote.example\r\nSubject: hi\r\n\r\nbody\r\n.\r\n";

class OutgoingQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder();
    // Empty engine services mean no signing hook runs unless a test installs one; the spam
    // settings saved here are put back in TearDown.
    SetMessageEngineServices({});
    spam_ = *SpamSettings();
  }
  void TearDown() override {
    SetMessageEngineServices({});
    SetSpamSettings(spam_);
  }

  TSMTPConnection Record(const std::string& message = kQueueMessage) {
    TSMTPConnection r;
    r.Sender = "<ann@example.com>";
    // The message is written to temp/msg.tmp and its size is taken from the string, so each call
    // gives a fresh source file.
    r.MessageFile = installation_.Write("temp/msg.tmp", message);
    r.MessageSize = static_cast<std::uint32_t>(message.size());
    return r;
  }
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> files;
    // A queue folder that does not exist yet counts as empty; paths come back full and sorted.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<std::string> Queue() const { return Files(installation_.Native("mail/forward/")); }
  // The envelope lines of every queued file, sorted, each checked to be
  // followed by the message byte for byte.
  std::vector<std::string> Heads(const std::string& message = kQueueMessage) const {
    std::vector<std::string> heads;
    for (const std::string& file : Queue()) {
      const std::string text = testsupport::TempDir::read(file);
      const std::size_t at = text.find(message);
      EXPECT_NE(at, std::string::npos) << file;
      // If the message is missing, at is npos: this check then expects size 0 and fails, and
      // substr(0, npos) below returns the whole text.
      EXPECT_EQ(at == std::string::npos ? 0 : at + message.size(), text.size()) << file;
      heads.push_back(text.substr(0, at));
    }
    // The heads are sorted so the expected lists need not follow the order of the file names.
    std::sort(heads.begin(), heads.end());
    return heads;
  }

  TAccountInstallation installation_;
  TSpamSettings spam_;
};

TEST_F(OutgoingQueue, RecipientsAreGroupedAndTheirLinesWritten) {
  const std::string from = "From: <ann@example.com>\r\n";
  // As the cases show, with direct delivery recipients share a file only when their domains match
  // exactly, letter case included; without it they all share one file. A limit of 1 puts two
  // recipients in each file, and a limit of 0 groups the same way. NOTIFY parameters stay on the
  // To line, and empty items, "<>" and blanks are skipped.
  struct Case {
    const char* name;
    bool direct;
    int maxRecipients;
    // A relay host, set through ForceRelayHost and RemoteHost, becomes a Host line before From.
    // The first hop of a source route takes its place, and the rest of the route stays in To. An
    // address-literal hop loses its brackets, and CR and LF inside a hop become spaces, so the
    // Host line stays a single line.
    const char* relayHost;
    const char* list;
    std::vector<std::string> heads;
  } cases[] = {
      {"one domain shares a file", true, 100, "", "<a@x.example>;<b@y.example>;<c@x.example>;",
       {from + "To: <a@x.example>\r\nTo: <c@x.example>\r\n", from + "To: <b@y.example>\r\n"}},
      {"domain match keeps letter case", true, 100, "", "<a@x.example>;<b@X.example>;",
       {from + "To: <a@x.example>\r\n", from + "To: <b@X.example>\r\n"}},
      {"a longer domain is another", true, 100, "", "<a@x.example>;<b@x.example.net>;",
       {from + "To: <a@x.example>\r\n", from + "To: <b@x.example.net>\r\n"}},
      {"relay takes any domain", false, 100, "", "<a@x.example>;<b@y.example>",
       {from + "To: <a@x.example>\r\nTo: <b@y.example>\r\n"}},
      {"limit 1: two per file", true, 1, "", "<a@x.example>;<b@x.example>;<c@x.example>;<d@x.example>;",
       {from + "To: <a@x.example>\r\nTo: <b@x.example>\r\n", from + "To: <c@x.example>\r\nTo: <d@x.example>\r\n"}},
      {"limit 0 still adds one", true, 0, "", "<a@x.example>;<b@x.example>;<c@x.example>;",
       {from + "To: <a@x.example>\r\nTo: <b@x.example>\r\n", from + "To: <c@x.example>\r\n"}},
      {"NOTIFY kept", true, 100, "", "<a@x.example> NOTIFY=SUCCESS,FAILURE;<b@x.example> NOTIFY=NEVER;",
       {from + "To: <a@x.example> NOTIFY=SUCCESS,FAILURE\r\nTo: <b@x.example> NOTIFY=NEVER\r\n"}},
      {"two-hop source route", true, 100, "", "<@a.example,@b.example:u@c.example>;",
       {"Host: a.example\r\n" + from + "To: <@b.example:u@c.example>\r\n"}},
      {"address literal hop", true, 100, "", "<@[192.0.2.1]:u@c.example>;",
       {"Host: 192.0.2.1\r\n" + from + "To: <u@c.example>\r\n"}},
      {"relay host", true, 100, "relay.example", "<u@c.example>;", {"Host: relay.example\r\n" + from + "To: <u@c.example>\r\n"}},
      {"a route overrides the relay host", true, 100, "relay.example", "<@hop.example:u@c.example>;",
       {"Host: hop.example\r\n" + from + "To: <u@c.example>\r\n"}},
      {"CR LF in a route stays on its line", true, 100, "", "<@evil\r\nX-Bad: 1:u@c.example>;",
       {"Host: evil  X-Bad\r\n" + from + "To: <1:u@c.example>\r\n"}},
      {"empty items skipped", true, 100, "", ";<>; ;<a@x.example>", {from + "To: <a@x.example>\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty queue, because Heads reads every file in it.
    for (const std::string& file : Queue()) fs::remove(file);
    ServerSettings().SetDirectDelivery(c.direct);
    ServerSettings().SetMaxMTARecipients(c.maxRecipients);
    TSMTPConnection r = Record();
    // ForceRelayHost is set only when the case names a host.
    r.ForceRelayHost = *c.relayHost != 0;
    r.RemoteHost = c.relayHost;
    EXPECT_TRUE(QueueOutgoing(r, c.list));
    EXPECT_EQ(Heads(), c.heads);
  }
}

TEST_F(OutgoingQueue, RecordFieldsComeFirstAndSpamIsDroppedInRejectMode) {
  TSMTPConnection r = Record();
  r.IsListMessage = true;
  r.ListFile = "lists\\team.txt";
  r.EnvId = "E1";
  r.Ret = "HDRS";
  r.MessageId = "MID00001";
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  // The record's list file, envelope id, Ret and message id come in this order, before From and
  // To.
  EXPECT_EQ(Heads(), std::vector<std::string>{"ListFile: lists\\team.txt\r\nEnvID: E1\r\nRet: HDRS\r\nMsgID: MID00001\r\n"
                                              "From: <ann@example.com>\r\nTo: <a@x.example>\r\n"});
  fs::remove(Queue()[0]);

  TSpamSettings spam = spam_;
  // With OutgoingRules at 2, which the test name calls reject mode, a spam record is answered true
  // yet nothing is queued; the same record without IsSpam is queued.
  spam.OutgoingRules = 2;
  SetSpamSettings(spam);
  r.IsSpam = true;
  EXPECT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_TRUE(Queue().empty());
  r.IsSpam = false;
  EXPECT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_EQ(Queue().size(), 1u);
}

TEST_F(OutgoingQueue, ADeferredMessageWaitsInTheRetryFolder) {
  const std::string message = std::string("Deferred-Delivery: Mon, 1 Jan 2035 10:30:00 +0000\r\n") + kQueueMessage;
  TSMTPConnection r = Record(message);
  // Without the header functions the header means nothing.
  ServerSettings().SetSendReceipt(false);
  // With SendReceipt off the header is not read, so the message is queued at once.
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_EQ(Queue().size(), 1u);
  fs::remove(Queue()[0]);

  ServerSettings().SetSendReceipt(true);
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_TRUE(Queue().empty());
  // With SendReceipt on, the file goes to retry/ instead, and its name carries the header's time
  // as a packed DOS date-time followed by "_1.tmp".
  const auto retry = Files(installation_.Native("mail/forward/retry/"));
  ASSERT_EQ(retry.size(), 1u);
  std::tm when{};
  when.tm_year = 135;
  when.tm_mday = 1;
  when.tm_hour = 10;
  when.tm_min = 30;
  // The expected time is built as local time, with daylight saving left to mktime, even though the
  // header says +0000, so the zone is not applied.
  when.tm_isdst = -1;
  const std::string name = fs::path(retry[0]).filename().string();
  EXPECT_NE(name.find("-" + std::to_string(PackedDosDateTime(std::mktime(&when))) + "_1.tmp"), std::string::npos)
      << name;
  // The deferred file holds the envelope lines followed by the whole message, Deferred-Delivery
  // header included.
  EXPECT_EQ(testsupport::TempDir::read(retry[0]), "From: <ann@example.com>\r\nTo: <a@x.example>\r\n" + message);
}

TEST(DeferredDelivery, HeaderValuesGiveALocalTimeOrNone) {
  auto local = [](int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  struct Case {
    const char* value;
    std::time_t time;
  } cases[] = {
      {"Tue, 2 Mar 2027 08:09:10 +0100", local(2027, 3, 2, 8, 9, 10)},
      {"2 mar 2027 08:09:10", local(2027, 3, 2, 8, 9, 10)},
      {"Fri, 7 Feb 25 23:59:59 GMT", local(2025, 2, 7, 23, 59, 59)},
      {"Sat, 3 Foo 2026 01:02:03 +0000", local(2026, 1, 3, 1, 2, 3)},
      {"", 0},
      {"garbage", 0},
      {"Mon, 1 Jan 2035", 0},
      {"Mon, x Jan 2035 10:00:00", 0},
      {"Mon, 31 Feb 2035 10:00:00", 0},
      {"Mon, 1 Jan 2035 25:00:00", 0},
      {"Mon, -1 Jan 2035 10:00:00", 0},
      {"Mon, 1 Jan 99999999999 10:00:00", 0},
  };
  // The weekday may be left out, the month name matches regardless of case, an unknown month gives
  // January, a two-digit year is read in the 2000s, and the zone is ignored. A missing time, a bad
  // or negative day, an impossible date or hour, or an overflowing year gives 0.
  for (const Case& c : cases) EXPECT_EQ(ParseDeferredDeliveryTime(c.value), c.time) << c.value;
}

TEST_F(OutgoingQueue, SRSRewritesTheEnvelopeSenderOnly) {
  ServerSettings().SetSRS(true);
  ServerSettings().SetSRSKey("queue-key");
  TSMTPConnection r = Record();
  r.Sender = "<ann@origin.example>";
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  ASSERT_EQ(Queue().size(), 1u);
  const std::string text = testsupport::TempDir::read(Queue()[0]);
  // The envelope sender becomes an SRS0= address that keeps the original domain and local part.
  EXPECT_EQ(text.rfind("From: <SRS0=", 0), 0u) << text;
  EXPECT_NE(text.find("=origin.example=ann@example.com>\r\nTo: <a@x.example>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(kQueueMessage), std::string::npos);  // the header "From:" untouched
  fs::remove(Queue()[0]);

  // A bounce stays a bounce.
  r.Sender = "<>";
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_EQ(testsupport::TempDir::read(Queue()[0]).rfind("From: <>\r\n", 0), 0u);
  fs::remove(Queue()[0]);

  // A message the bypass list names keeps its sender.
  installation_.Write("config/srsbypass.dat", "ann@origin.example\r\n");
  r.Sender = "<ann@origin.example>";
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  EXPECT_EQ(testsupport::TempDir::read(Queue()[0]).rfind("From: <ann@origin.example>\r\n", 0), 0u);
}

TEST_F(OutgoingQueue, AFolderThatCannotBeWrittenAnswersFalseAndLeavesNoPart) {
  // The message file is gone: nothing is queued, nothing half-written.
  TSMTPConnection r = Record();
  fs::remove(r.MessageFile.str());
  // The message file is removed first; with two domains the call would otherwise write two files,
  // and none of them may be left.
  EXPECT_FALSE(QueueOutgoing(r, "<a@x.example>;<b@y.example>;"));
  for (const std::string& file : Files(installation_.Native("mail/forward/")))
    ADD_FAILURE() << "left behind: " << file;

  // The queue folder cannot be made (a file holds its name), for plain and
  // deferred files alike.
  fs::remove_all(installation_.Native("mail/forward"));
  installation_.Write("mail/forward", "not a folder");
  r = Record();
  EXPECT_FALSE(QueueOutgoing(r, "<a@x.example>;"));
  ServerSettings().SetSendReceipt(true);
  r = Record(std::string("Deferred-Delivery: 1 Jan 2035 10:30:00\r\n") + kQueueMessage);
  EXPECT_FALSE(QueueOutgoing(r, "<a@x.example>;"));
  // No file with the .tm$ extension may remain under mail or temp after either failure.
  for (const char* folder : {"mail", "temp"})
    for (const auto& entry : fs::recursive_directory_iterator(installation_.Native(folder)))
      EXPECT_NE(entry.path().extension(), ".tm$") << entry.path();
}

// Signing at queue time, with the domain's public key served by a DNS
// responder on loopback.
TEST_F(OutgoingQueue, EveryFileCarriesOneValidSignatureAndTheCallersFileStays) {
  TRSAKey key;
  // The bare key bodies are the PEM blocks without line breaks; the public one goes into the TXT
  // record that the verifier reads.
  ASSERT_TRUE(GenerateRSAKey(key, 1024));
  std::string privatePem, publicPem, privateBare, publicBare;
  SaveRSAPrivateKey(key, "", true, privatePem);
  SaveRSAPublicKey(key, "", true, publicPem);
  for (char c : ExtractPemBlock(privatePem, kRSAPrivateBegin, kRSAPrivateEnd))
    if (c != '\r' && c != '\n') privateBare += c;
  for (char c : ExtractPemBlock(publicPem, kRSAPublicBegin, kRSAPublicEnd))
    if (c != '\r' && c != '\n') publicBare += c;
  const std::string txt = "k=rsa; p=" + publicBare;
  // The responder answers only a TXT query (type 16) for the selector's _domainkey name with that
  // record; every other query gets rcode 3, NXDOMAIN.
  testsupport::DnsResponder dns([&txt](const std::string& query) {
    if (LowerCase(testsupport::QuestionName(query)) != "sel._domainkey.example.com" ||
        testsupport::QuestionType(query) != 16)
      return std::vector<testsupport::TDatagramOut>{{testsupport::DnsReply(query, 3, {})}};
    return std::vector<testsupport::TDatagramOut>{
        {testsupport::DnsReply(query, 0, {{"\xC0\x0C", 16, 300, testsupport::TxtData({txt})}})}};
  });
  ASSERT_TRUE(dns.ok());
  // The process resolver is saved and pointed at the responder, and it is restored at the end of
  // the test.
  const auto savedResolver = ProcessResolverSettings();
  auto resolver = std::make_shared<TResolverSettings>();
  SetupDNSServers(*resolver, dns.server(), 2, false, nullptr, 1);
  SetProcessResolverSettings(resolver);

  TDomainKey domainKey;
  domainKey.Active = 1;
  domainKey.Selector = "sel";
  domainKey.PrivateKey = privateBare;
  // The domain's key file is active, with selector "sel" and the bare private key; signing also
  // needs the SignWithDomainKey hook and the DomainKeys setting below.
  ASSERT_EQ(WriteDomainKeyFile(DomainKeyFilePath("example.com"), domainKey), 1);
  TMessageEngineServices services;
  services.SignWithDomainKey = SignWithDomainKey;
  SetMessageEngineServices(services);
  ServerSettings().SetDomainKeys(true);

  TSMTPConnection r = Record();
  const std::string callers = r.MessageFile.str();
  // Two recipients in two domains give two signed files, while the caller's MessageFile and its
  // content stay as they were.
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;<b@y.example>;"));
  EXPECT_EQ(r.MessageFile.str(), callers);
  EXPECT_EQ(testsupport::TempDir::read(callers), kQueueMessage);
  const auto files = Queue();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    const std::string text = testsupport::TempDir::read(file);
    const std::size_t at = text.find("DomainKey-Signature: ");
    ASSERT_NE(at, std::string::npos) << text;
    // A second search from just past the first match must find nothing, so each file carries
    // exactly one signature.
    EXPECT_EQ(text.find("DomainKey-Signature: ", at + 1), std::string::npos) << text;
    // Only the text from the signature onward is verified, because the envelope lines before it
    // are not part of the message.
    const std::string message = installation_.Write("temp/check.eml", text.substr(at));
    EXPECT_EQ(VerifyDomainKeys(message, GetHeaderValue(message, "DomainKey-Signature: "), true), dkVerified);
  }
  // The signed copy and its source are gone; only the caller's file stays.
  fs::remove(installation_.Native("temp/check.eml"));
  EXPECT_EQ(Files(installation_.Native("temp/")), std::vector<std::string>{installation_.Native("temp/msg.tmp")});
  SetProcessResolverSettings(savedResolver);
}

// The services' sockets on a private run folder: what the queue tells the
// SMTP service and when it asks the Control service to dial.
TEST_F(OutgoingQueue, TheSMTPServiceIsToldAndADialUpAskedForAtTheThresholdOrAHeader) {
  testsupport::TempDir run;
  // A private run folder keeps the listeners' sockets apart from any others, and it is reset at
  // the end.
  SetServiceRunFolder(run.path().string());
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> smtp, control;
  auto listen = [&lock, &arrived](int type, std::vector<std::string>& into) {
    auto listener = std::make_unique<testsupport::PipeListener>(ServicePipePath(GetServiceName(type, false)));
    listener->Serve([&lock, &arrived, &into](int fd) {
      const std::string request = testsupport::ReadOnce(fd, 64);
      if (request.size() < 8) return;  // the check whether the service runs
      {
        std::lock_guard<std::mutex> hold(lock);
        // From a request of 8 bytes or more, bytes 4 to 7 are kept; seen() compares them with LE32
        // of a message number.
        into.push_back(request.substr(4, 4));
      }
      arrived.notify_all();
    });
    return listener;
  };
  const auto smtpSocket = listen(kServiceSMTP, smtp);
  const auto controlSocket = listen(kServiceControl, control);
  // The count of a message once it reached `least`; the bound only ends a
  // test whose notice never comes. With no least it is the count as it
  // stands: a notice that should not have gone is caught by the next
  // awaited one of that socket, which a listener takes in the order they
  // were sent (each notice is written before its call returns).
  auto seen = [&lock, &arrived](const std::vector<std::string>& list, std::uint32_t message,
                                std::size_t least = 0) {
    auto count = [&list, message] {
      return static_cast<std::size_t>(std::count(list.begin(), list.end(), testsupport::LE32(message)));
    };
    std::unique_lock<std::mutex> hold(lock);
    arrived.wait_for(hold, std::chrono::seconds(120), [&] { return count() >= least; });
    return count();
  };

  TServerSettings& settings = ServerSettings();
  settings.SetDialOnDemand(true);
  // Dial on demand is on, with a threshold of three queued files. The two recipients in two
  // domains below make two files, so the SMTP socket gets message 1536 once and the control socket
  // gets nothing yet.
  settings.SetDialQueuedMessages(3);
  TSMTPConnection r = Record();
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;<b@y.example>;"));
  EXPECT_EQ(seen(smtp, 1536, 1), 1u);
  // Told also when this call wrote nothing: no address, or a queue that
  // cannot be written.
  ASSERT_TRUE(QueueOutgoing(r, " ; <> ;"));
  EXPECT_EQ(seen(smtp, 1536, 2), 2u);
  // Renaming the folder away and putting a file under its name makes the queue unwritable. The
  // call answers false, yet the SMTP notice still goes; the folder is put back afterward.
  installation_.Write("mail/forward-blocked", "");
  fs::rename(installation_.Native("mail/forward"), installation_.Native("mail/forward-kept"));
  fs::rename(installation_.Native("mail/forward-blocked"), installation_.Native("mail/forward"));
  EXPECT_FALSE(QueueOutgoing(r, "<z@x.example>;"));
  EXPECT_EQ(seen(smtp, 1536, 3), 3u);
  fs::remove(installation_.Native("mail/forward"));
  fs::rename(installation_.Native("mail/forward-kept"), installation_.Native("mail/forward"));
  EXPECT_EQ(seen(control, 1290), 0u) << "two files, threshold three";
  // The third queued file reaches the threshold, so message 1290 reaches the control socket once.
  ASSERT_TRUE(QueueOutgoing(r, "<c@z.example>;"));
  EXPECT_EQ(seen(control, 1290, 1), 1u);

  // A header line of "dialheader.dat" asks whatever the count.
  settings.SetDialQueuedMessages(0);
  settings.SetDialOnHeader(true);
  installation_.Write("config/dialheader.dat", "# urgent mail\r\nX-Dial: NOW\r\n");
  ASSERT_TRUE(QueueOutgoing(r, "<d@x.example>;"));
  EXPECT_EQ(seen(control, 1290), 1u) << "no such header";
  // This lower-case header matches the "X-Dial: NOW" line of dialheader.dat.
  TSMTPConnection urgent = Record(std::string("x-dial: now\r\n") + kQueueMessage);
  ASSERT_TRUE(QueueOutgoing(urgent, "<e@x.example>;"));
  EXPECT_EQ(seen(control, 1290, 2), 2u);
  // TriggerDialUp answers true with its flag set and false without it; after both calls the
  // control socket has seen 1290 three times.
  EXPECT_TRUE(TriggerDialUp("", true));
  EXPECT_FALSE(TriggerDialUp("", false));
  EXPECT_EQ(seen(control, 1290, 3), 3u);

  settings.SetDialOnDemand(false);
  // The settings are reset and the run folder cleared, so later tests see neither.
  settings.SetDialOnHeader(false);
  SetServiceRunFolder("");
}

TEST_F(OutgoingQueue, ALocalSendersDailyCountersGrowByTheRecipients) {
  TSMTPConnection r = Record(std::string(4000, 'x'));
  r.SenderIsLocal = true;
  r.SenderAccount.SetAliases("ann");
  r.SenderAccount.SetMailboxFolder("example.com\\ann\\");
  // No limit and no domain limits: nothing is counted.
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;"));
  TDailySendCounters counters;
  EXPECT_FALSE(ReadDailySendCounters(r.SenderAccount, counters));

  r.SenderAccount.SetMegabyteSendLimit(5);
  TDailySendCounters stale;
  // Counters dated the day before, holding 50 messages and 900 KB, must be replaced, not added to.
  stale.SetDay(std::floor(LocalDateTimeNow()) - 1);
  stale.SetMessagesSent(50);
  stale.SetKBSent(900);
  ASSERT_TRUE(WriteDailySendCounters(r.SenderAccount, stale));
  ASSERT_TRUE(QueueOutgoing(r, "<a@x.example>;<b@y.example>;"));
  ASSERT_TRUE(ReadDailySendCounters(r.SenderAccount, counters));
  EXPECT_EQ(counters.Day(), std::floor(LocalDateTimeNow()));
  // Counts go by recipients: two recipients give 2 messages and 4000 * 2 / 1024 = 7 KB, rounded
  // down.
  EXPECT_EQ(counters.MessagesSent(), 2u);
  EXPECT_EQ(counters.KBSent(), 4000u * 2 / 1024);
  // A list without the trailing ';' still counts its one recipient, giving 3 messages and 7 + 3 =
  // 10 KB, because each call rounds down on its own (12000 / 1024 would give 11).
  ASSERT_TRUE(QueueOutgoing(r, "<c@x.example>"));
  ASSERT_TRUE(ReadDailySendCounters(r.SenderAccount, counters));
  EXPECT_EQ(counters.MessagesSent(), 3u);
  EXPECT_EQ(counters.KBSent(), 4000u * 2 / 1024 + 4000u / 1024);
}

TEST(SourceRoute, OnlyRoutedAddressesAreSplit) {
  struct Case {
    const char* address;
    bool routed;
    const char* host;
    const char* rest;
  } cases[] = {
      {"<@a.example,@b.example:u@c.example>", true, "a.example", "<@b.example:u@c.example>"},
      {"@a.example:u@c.example", true, "a.example", "<u@c.example>"},
      {"<@[192.0.2.1]:u@c.example>", true, "192.0.2.1", "<u@c.example>"},
      {"<@ a.example :u@c.example>", true, "a.example", "<u@c.example>"},
      {"<@host#2525:u@c.example>", true, "host:2525", "<u@c.example>"},
      {"<@a b,c:u@c.example>", true, "a b,c", "<u@c.example>"},
      {"<u@c.example>", false, "", "<u@c.example>"},
      {"<@nocolon.example>", false, "", "<@nocolon.example>"},
      {"", false, "", ""},
      {"<", false, "", "<"},
  };
  // Only an "@hop:" before the address is split off. The first hop becomes the host, with spaces
  // around it trimmed and "#" turned into ":", and the rest keeps or gains angle brackets. Further
  // hops stay in the rest only when joined by ",@"; a comma without "@" stays in the host.
  // Anything else is left as it was, with an empty host.
  for (const Case& c : cases) {
    std::string address = c.address, host;
    EXPECT_EQ(ParseSourceRoute(address, host), c.routed) << c.address;
    EXPECT_EQ(host, c.host) << c.address;
    EXPECT_EQ(address, c.rest) << c.address;
  }
}

}  // namespace
