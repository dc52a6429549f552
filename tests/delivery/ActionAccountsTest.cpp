// ETRN/ATRN queue holders, executable accounts and notification accounts:
// what lands in the queue folder, what a program is handed and when it runs,
// and the short notices a notification account sends.
#include "delivery/ActionAccounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/FilterConditions.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "delivery/LocalDelivery.h"
#include "foundation/StringUnit.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// The message every Record() sends unless given another. It already ends in the end-of-data line
// ".\r\n", and the ETRN test expects these exact bytes after the two envelope lines of a held
// file.
const char* const kSpecialMessage =
    "From: Ann <ann@remote.example>\r\nTo: someone@example.com\r\nSubject: hello there\r\n\r\nbody line\r\n.\r\n";

// A message with the given Subject and text.
std::string SpecialMessage(const std::string& subject, const std::string& text = "body line\r\n") {
  // Same layout as kSpecialMessage, with the Subject and body swapped in. text must end in CR LF
  // because ".\r\n" is appended straight after it, so SpecialMessage("hello there") equals
  // kSpecialMessage.
  return "From: Ann <ann@remote.example>\r\nTo: someone@example.com\r\nSubject: " + subject + "\r\n\r\n" + text +
         ".\r\n";
}

// The lines of the SMTP kind, which the special accounts write.
class ActionAccountsLog : public testsupport::LogCapture {
 public:
  // Copies the current server log configuration and raises only the SMTP kind to summary plus
  // detail. The other kinds keep their levels while tests look for lines such as "Executable ...
  // Success [0]".
  ActionAccountsLog() {
    TLogConfig config = *ServerLog().Config();
    config.Levels[LogSMTP] = kLogSummary | kLogDetail;
    SetLogConfig(config);
  }
};

class ActionAccounts : public ::testing::Test {
 protected:
  // Services are emptied before the delivery engine is wired, so each test starts from the wired
  // defaults rather than from callbacks a previous test installed. john is the local mailbox that
  // forwards and copies land in.
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
    Save(User("john"));
  }
  // Puts back the external filter time-out, which the hang test lowers to 300 ms, and empties the
  // services so replaced callbacks do not reach the next test.
  void TearDown() override {
    SetExternalFilterTimeoutMs(kExternalFilterTimeoutMs);
    SetMessageEngineServices({});
  }

  // Both the alias and the name are the given alias; the mailbox folder is written with
  // backslashes, as "example.com\\john\\" for john.
  static TAccountRecord User(const std::string& alias) {
    TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    return r;
  }
  // The key is the domain plus the first alias, the token before the first ';'. emplace leaves an
  // existing entry as it is, so an alias saved before hands SaveAccount its stored value again
  // instead of -1.
  void Save(const TAccountRecord& account, const std::string& domain = "example.com") {
    const std::string alias = GetToken(account.Aliases(), 0, ';');
    auto known = numbers_.emplace(domain + "/" + alias, -1).first;
    EXPECT_TRUE(SaveAccount(domain, account, known->second, ""));
  }
  // Each call rewrites temp/msg.tmp, so a connection built earlier now points at the new text.
  // MessageSize is the byte length of that text.
  TSMTPConnection Record(const std::string& recipients, const std::string& text = kSpecialMessage) {
    TSMTPConnection r;
    r.Sender = "<ann@remote.example>";
    r.MessageFile = installation_.Write("temp/msg.tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, recipients);
    return r;
  }
  // Mailbox and queue files both end in ".tmp", so this lists the messages held in a folder given
  // relative to the installation.
  std::vector<std::string> Files(const std::string& relative) const {
    return testsupport::FilesEndingIn(installation_.Native(relative), ".tmp");
  }
  // The texts of the queue files, sorted.
  std::vector<std::string> Queued() const {
    std::vector<std::string> texts;
    for (const std::string& file : Files("mail/forward/")) texts.push_back(testsupport::TempDir::read(file));
    // Directory iteration order is unspecified, so the texts are sorted to keep comparisons of
    // several queued files independent of the file system.
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  // Removes the queue, john's mailbox and every ".tmp" in temp, msg.tmp included, so each loop
  // case counts only the files its own delivery made. The next Record() writes msg.tmp again.
  void Clear() const {
    fs::remove_all(installation_.Native("mail/forward"));
    fs::remove_all(installation_.Native("mail/example.com/john"));
    for (const std::string& file : Files("temp/")) fs::remove(file);
  }
  // Everything in temp except the incoming message. Tests expect this to be empty after delivery,
  // so any working copy made while delivering must have been removed.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(installation_.Native("temp")))
      if (e.path().filename() != "msg.tmp") names.push_back(e.path().filename().string());
    return names;
  }

  TAccountInstallation installation_;
  // The values passed to SaveAccount, keyed "domain/alias" and filled by Save.
  std::map<std::string, std::int32_t> numbers_;
};

