// The server diagnostics against loop-back peers: the SMTP client's reply
// reader and dialogue, the MX question through a list of DNS servers (one
// silent, one answering, one refusing, one with a short reply), and the
// window from the main window's menu with every check passing, a stopped
// service, a blank administrator address and SMTP peers that refuse, stay
// silent or hang up early.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "foundation/net/SMTPClient.h"
#include "pages/PageForms.h"
#include "pages/tools/DiagnosticChecks.h"
#include "pages/tools/DiagnosticsForm.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/TDomainRecord.h"
#include "support/DnsResponder.h"
#include "support/LoopbackServer.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;
using testsupport::DnsReply;
using testsupport::DnsResponder;
using testsupport::LoopbackServer;
using testsupport::TDatagramOut;

// An SMTP peer on 127.0.0.1 that greets and answers each command by its
// first word; the data runs to the line "." and is answered by the "."
// rule. A reply without its CR LF is sent and the peer hangs up; no
// greeting keeps it silent. A word set to trickle is answered with
// continuation lines, one byte at a time, until the client hangs up (or,
// as a failure guard only, for two minutes).
class SmtpPeer {
 public:
  SmtpPeer() {
    server_ = std::make_unique<LoopbackServer>("127.0.0.1", [this](int h) { Serve(h); });
  }
  uint16_t port() const { return server_->port(); }
  int accepted() const { return server_->accepted(); }
  std::string transcript() {
    std::lock_guard<std::mutex> hold(lock_);
    return transcript_;
  }
  void Set(const std::string& word, const std::string& reply) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[word] = reply;
  }
  void Greeting(const std::string& greeting) {
    std::lock_guard<std::mutex> hold(lock_);
    greeting_ = greeting;
  }
  void Trickle(const std::string& word) {
    std::lock_guard<std::mutex> hold(lock_);
    trickle_ = word;
  }
  // Whether a trickle ended because the client hung up.
  bool TrickleCutByClient() {
    std::lock_guard<std::mutex> hold(lock_);
    return trickleCut_;
  }
  bool TrickleEnded() {
    std::lock_guard<std::mutex> hold(lock_);
    return trickleEnded_;
  }

 private:
  static bool SendText(int h, const std::string& text) {
    return ::send(h, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  void Serve(int h) {
    std::string greeting;
    {
      std::lock_guard<std::mutex> hold(lock_);
      greeting = greeting_;
    }
    if (greeting.empty()) {
      char c;
      while (::recv(h, &c, 1, 0) > 0) {
      }
      return;
    }
    if (!SendText(h, greeting)) return;
    std::string buffer;
    bool data = false;
    for (;;) {
      const std::size_t end = buffer.find("\r\n");
      if (end == std::string::npos) {
        char chunk[512];
        const ssize_t n = ::recv(h, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      std::string reply;
      bool trickle = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        transcript_ += line + "\n";
        if (data && line != ".") continue;
        const std::string word = data ? "." : line.substr(0, line.find_first_of(" :"));
        data = false;
        reply = replies_.count(word) ? replies_[word] : "500 what?\r\n";
        if (word == "DATA" && reply.rfind("354", 0) == 0) data = true;
        trickle = word == trickle_;
      }
      if (trickle) {
        const std::string more = "250-still here\r\n";
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        bool cut = false;
        for (std::size_t i = 0; !cut && std::chrono::steady_clock::now() < guard; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          cut = !SendText(h, more.substr(i % more.size(), 1));
        }
        std::lock_guard<std::mutex> hold(lock_);
        trickleCut_ = cut;
        trickleEnded_ = true;
        return;
      }
      // A reply without its line end is the last the peer says.
      const bool ended = reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0;
      if (reply.empty() || !SendText(h, reply) || !ended || reply.rfind("221", 0) == 0) return;
    }
  }

  std::mutex lock_;
  std::string greeting_ = "220 peer ready\r\n";
  std::string trickle_;
  bool trickleCut_ = false;
  bool trickleEnded_ = false;
  std::map<std::string, std::string> replies_ = {{"HELO", "250 hello\r\n"}, {"MAIL", "250 ok\r\n"},
                                                 {"RCPT", "250 ok\r\n"},    {"DATA", "354 go on\r\n"},
                                                 {".", "250 queued\r\n"},    {"QUIT", "221 bye\r\n"}};
  std::string transcript_;
  std::unique_ptr<LoopbackServer> server_;
};

TEST(SMTPReply, CompleteRepliesComeOutWholeOrInPieces) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> replies;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"one line", "250 ok\r\n", {"250 ok"}, {250}},
      {"continuation lines are dropped", "250-first\r\n250-second\r\n250 last\r\n", {"250 last"}, {250}},
      {"two replies", "220 a\r\n250 b\r\n", {"220 a", "250 b"}, {220, 250}},
      {"no code", "hello\r\n", {"hello"}, {0}},
      {"short", "25\r\n", {"25"}, {0}},
      {"unended", "250 never ends", {}, {}},
      {"too long", std::string(1200, '5'), {std::string(1000, '5')}, {555}},
      {"NUL kept", std::string("250 a\0b\r\n", 9), {std::string("250 a\0b", 7)}, {250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t step : {c.bytes.size() ? c.bytes.size() : 1, std::size_t{1}, std::size_t{3}}) {
      std::string buffer;
      std::vector<std::string> got;
      std::vector<int> codes;
      for (std::size_t at = 0; at < c.bytes.size(); at += step) {
        buffer += c.bytes.substr(at, step);
        std::string reply;
        int code = -1;
        while (TakeSMTPReply(buffer, reply, code)) {
          got.push_back(reply);
          codes.push_back(code);
        }
      }
      EXPECT_EQ(got, c.replies) << "step " << step;
      EXPECT_EQ(codes, c.codes) << "step " << step;
    }
  }
}

