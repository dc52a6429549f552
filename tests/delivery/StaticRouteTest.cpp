// Static-route accounts: their condition, their five actions, a route that
// leads back to itself and a "To:" local part that is no address.
#include "delivery/StaticRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/LocalDelivery.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/ServerSettingsState.h"
#include "support/HttpTestServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

const char* const kRouteMessage = "From: a@remote.example\r\nTo: Carol <carol@example.com>\r\nSubject: s\r\n\r\nbody\r\n.\r\n";

// Each test gets a fresh installation with the user john and the delivery engine wired; Route then
// adds the static-route account under test.
class StaticRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    TAccountRecord john = MakeAccount(TAccountType::User, "john", "john", "pw");
    john.SetMailboxFolder("example.com\\john\\");
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount("example.com", john, number, ""));
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
  }
  void TearDown() override { SetMessageEngineServices({}); }

  void Route(const std::function<void(TAccountRecord&)>& fill) {
    TAccountRecord r = MakeAccount(TAccountType::StaticRoute, "route");
    // Filter mode 2 is set before fill runs, so a test that gives the route a condition overrides
    // it.
    r.SetRouteFilterMode(2);
    fill(r);
    // number_ keeps what the first save returns and is passed back to SaveAccount on every later
    // Route call of the same test.
    EXPECT_TRUE(SaveAccount("example.com", r, number_, ""));
  }
  TSMTPConnection Record(const std::string& text = kRouteMessage) {
    TSMTPConnection r;
    r.State = kConnectionReady;
    r.Sender = "<a@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, "<route@example.com>");
    return r;
  }
  // The envelope lines of every queue file, sorted.
  std::vector<std::string> Queued() const {
    std::vector<std::string> heads;
    for (const std::string& file : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp")) {
      const std::string text = testsupport::TempDir::read(file);
      // Each queue file is cut where the message's own From header starts, keeping only the
      // envelope lines written ahead of it, such as "Host:", "From: <...>" and "To: <...>".
      heads.push_back(text.substr(0, text.find("From: a@remote.example")));
    }
    // Sorting makes the comparison independent of queue file names.
    std::sort(heads.begin(), heads.end());
    return heads;
  }
  std::size_t Stored() const {
    return testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp").size();
  }
  // Removes the queue and john's mailbox so each case counts only its own files.
  void Clear() const {
    fs::remove_all(installation_.Native("mail/forward"));
    fs::remove_all(installation_.Native("mail/example.com/john"));
  }

  TAccountInstallation installation_;
  std::int32_t number_ = -1;
};