// ---- ETRN/ATRN --------------------------------------------------------------

TEST_F(ActionAccounts, AnETRNQueueKeepsTheEnvelopeBeforeTheMessage) {
  // A user account in example.com that holds its mail as an ETRN queue and forwards a copy to
  // john.
  TAccountRecord queue = User("waiting");
  queue.SetETRNAccount(true);
  queue.SetForwardTo("john@example.com");
  Save(queue);
  // queue.test becomes an ETRN queue domain, and its account "first" holds mail for any address of
  // that domain.
  installation_.WithDomain("queue.test");
  TDomainRecord domain;
  LoadDomainRecord("queue.test", domain);
  domain.SetDomainType(kDomainETRNQueue);
  // Saves the changed domain record under the index GetDomainIndex returns for queue.test.
  ASSERT_TRUE(SaveDomainRecord(domain, GetDomainIndex("queue.test", true), false));
  TAccountRecord first = User("first");
  first.SetMailboxFolder("queue.test\\first\\");
  first.SetETRNAccount(true);
  Save(first, "queue.test");

  struct Case {
    const char* recipient;
    const char* folder;
    // How many files john's mailbox should get: the example.com holder forwards to john, while the
    // domain queue's account has no forward.
    int john;
  } cases[] = {
      {"<waiting@example.com>", "mail/example.com/waiting/", 1},
      // Mail for any address of an ETRN/ATRN domain waits in its first
      // account, under the address it was sent to.
      {"<anyone@queue.test>", "mail/queue.test/first/", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipient);
    Clear();
    TSMTPConnection r = Record(c.recipient);
    ActionAccountsLog log;
    // The captured log lines are printed only when delivery fails.
    EXPECT_TRUE(DeliverMessage(r, false)) << ::testing::PrintToString(log.Lines());
    const std::vector<std::string> held = Files(c.folder);
    ASSERT_EQ(held.size(), 1u);
    // The held file starts with two envelope lines, the sender and the address the mail was sent
    // to, followed by the message unchanged, terminator included.
    EXPECT_EQ(testsupport::TempDir::read(held[0]),
              std::string("From: <ann@remote.example>\r\nTo: ") + c.recipient + "\r\n" + kSpecialMessage);
    // Held mail waits in its own folder and is not queued for remote delivery.
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(Files("mail/example.com/john/").size(), static_cast<std::size_t>(c.john));
    // Clear removes neither holder folder, so the held file is removed here to keep it out of
    // later counts.
    fs::remove(held[0]);
  }
}

// The waiting folder's path is taken by an ordinary file, so the holder copy cannot be written
// there.
TEST_F(ActionAccounts, AnETRNFileThatCannotBeWrittenLeavesTheMessageWithTheSource) {
  TAccountRecord queue = User("waiting");
  queue.SetETRNAccount(true);
  Save(queue);
  // A file where the folder should be: nothing can be created in it, not
  // even by a process with every right.
  installation_.Write("mail/example.com/waiting", "in the way");
  TSMTPConnection r = Record("<waiting@example.com>");
  // DeliverLocal reports the failure with false rather than dropping the message.
  EXPECT_FALSE(DeliverLocal(r, queue, "waiting@example.com", 0));
  // On failure the incoming file stays where it was, the connection still points at it, and
  // nothing goes to the queue.
  EXPECT_TRUE(fs::exists(installation_.Native("temp/msg.tmp")));
  EXPECT_EQ(r.MessageFile.str(), installation_.Native("temp/msg.tmp"));
  EXPECT_TRUE(Queued().empty());
}

// ---- executables ------------------------------------------------------------