TEST(SMTPClient, SendsOneMessageAndReportsWhatThePeerSaid) {
  SmtpPeer peer;
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  std::string reply;
  ASSERT_TRUE(SendMailBySMTP(reply, host, "Subject: x\r\n\r\nbody", "Admin <a@b.test>", "c@d.test;e@f.test;", "",
                             "", "", 2000));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(peer.transcript(),
            "HELO localhost\nMAIL From:<a@b.test>\nRCPT To:<c@d.test>\nRCPT To:<e@f.test>\nDATA\nSubject: x\n\n"
            "body\n.\nQUIT\n");

  // "Will forward" is a success as well.
  peer.Set("RCPT", "251 will forward\r\n");
  EXPECT_TRUE(SendMailBySMTP(reply, host, "x", "a@b.test", "c@d.test", "", "", "", 2000)) << reply;

  peer.Set("RCPT", "550 no such user\r\n");
  EXPECT_FALSE(SendMailBySMTP(reply, host, "x", "a@b.test", "c@d.test", "", "", "", 2000));
  EXPECT_EQ(reply, "550 no such user");

  EXPECT_FALSE(SendMailBySMTP(reply, "127.0.0.1:1", "x", "a@b.test", "c@d.test", "", "", "", 2000));
  EXPECT_EQ(reply, "Could not connect to host 127.0.0.1:1");
}

// Every command line is held with its CR LF in 255 bytes; the HELO line is
// cut at 132 and the MAIL line at 137 before its CR LF.
TEST(SMTPClient, CommandLinesAreCutToTheirLengths) {
  SmtpPeer peer;
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  const std::string helo(300, 'h');
  const std::string sender = std::string(300, 's') + "@example.com";
  const std::string recipient = std::string(300, 'r') + "@example.com";
  std::string reply;
  ASSERT_TRUE(SendMailBySMTP(reply, host, "Subject: x\r\n\r\nbody", sender, recipient + ";", helo, "", "", 2000))
      << reply;
  EXPECT_EQ(peer.transcript().substr(0, peer.transcript().find("\nDATA\n")),
            ("HELO " + helo).substr(0, 132) + "\n" + ("MAIL From:<" + sender + ">").substr(0, 137) + "\n" +
                ("RCPT To:<" + recipient + ">").substr(0, 253));
  EXPECT_EQ(SMTPCommandLine("NOOP"), "NOOP\r\n");
  EXPECT_EQ(SMTPCommandLine(std::string(400, 'x')).size(), 255u);
  EXPECT_EQ(SMTPCommandLine(std::string(400, 'x'), 500).size(), 255u);
}