TEST_F(StaticRoute, EachActionTakesTheMessageItsWay) {
  const std::string from = "From: <a@remote.example>\r\n";
  struct Case {
    const char* name;
    std::uint8_t action;
    const char* value;
    bool forward;
    std::vector<std::string> queued;
    std::size_t stored;
  } cases[] = {
      {"forward to a remote address", 0, "far@remote.example", false, {from + "To: <far@remote.example>\r\n"}, 0},
      {"forward to a local address", 0, "john@example.com", false, {}, 1},
      {"forward to a domain", 1, "other.example", false, {from + "To: <carol@other.example>\r\n"}, 0},
      {"forward to a host", 2, "smart.example", false, {"Host: smart.example\r\n" + from + "To: <route@example.com>\r\n"}, 0},
      {"delete", 3, "", true, {}, 0},
      {"deliver here, and out", 4, "", true, {from + "To: <route@example.com>\r\n"}, 0},
      {"deliver here only", 4, "", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Route([&](TAccountRecord& r) {
      r.SetRouteAction(c.action);
      r.SetRouteValue(c.value);
      r.SetRouteForward(c.forward);
    });
    TSMTPConnection r = Record();
    EXPECT_TRUE(DeliverMessage(r, false));
    EXPECT_EQ(Queued(), c.queued);
    EXPECT_EQ(Stored(), c.stored);
    // Delivery through a route leaves the incoming file in place.
    EXPECT_TRUE(fs::exists(installation_.Native("temp/msg.tmp")));
  }
}

TEST_F(StaticRoute, TheConditionDecidesAndCopiesGoFirst) {
  const std::string from = "From: <a@remote.example>\r\n";
  // A filter file that does not exist holds; a URL filter without its
  // service does not.
  Route([](TAccountRecord& r) {
    r.SetRouteFilterMode(0);
    r.SetRouteFilterFile("routes\\none.xml");
    r.SetRouteAction(0);
    r.SetRouteValue("far@remote.example");
    // The ForwardTo copy for john is made besides the route action, so the message is both queued
    // and stored.
    r.SetRouteForwardTo("john@example.com");
  });
  TSMTPConnection r = Record();
  EXPECT_TRUE(DeliverMessage(r, false));
  EXPECT_EQ(Queued(), std::vector<std::string>{from + "To: <far@remote.example>\r\n"});
  EXPECT_EQ(Stored(), 1u);

  Clear();
  Route([](TAccountRecord& r) {
    r.SetRouteFilterMode(1);
    r.SetRouteExecType(3);
    r.SetExternalFilter("http://127.0.0.1:1/check");
    r.SetRouteAction(0);
    r.SetRouteValue("far@remote.example");
  });
  TSMTPConnection refused = Record();
  // With no services the URL cannot be requested, so DeliverStaticRoute, called straight with the
  // saved account, returns false and queues nothing.
  SetMessageEngineServices({});  // no URL requests
  TAccountRecord route;
  ASSERT_TRUE(FindAccount("route@example.com", route, true));
  EXPECT_FALSE(DeliverStaticRoute(refused, route, "route@example.com"));
  EXPECT_TRUE(Queued().empty());

  // A filter library decides by its answer: a refusal is the condition.
  Route([](TAccountRecord& r) {
    r.SetRouteFilterMode(1);
    r.SetRouteExecType(efLibrary);
    r.SetExternalFilter(CORVANE_TEST_FILTER_PLUGIN);
    r.SetRouteAction(0);
    r.SetRouteValue("far@remote.example");
  });
  // Services were cleared above, so the engine is wired again before delivering.
  testsupport::WireDeliveryEngine();
  TSMTPConnection passed = Record();
  // This message has no refusal header, so the plugin passes it, the condition fails and nothing
  // is queued.
  EXPECT_TRUE(DeliverMessage(passed, false));
  EXPECT_TRUE(Queued().empty());
  TSMTPConnection caught = Record(
      "From: a@remote.example\r\nX-Test-Plugin: refuse\r\nTo: Carol <carol@example.com>\r\nSubject: s\r\n\r\nbody\r\n.\r\n");
  EXPECT_TRUE(DeliverMessage(caught, false));
  EXPECT_EQ(Queued(), std::vector<std::string>{from + "To: <far@remote.example>\r\n"});
}

TEST_F(StaticRoute, ALoopEndsAtTheNestingLimitAndABadLocalPartRoutesNothing) {
  // The route forwards to itself and copies to john, so each pass stores one copy until the
  // nesting limit stops it, and nothing leaves the server.
  Route([](TAccountRecord& r) {
    r.SetRouteAction(0);
    r.SetRouteValue("route@example.com");
    r.SetRouteForwardTo("john@example.com");
  });
  TSMTPConnection r = Record();
  EXPECT_TRUE(DeliverMessage(r, false));
  // Every pass of the loop sent its copy, up to the limit.
  EXPECT_GT(Stored(), 1u);
  EXPECT_LE(Stored(), static_cast<std::size_t>(kMaxNesting));
  EXPECT_TRUE(Queued().empty());

  Route([](TAccountRecord& r) {
    r.SetRouteAction(1);
    r.SetRouteValue("other.example");
  });
  // A semicolon, a quoted space, a tab and an empty local part are each refused before any queue
  // file is written.
  for (const char* to : {"To: <a;b@example.com>\r\n", "To: <\"a b\"@example.com>\r\n",
                         "To: <a\tb@example.com>\r\n", "To: <@example.com>\r\n"}) {
    SCOPED_TRACE(to);
    Clear();
    testsupport::LogCapture log;
    // SMTP logging is raised to level 3 so the refusal line reaches the capture.
    TLogConfig config = *ServerLog().Config();
    config.Levels[LogSMTP] = 3;
    SetLogConfig(config);
    const std::string text = std::string("From: a@remote.example\r\n") + to + "\r\nbody\r\n.\r\n";
    TSMTPConnection bad = Record(text);
    EXPECT_TRUE(DeliverMessage(bad, false));
    EXPECT_TRUE(testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp").empty());
    EXPECT_TRUE(log.Contains("is no address")) << ::testing::PrintToString(log.Lines());
  }
  Clear();
  TSMTPConnection good = Record();
  EXPECT_TRUE(DeliverMessage(good, false));
  EXPECT_EQ(Queued(), std::vector<std::string>{"From: <a@remote.example>\r\nTo: <carol@other.example>\r\n"});
  // An empty local part is refused, while dots and "+" are allowed.
  EXPECT_FALSE(IsRoutableLocalPart(""));
  EXPECT_TRUE(IsRoutableLocalPart("carol.smith+tag"));
}

// A route whose condition is a web address: the request carries the
// message's values URL-encoded, and its reply body is not kept.
TEST_F(StaticRoute, AURLConditionIsRequestedWithEncodedValues) {
  testsupport::HttpTestServer web("127.0.0.1", [](const testsupport::HttpRequest&) {
    return testsupport::HttpReply(200, "OK", "accepted");
  });
  ASSERT_TRUE(web.ok());
  Route([&web](TAccountRecord& r) {
    r.SetRouteFilterMode(1);
    r.SetRouteExecType(3);
    r.SetExternalFilter(web.Url("/check?from=%%Sender%%&n=1"));
    r.SetRouteAction(0);
    r.SetRouteValue("far@remote.example");
  });
  TSMTPConnection r = Record();
  // Sent raw, the "&n=2" in this sender would add a second n parameter to the query.
  r.Sender = "<a&n=2@remote.example>";
  EXPECT_TRUE(DeliverMessage(r, false));
  ASSERT_EQ(web.Requests().size(), 1u);
  const std::string target = web.Requests()[0].Target();
  EXPECT_EQ(target.find("&n=2"), std::string::npos) << target;
  // The sender's "&" and "=" reach the server as %26 and %3D.
  EXPECT_NE(target.find("%26n%3D2"), std::string::npos) << target;
  EXPECT_EQ(Queued(), std::vector<std::string>{"From: <a&n=2@remote.example>\r\nTo: <far@remote.example>\r\n"});
  std::vector<std::string> temp;
  // Only the message file may remain in temp, so the reply body left no file behind.
  for (const auto& entry : fs::directory_iterator(installation_.Native("temp")))
    if (entry.path().filename() != "msg.tmp") temp.push_back(entry.path().filename().string());
  EXPECT_TRUE(temp.empty()) << ::testing::PrintToString(temp);
}

}  // namespace