class ExecutableAccounts : public ActionAccounts {
 protected:
  // Both scripts go into the installation's bin folder and get mode 0755. The recording script
  // overwrites args.txt on each run. The sleeper sleeps 10 seconds, far beyond the 300 ms time-out
  // the hang test sets.
  void SetUp() override {
    ActionAccounts::SetUp();
    // The program writes each argument it got on a line of its own.
    argsFile_ = installation_.Native("args.txt");
    program_ = installation_.Write("bin/record-args", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                          argsFile_ + "'\n");
    ::chmod(program_.c_str(), 0755);
    sleeper_ = installation_.Write("bin/sleeper", "#!/bin/sh\nexec sleep 10\n");
    ::chmod(sleeper_.c_str(), 0755);
  }
  TAccountRecord Executable(const std::string& program, const std::string& parameters,
                            const std::string& password = "") {
    // Exec type 0 runs Application as a program with Parameters; the library test uses types 1 and
    // 2 and the web test type 3. The copy to john shows whether delivery went on after the action.
    TAccountRecord r = MakeAccount(TAccountType::Executable, "run");
    r.SetApplication(program);
    r.SetParameters(parameters);
    r.SetExecType(0);
    r.SetExecPassword(password);
    r.SetCopyForwardTo("john@example.com");
    Save(r);
    return r;
  }
  // The arguments the program got; empty when it did not run.
  std::vector<std::string> Arguments() const {
    // An absent args.txt means the program never ran, because the test removes the file before
    // each case.
    if (!fs::exists(argsFile_)) return {};
    std::vector<std::string> lines = SplitLines(testsupport::TempDir::read(argsFile_));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  std::string argsFile_;
  std::string program_;
  std::string sleeper_;
};

TEST_F(ExecutableAccounts, TheSubjectPasswordAndTheSubjectTheProgramSees) {
  struct Case {
    const char* name;
    const char* password;
    const char* subject;
    std::vector<std::string> args;  // empty: the program does not run
  } cases[] = {
      {"password at the start", "s3cret", "s3cret  hello there", {"--subject", "hello there", "fixed word"}},
      {"password later on", "s3cret", "hello s3cret", {}},
      {"no password", "", "s3cret hello", {"--subject", "s3cret hello", "fixed word"}},
      {"quotes and blanks stay one argument", "", "say \"hi\" to  all", {"--subject", "say \"hi\" to  all", "fixed word"}},
      {"a run-as suffix is only text", "", "|root;x;y", {"--subject", "|root;x;y", "fixed word"}},
      {"no shell reads it", "", "$(id) `id`; rm -rf x", {"--subject", "$(id) `id`; rm -rf x", "fixed word"}},
  };
  // The Parameters expand to three arguments: the Subject replaces %%Subject%% whole, and the
  // quoted pair stays one argument. With a password set, a Subject starting with it loses the
  // password and the blanks after it, so "s3cret  hello there" gives "hello there". A Subject
  // holding the password elsewhere drops the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // Removing args.txt lets Arguments() recognise a case where the program never ran.
    fs::remove(argsFile_);
    const TAccountRecord account = Executable(program_, "--subject %%Subject%% \"fixed word\"", c.password);
    ActionAccountsLog log;
    TSMTPConnection r = Record("<run@example.com>", SpecialMessage(c.subject));
    // DeliverLocal succeeds whether the program ran or the message was dropped.
    EXPECT_TRUE(DeliverLocal(r, account, "run@example.com", 0));
    EXPECT_EQ(Arguments(), c.args);
    // The copy without the password is gone; the message is as it came.
    EXPECT_EQ(r.MessageFile.str(), installation_.Native("temp/msg.tmp"));
    EXPECT_TRUE(TempLeftovers().empty());
    EXPECT_EQ(testsupport::TempDir::read(installation_.Native("temp/msg.tmp")), SpecialMessage(c.subject));
    // A dropped message goes nowhere; a processed one goes on to the copies.
    EXPECT_EQ(Files("mail/example.com/john/").size(), c.args.empty() ? 0u : 1u);
    // Both log lines appear only when the program ran; a dropped message writes neither.
    EXPECT_EQ(log.Contains("Executable " + program_ + " --subject"), !c.args.empty());
    EXPECT_EQ(log.Contains("Success [0]"), !c.args.empty());
    // *c.password != 0 tests for a non-empty password; only then is the log searched for it.
    if (*c.password != 0) {
      EXPECT_FALSE(log.Contains(c.password)) << "the password reached the log";
    }
  }
}