// The time-out bounds a whole reply: a peer that keeps sending a byte now
// and then ends the dialogue as a silent one does. The peer trickles until
// the client hangs up, so a client that waited on as long as bytes come
// would hold on until the peer's guard ends it.
TEST(SMTPClient, ATricklingPeerEndsTheDialogueAtTheTimeOut) {
  SmtpPeer peer;
  peer.Trickle("HELO");
  const std::string host = "127.0.0.1:" + std::to_string(peer.port());
  std::string reply;
  EXPECT_FALSE(SendMailBySMTP(reply, host, "x", "a@b.test", "c@d.test", "", "", "", 500));
  EXPECT_EQ(reply, "220 peer ready");
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!peer.TrickleEnded() && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(peer.TrickleCutByClient()) << "the client waited while the peer kept sending";
}

std::vector<TDatagramOut> MxAnswer(const std::string& query) {
  return {{DnsReply(query, 0, {{"\xC0\x0C", 15, 300, testsupport::MxData(10, "mx.example")}})}};
}

TEST(DiagnosticsMX, TheFirstServerThatAnswersDecides) {
  DnsResponder silent([](const std::string&) { return std::vector<TDatagramOut>{}; });
  DnsResponder answering(MxAnswer);
  DnsResponder nameError([](const std::string& q) { return std::vector<TDatagramOut>{{DnsReply(q, 3, {})}}; });
  DnsResponder failure([](const std::string& q) { return std::vector<TDatagramOut>{{DnsReply(q, 2, {})}}; });
  DnsResponder empty([](const std::string& q) { return std::vector<TDatagramOut>{{DnsReply(q, 0, {})}}; });
  DnsResponder shortReply([](const std::string& q) { return std::vector<TDatagramOut>{{q.substr(0, 5)}}; });
  struct Case {
    const char* what;
    std::string list;
    bool ok;
    int answeringAsked;  // queries the answering server got
  };
  const Case cases[] = {
      {"a silent server passes on", silent.server() + "; " + answering.server(), true, 1},
      {"a short reply is no answer", shortReply.server() + ";" + answering.server() + ";", true, 1},
      {"a name error stops", nameError.server() + ";" + answering.server(), false, 0},
      {"a server failure stops", failure.server() + ";" + answering.server(), false, 0},
      {"no records", empty.server(), false, 0},
      {"nobody answers", silent.server(), false, 0},
      {"no server", "  ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = answering.queries();
    EXPECT_EQ(QueryMXThroughServers("primary.test", c.list, 1), c.ok);
    EXPECT_EQ(answering.queries() - before, c.answeringAsked);
  }
}

class FakeServicesList : public IServicesList {
 public:
  bool ServiceRunning(int type) const override { return type >= 0 && type < 3 && running[type]; }
  bool running[3] = {true, true, true};
};

class DiagnosticsWindowTest : public PagesFixture {
 protected:
  DiagnosticsWindowTest() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetServicesList(&services);
    main = pagestest::MakeProgramForms(*app);
    form = DiagnosticsForm();

    TServerSettings& s = ServerSettings();
    s.SetDNSServers(dns.server());
    s.SetDNSTimeout(1);
    s.SetBindAddresses("127.0.0.1");
    s.SetSMTPPort(smtp.port());
    s.SetPOP3Port(pop3.port());
    s.SetControlPort(control.port());
    EXPECT_TRUE(AddDomainToList("primary.test"));
    SetAdmin("postmaster@primary.test; other@primary.test");
    form->PublicDomain = "public.test";
    form->PublicMailHost = "127.0.0.1:" + std::to_string(publicHost.port());
    form->ConnectTimeoutMs = 1500;
  }
  ~DiagnosticsWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  void SetAdmin(const std::string& admins) {
    TDomainRecord record;
    record.SetAdministratorEmail(admins);
    ASSERT_TRUE(SaveDomainRecord(record, 0, true));
    // Written behind the console's back: its copy of the record goes.
    if (main) PageHost().DataAccess()->Frame.ForgetDomainRecord();
  }
  // Opens the window from the menu and waits for its checks; the lines.
  std::vector<std::pair<std::string, int>> Run() {
    prompts->ExpectModal("TDiagnosticsForm", [this](ui::TForm& shown) {
      const int runs = form->RunsDone;
      // A failure guard only: the checks end by their own time-outs.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
      while (form->RunsDone == runs && std::chrono::steady_clock::now() < until) {
        app->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      shown.SetModalResult(ui::mrCancel);
    });
    main->Find<ui::TMenuItem>("ServerDiagnosticsItem")->Click();
    return Shown();
  }
  // The box's lines with their kinds as the colours show them: 2 for a red
  // line, 1 for a line in the box's own colour.
  std::vector<std::pair<std::string, int>> Shown() const {
    std::vector<std::pair<std::string, int>> lines;
    const std::vector<std::string> texts = form->RichEdit->Lines();
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
      const ui::TColor color = form->RichEdit->LineColor(i);
      EXPECT_TRUE(color == ui::clDefault || color == ui::clRed) << texts[std::size_t(i)];
      lines.emplace_back(texts[std::size_t(i)], color == ui::clRed ? 2 : 1);
    }
    return lines;
  }
  static std::vector<std::string> Failures(const std::vector<std::pair<std::string, int>>& lines) {
    std::vector<std::string> failures;
    for (const auto& [text, kind] : lines)
      if (kind == 2) failures.push_back(text);
    return failures;
  }

  MemoryPreferenceStore preferences;
  FakeServicesList services;
  DnsResponder dns{MxAnswer};
  SmtpPeer smtp;
  LoopbackServer pop3{"127.0.0.1", [](int) {}};
  LoopbackServer control{"127.0.0.1", [](int) {}};
  LoopbackServer publicHost{"127.0.0.1", [](int) {}};
  ui::TForm* main = nullptr;
  TDiagnosticsForm* form = nullptr;
};