TEST_F(ExecutableAccounts, AProgramThatFailsOrHangsIsLoggedAndDeliveryGoesOn) {
  // A 300 ms time-out makes the sleeper fail long before it ends; a program that does not exist
  // fails as well.
  SetExternalFilterTimeoutMs(300);
  struct Case {
    const char* name;
    std::string program;
  } cases[] = {
      {"past the time-out", sleeper_},
      {"missing program", installation_.Native("bin/none")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const TAccountRecord account = Executable(c.program, "%%Subject%%");
    ActionAccountsLog log;
    TSMTPConnection r = Record("<run@example.com>");
    EXPECT_TRUE(DeliverLocal(r, account, "run@example.com", 0));
    // Both failures are logged with the expanded, quoted Subject and the word Failure, and the
    // copy to john still arrives.
    EXPECT_TRUE(log.Contains("Executable " + c.program + " \"hello there\" Failure"));
    EXPECT_EQ(Files("mail/example.com/john/").size(), 1u);
  }
}

TEST_F(ExecutableAccounts, LibrariesAndWebAddressesGoThroughTheirServices) {
  std::vector<std::string> calls;
  TMessageEngineServices services = MessageEngineServices();
  // Replaces the library hook. It records the library with " C" when cdecl is set or " std" when
  // it is not, sets the verdict and reports success.
  services.RunFilterLibrary = [&](TSMTPConnection&, const std::string& library, bool cdecl, bool& verdict) {
    calls.push_back(library + (cdecl ? " C" : " std"));
    verdict = true;
    return true;
  };
  // The URL hook records the full address and reports failure, which the log shows as Failure.
  services.RequestURL = [&](TSMTPConnection&, const std::string& url) {
    calls.push_back(url);
    return false;
  };
  SetMessageEngineServices(services);
  TAccountRecord account = Executable("/opt/filters/check.so", "");
  ActionAccountsLog log;
  // Type 1 calls the library in the std form and type 2 in the C form, as the expected call list
  // shows. The delivery results are ignored.
  for (std::uint8_t type : {1, 2}) {
    account.SetExecType(type);
    TSMTPConnection r = Record("<run@example.com>");
    DeliverLocal(r, account, "run@example.com", 0);
  }
  // For type 3 the Parameters are appended to Application as they are, so %%Subject%% reaches the
  // URL hook unexpanded.
  account.SetApplication("http://hook.example/in?");
  account.SetParameters("s=%%Subject%%");
  account.SetExecType(3);
  TSMTPConnection r = Record("<run@example.com>");
  DeliverLocal(r, account, "run@example.com", 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"/opt/filters/check.so std", "/opt/filters/check.so C",
                                             "http://hook.example/in?s=%%Subject%%"}));
  // The library's success is logged with the bracketed 1.
  EXPECT_TRUE(log.Contains("Executable /opt/filters/check.so Success [1]"));
  EXPECT_TRUE(log.Contains("Executable http://hook.example/in?s=%%Subject%% Failure"));
}

// ---- notifications ----------------------------------------------------------

class NotificationAccounts : public ActionAccounts {
 protected:
  TAccountRecord Notification(const std::function<void(TAccountRecord&)>& fill) {
    TAccountRecord r = MakeAccount(TAccountType::Notification, "pager");
    r.SetNotifyTo("pager@gateway.example");
    r.SetNotifyMaxSize(160);
    r.SetIncludeBody(true);
    r.SetNotifySend(true);
    fill(r);
    Save(r);
    return r;
  }
  // The notices queued for the gateway: their envelope sender and the
  // notice itself, without the queue file's envelope lines.
  struct TNotice {
    std::string Sender;
    std::string Text;
  };
  std::vector<TNotice> Notices() const {
    std::vector<TNotice> notices;
    for (const std::string& text : Queued()) {
      // A notice is a queued file whose envelope recipient is the gateway and which has a
      // Received: line; other queued files are skipped.
      const std::size_t to = text.find("To: <pager@gateway.example>\r\n");
      const std::size_t message = text.find("Received: ");
      if (to == std::string::npos || message == std::string::npos) continue;
      // The first "From: " is the envelope sender line, which comes before the message. 6 is the
      // length of "From: ", so Sender keeps its angle brackets, for example "<>".
      const std::size_t from = text.find("From: ");
      notices.push_back({text.substr(from + 6, text.find("\r\n", from) - from - 6), text.substr(message)});
    }
    return notices;
  }
  static std::string HeaderOf(const std::string& text, const std::string& name) {
    // Searching for CR LF before the name matches only at the start of a line and never on the
    // first line, and "(none)" marks a missing header. For "Subject: " the value starts 2 + 9
    // characters past the match.
    const std::size_t at = text.find("\r\n" + name);
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + 2 + name.size();
    return text.substr(start, text.find("\r\n", start) - start);
  }
  static std::string BodyOf(const std::string& text) {
    // The body starts after the first empty line; a text without one has an empty body.
    const std::size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
  }
};

TEST_F(NotificationAccounts, ALongMessageIsSplitIntoNumberedNotices) {
  // Three lines of 200 a, b and c, each longer than the 160-character notice size.
  const std::string longText = std::string(200, 'a') + "\r\n" + std::string(200, 'b') + "\r\n" +
                               std::string(200, 'c') + "\r\n";
  struct Case {
    const char* name;
    std::string text;
    bool intoSubject;
    std::vector<std::string> subjects;
  } cases[] = {
      {"long", longText, false, {"hello there 1/3", "hello there 2/3", "hello there 3/3"}},
      {"short", "short text\r\n", false, {"hello there"}},
      {"long, text in the subject", longText, true,
       {"1/3 " + std::string(160, 'a'), "2/3 " + std::string(40, 'a') + " " + std::string(118, 'b'),
        "3/3 " + std::string(82, 'b') + " " + std::string(76, 'c')}},
  };
  // With the text in the subject, each subject is "n/3 " followed by the text, its line breaks
  // turned into blanks. The first holds 160 a. The second holds the other 40 a, a blank and 118 b.
  // The third holds the other 82 b, a blank and 76 c. The rest of the c line does not fit in three
  // notices.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // At most three notices per message; intoSubject moves the text into the subject.
    const TAccountRecord account = Notification([&](TAccountRecord& r) {
      r.SetNotifyCount(3);
      r.SetInsertIntoSubject(c.intoSubject);
    });
    TSMTPConnection r = Record("<pager@example.com>", SpecialMessage("hello there", c.text));
    EXPECT_TRUE(DeliverLocal(r, account, "pager@example.com", 0));
    std::vector<std::string> subjects;
    for (const TNotice& notice : Notices()) {
      // From the null sender, to the recipient the message was for.
      EXPECT_EQ(notice.Sender, "<>");
      EXPECT_EQ(HeaderOf(notice.Text, "To: "), "<pager@example.com>");
      // The notice's From header keeps the original sender.
      EXPECT_EQ(HeaderOf(notice.Text, "From: "), "<ann@remote.example>");
      subjects.push_back(HeaderOf(notice.Text, "Subject: "));
    }
    // The queue order is not fixed, so the subjects are sorted before comparing; the expected
    // lists are already in sorted order.
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, c.subjects);
    // Working files made while splitting do not stay in temp.
    EXPECT_TRUE(TempLeftovers().empty());
  }
}

TEST_F(NotificationAccounts, TheNoticeTextCarriesWhatWasAskedFor) {
  // The notice text file is named without a folder and read from config; its LF line ends come out
  // as CR LF in the body.
  installation_.Write("config/pagerhead.txt", "HEAD ONE\nHEAD TWO\n");
  const TAccountRecord account = Notification([](TAccountRecord& r) {
    r.SetIncludeFrom(true);
    r.SetIncludeTo(true);
    r.SetIncludeSubject(true);
    r.SetNotifyTextFile("pagerhead.txt");
    r.SetNotifyBody("for %%To%%");
    r.SetNotifySubject("Page: %%Subject%%");
    r.SetNotifyFrom("pages@example.com");
    // From mode 2 uses NotifyFrom as both the envelope sender and the From header, as the checks
    // below show.
    r.SetNotifyFromMode(2);
  });
  // The subject is a MIME encoded word, and the notice shows it decoded.
  TSMTPConnection r = Record("<pager@example.com>", SpecialMessage("=?utf-8?Q?caf=C3=A9?= open"));
  DeliverLocal(r, account, "pager@example.com", 0);
  const std::vector<TNotice> notices = Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Sender, "<pages@example.com>");
  EXPECT_EQ(HeaderOf(notices[0].Text, "From: "), "pages@example.com");
  EXPECT_EQ(HeaderOf(notices[0].Text, "Subject: "), "Page: café open");
  // The body is built in this order. First comes NotifyBody, with %%To%% expanded from the
  // message's To header rather than the envelope recipient. Then come the text file and an empty
  // line. Last come From, To and Subject, marked F:, T: and S:, followed by the body text.
  EXPECT_EQ(BodyOf(notices[0].Text), "for someone@example.com\r\nHEAD ONE\r\nHEAD TWO\r\n\r\n"
                                "F: <ann@remote.example> T: <pager@example.com> S: café open body line\r\n.\r\n");
}