TEST_F(DiagnosticsWindowTest, EveryCheckPassesAgainstLoopbackPeers) {
  ASSERT_NE(form, nullptr);
  const auto lines = Run();
  EXPECT_TRUE(form->LastRunPassed);
  EXPECT_TRUE(Failures(lines).empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().first, "Testing DNS Server '" + dns.server() + "'...");
  EXPECT_EQ(lines.back().first, "Server Diagnostics Successful.");
  bool primary = false, delivered = false;
  for (const auto& [text, kind] : lines) {
    primary |= text == "Testing Primary Domain 'primary.test' for MX Record...";
    delivered |= text == "SMTP Message Transfer Test Successful.";
  }
  EXPECT_TRUE(primary);
  EXPECT_TRUE(delivered);
  EXPECT_NE(smtp.transcript().find("MAIL From:<postmaster@primary.test>\nRCPT To:<postmaster@primary.test>\n"),
            std::string::npos);
  EXPECT_NE(smtp.transcript().find("Subject: SMTP Message Transfer\n"), std::string::npos);
  EXPECT_EQ(dns.names(), (std::vector<std::string>{"public.test", "primary.test"}));

  // Shown again, it runs again.
  Run();
  EXPECT_EQ(form->RunsDone, 2);
}

TEST_F(DiagnosticsWindowTest, FailedChecksAreWrittenAsFailuresAndTheOthersStillRun) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"POP3 stopped", [this] { services.running[1] = false; },
       {"Internet Services Test Failed.", "The following services are not running: ", "POP3"}},
      {"blank administrator", [this] { SetAdmin("  ;x@primary.test"); },
       {"SMTP Message Transfer Test Failed.", "The primary domain administrator email address is blank."}},
      {"refused recipient", [this] { smtp.Set("RCPT", "550 no such user\r\n"); },
       {"SMTP Message Transfer Test Failed.",
        "SMTP Message Transfer message could not be delivered. Mail server responded with: ",
        "\"550 no such user\"."}},
      {"hang-up after a short reply", [this] { smtp.Set("MAIL", "25"); },
       {"SMTP Message Transfer Test Failed.",
        "SMTP Message Transfer message could not be delivered. Mail server responded with: ", "\"250 hello\"."}},
      {"no public host", [this] { form->PublicMailHost = "127.0.0.1:1"; },
       {"Internet Connectivity Test Error.",
        "Either the Internet connection is down or the destination host is unreachable."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.running[1] = true;
    SetAdmin("postmaster@primary.test");
    smtp.Set("RCPT", "250 ok\r\n");
    smtp.Set("MAIL", "250 ok\r\n");
    form->PublicMailHost = "127.0.0.1:" + std::to_string(publicHost.port());
    c.arrange();
    const int before = smtp.accepted();
    const auto lines = Run();
    EXPECT_FALSE(form->LastRunPassed);
    EXPECT_EQ(Failures(lines), c.failures);
    EXPECT_NE(lines.back().first, "Server Diagnostics Successful.");
    // The box's colour is back once the run ended.
    EXPECT_EQ(form->RichEdit->SelColor(), ui::clDefault);
    // The services check knocks at the SMTP port; only a blank address
    // keeps the transfer from connecting. A knock that only opens and
    // closes may be counted by the server's thread a moment later.
    const int knocks = std::string(c.what) == "blank administrator" ? 1 : 2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (smtp.accepted() - before < knocks && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(smtp.accepted() - before, knocks);
  }
}

TEST_F(DiagnosticsWindowTest, AFailedChecksLinesAreRedAndTheNextLineIsNot) {
  ASSERT_NE(form, nullptr);
  ui::TRichEdit& box = *form->RichEdit;
  form->AddLine("Testing Internet Services...", 1);
  form->AddLine("Internet Services Test Failed.\r\nThe following services are not running: \r\nPOP3", 2);
  form->AddLine("", 1);
  form->AddLine("Testing SMTP Message Transfer...", 1);
  ASSERT_EQ(box.LineCount(), 6);
  const ui::TColor expected[] = {ui::clDefault, ui::clRed, ui::clRed, ui::clRed, ui::clDefault, ui::clDefault};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box.LineColor(i), expected[i]) << box.Lines()[std::size_t(i)];
  // A box whose own colour was set gets that colour back after the red.
  box.SetSelColor(ui::clNavy);
  form->AddLine("Failed.", 2);
  form->AddLine("After.", 1);
  EXPECT_EQ(box.LineColor(6), ui::clRed);
  EXPECT_EQ(box.LineColor(7), ui::clNavy);
  box.SetSelColor(ui::clDefault);
  // Clearing the box clears its colours.
  form->AddLine("", 0);
  form->AddLine("Fresh.", 1);
  EXPECT_TRUE(box.Runs().empty());
  EXPECT_EQ(box.LineColor(0), ui::clDefault);
}