TEST_F(NotificationAccounts, TheConditionDecidesAndTheForwardListAlwaysGets) {
  // One filter whose only condition is that the Subject contains "urgent", saved to
  // config/pager.sms.
  TContentFilters filters(1);
  TContentFilterCondition condition;
  condition.Field = cfSubject;
  condition.Operator = coContains;
  condition.Value = "urgent";
  filters[0].Conditions.push_back(condition);
  ASSERT_TRUE(SaveContentFilters(installation_.Native("config/pager.sms"), filters));
  struct Case {
    const char* name;
    std::uint8_t mode;
    const char* file;
    bool polarity;
    const char* subject;
    std::size_t notices;
  } cases[] = {
      {"always", 0, "", true, "anything", 1},
      {"never", 1, "pager.sms", true, "urgent", 0},
      {"condition holds", 2, "pager.sms", true, "urgent: call", 1},
      {"condition fails", 2, "pager.sms", true, "later", 0},
      {"notify when it does not hold", 2, "pager.sms", false, "later", 1},
      // A missing condition reads as "does not match": notify when it does
      // not match then notifies every message.
      {"no condition file", 2, "missing.sms", true, "urgent", 0},
      {"no condition file, notify when it does not hold", 2, "missing.sms", false, "urgent", 1},
      {"no file named", 2, "", true, "urgent", 0},
      {"no file named, notify when it does not hold", 2, "", false, "later", 1},
  };
  // Mode 0 notifies always, 1 never, and 2 by the condition; NotifySend chooses whether a holding
  // or a failing condition notifies. A condition file that is missing or not named counts as a
  // failing condition.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const TAccountRecord account = Notification([&](TAccountRecord& r) {
      r.SetNotifyFilterMode(c.mode);
      r.SetNotifyFilterFile(c.file);
      r.SetNotifySend(c.polarity);
      // The forward address keeps its blanks, and john gets one copy in every case, whether a
      // notice went out or not.
      r.SetNotifyForward(" john@example.com ");
    });
    TSMTPConnection r = Record("<pager@example.com>", SpecialMessage(c.subject));
    EXPECT_TRUE(DeliverLocal(r, account, "pager@example.com", 0));
    EXPECT_EQ(Notices().size(), c.notices);
    EXPECT_EQ(Files("mail/example.com/john/").size(), 1u);
  }
}

TEST_F(NotificationAccounts, InstantMessagesAndNoticesToTheAccountItself) {
  // john's IM folder, with last.dat, is written first; the notification then writes its entry to
  // pending.dat there.
  installation_.Write("mail/example.com/john/~im/last.dat", "0\r\n");
  const TAccountRecord im = Notification([](TAccountRecord& r) {
    // Notifying a local address by instant message writes to john's IM files instead of his
    // mailbox, so john gets no mail file.
    r.SetNotifyTo("<john@example.com>");
    r.SetNotifyIM(true);
  });
  TSMTPConnection r = Record("<pager@example.com>");
  DeliverLocal(r, im, "pager@example.com", 0);
  const std::string pending = installation_.Read("mail/example.com/john/~im/pending.dat");
  // The entry names the sender's domain as from and john as to.
  EXPECT_NE(pending.find("from=\"remote.example\" to=\"john@example.com\""), std::string::npos) << pending;
  EXPECT_NE(pending.find("<subject>hello there</subject><body>body line"), std::string::npos) << pending;
  EXPECT_TRUE(Files("mail/example.com/john/").empty());
  EXPECT_TRUE(TempLeftovers().empty());

  // A notification that notifies itself ends at the nesting limit.
  const TAccountRecord loop = Notification([](TAccountRecord& r) { r.SetNotifyTo("pager@example.com"); });
  TSMTPConnection again = Record("<pager@example.com>");
  // Delivery still reports success when the nesting limit ends the loop, and no working files
  // remain.
  EXPECT_TRUE(DeliverLocal(again, loop, "pager@example.com", 0));
  EXPECT_TRUE(TempLeftovers().empty());
}

}  // namespace