// The silent peer holds its connections open as long as the client does:
// only the client's own time-out ends the run.
TEST_F(DiagnosticsWindowTest, ASilentSmtpPeerFailsTheTransferWithinTheTimeOut) {
  smtp.Greeting("");
  const int runs = form->RunsDone;
  const auto lines = Run();
  EXPECT_EQ(form->RunsDone, runs + 1) << "the run did not end";
  EXPECT_EQ(Failures(lines),
            (std::vector<std::string>{"SMTP Message Transfer Test Failed.",
                                      "SMTP Message Transfer message could not be delivered. Mail server responded with: ",
                                      "\"\"."}));
}

TEST_F(DiagnosticsWindowTest, ClosingStopsTheChecksAndShowingAgainRunsThemAfresh) {
  const auto pumpUntil = [this](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);  // a failure guard only
    while (!done() && std::chrono::steady_clock::now() < until) {
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Closed before the checks started: none runs.
  prompts->ExpectModal("TDiagnosticsForm", [](ui::TForm& shown) { shown.SetModalResult(ui::mrCancel); });
  main->Find<ui::TMenuItem>("ServerDiagnosticsItem")->Click();
  app->ProcessMessages();
  EXPECT_FALSE(form->Running());
  EXPECT_EQ(dns.queries(), 0);

  // Closed while the first check waits on a silent DNS server: the run
  // ends after it; shown again meanwhile, the checks run afresh once it did.
  DnsResponder silent([](const std::string&) { return std::vector<TDatagramOut>{}; });
  ServerSettings().SetDNSServers(silent.server() + ";" + dns.server());
  prompts->ExpectModal("TDiagnosticsForm", [&](ui::TForm& shown) {
    pumpUntil([&] { return form->Running(); });
    shown.SetModalResult(ui::mrCancel);
  });
  main->Find<ui::TMenuItem>("ServerDiagnosticsItem")->Click();
  EXPECT_TRUE(form->Running());
  prompts->ExpectModal("TDiagnosticsForm", [&](ui::TForm& shown) {
    pumpUntil([&] { return form->RunsDone == 2; });
    shown.SetModalResult(ui::mrCancel);
  });
  main->Find<ui::TMenuItem>("ServerDiagnosticsItem")->Click();
  EXPECT_EQ(form->RunsDone, 2);
  const auto shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().first, "Testing DNS Server '" + silent.server() + ";" + dns.server() + "'...");
  EXPECT_EQ(shown.back().first, "Server Diagnostics Successful.");
}

}  // namespace
