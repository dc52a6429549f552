// The list server: commands from a message's body or Subject against the
// list "news@example.com", the member files and "filter.dat" they edit, the
// pending subscriptions of its ".cfl" file, and the reports it answers with.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ListFixture.h"
#include "contentfilter/FilterRules.h"
#include "delivery/Delivery.h"
#include "delivery/ListServer.h"
#include "delivery/ListServerConfirmations.h"
#include "delivery/ListServerReports.h"
#include "foundation/FileUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/AccountStore.h"
#include "support/LogCapture.h"
#include "support/RecordLayoutCheck.h"
#include "support/ReportingChild.h"

namespace {

struct TListServerReport {
  std::vector<std::string> To;  // envelope recipients, bare
  std::string Subject;
  std::string Body;             // as a reader sees it (dots unstuffed)
};

// Only the header block before the first blank line is searched. The name matches at the very
// start or right after a CRLF, and the value runs to the next CRLF. For example, in "Subject:
// x\r\nTo: y" the name "To: " starts at 12, so the value starts at 16 and is "y". A missing header
// gives "".
std::string ListServerHeaderOf(const std::string& message, const std::string& name) {
  const std::string head = message.substr(0, message.find("\r\n\r\n"));
  const std::size_t at = head.find("\r\n" + name);
  const std::size_t start = head.rfind(name, 0) == 0 ? name.size() : at == std::string::npos ? std::string::npos
                                                                                              : at + 2 + name.size();
  if (start == std::string::npos) return "";
  return head.substr(start, head.find("\r\n", start) - start);
}

// Runs work(0) and work(1) in two processes at once; true when both
// answered true.
bool InTwoProcesses(const std::function<bool(int)>& work) {
  // Each child leaves through _exit with 0 or 1, so it runs none of the parent's atexit handlers.
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] < 0) return false;
    if (children[c] == 0) ::_exit(work(c) ? 0 : 1);
  }
  bool ok = true;
  for (pid_t child : children) {
    int status = 0;
    // ok is placed last in the && so that waitpid runs for both children even after the first has
    // failed.
    ok = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// The log's lines, the SMTP log's summaries included.
class ListServerLogCapture : public testsupport::LogCapture {
 public:
  // Every log level is raised to detail plus summary, so the capture also holds the SMTP log's
  // summaries.
  ListServerLogCapture() {
    TLogConfig config = *ServerLog().Config();
    config.Levels.fill(kLogDetail | kLogSummary);
    SetLogConfig(config);
  }
};

std::string ListServerBodyOf(const std::string& smtpData) {
  const std::string plain = PlainMessageText(smtpData);
  // The body is the text after the first blank line of the unstuffed message, or "" when there is
  // none.
  const std::size_t blank = plain.find("\r\n\r\n");
  return blank == std::string::npos ? "" : plain.substr(blank + 4);
}

class ListServer : public listtest::ListFixture {
 protected:
  void SetUp() override {
    // The list is saved with a full name before the server, so LISTS and the reports can show
    // "News and more".
    ListFixture::SetUp();
    List([](TAccountRecord& r) { r.SetFullName("News and more"); });
    Server();
  }
  // The list server "lists@example.com" as the console stores it: a
  // mailing-list record with the list-server flag, open to everybody.
  void Server(const std::function<void(TAccountRecord&)>& fill = {}) {
    // Each call saves a fresh record for alias "lists" with these defaults. Save reuses the stored
    // number, so the record is replaced, and a later Server call undoes an earlier fill.
    TAccountRecord r = accounttest::MakeAccount(TAccountType::MailingList, "lists");
    r.SetListServerMarker(1);
    r.SetFullName("List server");
    r.SetOwner("owner@remote.example");
    r.SetAllowJoin(true);
    r.SetAllowLeave(true);
    r.SetAllowLists(true);
    r.SetAllowWhich(true);
    r.SetAllowReview(true);
    if (fill) fill(r);
    Save(r);
  }
  // Delivers a request to the list server.
  void Send(const std::string& body, const std::string& from = "Poster <poster@remote.example>",
            const std::string& subject = "commands", const std::string& extraHeaders = "") {
    ASSERT_TRUE(Deliver(body, from, subject, "request.tmp", extraHeaders));
  }
  // The same from a request file of that name (two processes each take
  // their own).
  bool Deliver(const std::string& body, const std::string& from, const std::string& subject,
               const std::string& fileName, const std::string& extraHeaders = "") {
    TSMTPConnection r;
    // The envelope sender is the bare address taken from the From text, put in angle brackets.
    r.Sender = "<" + ExtractAddress(from, true) + ">";
    const std::string text = "From: " + from + "\r\nTo: lists@example.com\r\nSubject: " + subject + "\r\n" +
                             extraHeaders + "\r\n" + body + ".\r\n";
    // Each request has its own temp file name. Concurrent deliveries from two processes therefore
    // never write the same file.
    r.MessageFile = installation_.Write("temp/" + fileName, text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, "lists@example.com");
    return DeliverMessage(r, true);
  }
  // Reports that went out, queued ones first; each is taken away.
  std::vector<TListServerReport> Reports() {
    std::vector<TListServerReport> reports;
    // Each file is removed once it is read, so the next call returns only newer reports.
    const auto take = [&](const std::string& file, bool queued) {
      std::string text = testsupport::TempDir::read(file);
      std::filesystem::remove(file);
      TListServerReport report;
      if (queued) {
        const std::size_t received = text.find("Received:");
        // A queued file holds envelope lines before its "Received:" header, and the message text
        // starts there.
        const std::string envelope = text.substr(0, received);
        for (std::size_t at = 0; (at = envelope.find("To: <", at)) != std::string::npos; ++at)
          report.To.push_back(envelope.substr(at + 5, envelope.find('>', at) - at - 5));
        text = text.substr(received);
      } else {
        report.To.push_back(file.substr(file.find("/mail/example.com/") + 18, std::string::npos));
        report.To.back() = report.To.back().substr(0, report.To.back().find('/')) + "@example.com";
      }
      report.Subject = ListServerHeaderOf(text, "Subject: ");
      report.Body = ListServerBodyOf(text);
      reports.push_back(report);
    };
    std::vector<std::string> files = testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) take(f, true);
    for (const char* user : {"john", "mary"})
      for (const std::string& f : testsupport::FilesEndingIn(installation_.Native(std::string("mail/example.com/") + user + "/"), ".tmp"))
        take(f, false);
    return reports;
  }
  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const TListServerReport& r : Reports()) subjects.push_back(r.Subject);
    return subjects;
  }
  std::string MemberText() const { return testsupport::TempDir::read(installation_.Native("config/news.txt")); }
  std::string FilterOf(const std::string& user) const {
    return testsupport::TempDir::read(installation_.Native("mail/example.com/" + user + "/filter.dat"));
  }
  static std::string Report(const std::string& text) { return "List server report: " + text; }
};

const std::string kListServerJoined = "has been successfully subscribed to the mailing list: news@example.com";

// Each row starts from its own member file and takes exactly one report. A stranger asking for
// rights 3 gets 1, because the post bit is dropped. The owner's JOIN-DIGEST with 1 writes 5,
// adding the digest bit. A second address is bracketed, and both it and the requester receive the
// report.
TEST_F(ListServer, JoinWritesTheMemberLineTheCommandAsks) {
  struct Case {
    const char* name;
    std::string members;
    std::string body;
    std::string from;
    std::string membersAfter;
    std::string subject;
    std::vector<std::string> to;
  };
  const std::string poster = "Poster <poster@remote.example>";
  const std::vector<Case> cases = {
      {"the requester as written", "", "JOIN news\r\n", poster, "Poster <poster@remote.example>\r\n",
       "User Poster <poster@remote.example> " + kListServerJoined, {"poster@remote.example"}},
      {"already a member, any letter case", "POSTER@remote.example\r\n", "subscribe news@example.com\r\n", poster,
       "POSTER@remote.example\r\n",
       "User Poster <poster@remote.example> is already subscribed to the mailing list: news@example.com",
       {"poster@remote.example"}},
      {"a second address is bracketed and answered too", "", "JOIN news, friend@remote.example\r\n", poster,
       "<friend@remote.example>\r\n", "User <friend@remote.example> " + kListServerJoined,
       {"poster@remote.example", "friend@remote.example"}},
      {"digest and flags from the owner", "", "JOIN-DIGEST news, , , 1\r\n", "owner@remote.example",
       "owner@remote.example;5\r\n", "User owner@remote.example " + kListServerJoined, {"owner@remote.example"}},
      {"a stranger cannot give himself the post right", "", "JOIN news, , , 3, name=Mr%20X\r\n", poster,
       "Poster <poster@remote.example>;1;name=Mr%20X\r\n", "User Poster <poster@remote.example> " + kListServerJoined,
       {"poster@remote.example"}},
      {"fields without rights", "", "JOIN news, a@remote.example, A, , k=v\r\n", poster,
       "A <a@remote.example>;;k=v\r\n", "User A <a@remote.example> " + kListServerJoined,
       {"poster@remote.example", "a@remote.example"}},
      {"a file without its last line break keeps its last member", "x@remote.example",
       "JOIN news\r\n", poster, "x@remote.example\r\nPoster <poster@remote.example>\r\n",
       "User Poster <poster@remote.example> " + kListServerJoined, {"poster@remote.example"}},
      {"an unknown list", "", "JOIN nosuch\r\n", poster, "", "No such mailing list: nosuch",
       {"poster@remote.example"}},
      {"the list server itself is no list", "", "JOIN lists\r\n", poster, "", "No such mailing list: lists",
       {"poster@remote.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Members(c.members);
    Send(c.body, c.from);
    EXPECT_EQ(MemberText(), c.membersAfter);
    const std::vector<TListServerReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Subject, Report(c.subject));
    EXPECT_EQ(reports[0].To, c.to);
  }
}

TEST_F(ListServer, LeaveAndModeCommandsRewriteOnlyTheMembersLine) {
  // Only the affected member's rights field changes; other lines, and the fields after the rights,
  // keep their bytes.
  Members("a@remote.example;5;n=1\r\nPoster <poster@remote.example>\r\nb@remote.example;2\r\n");
  // A member with no rights field follows the list default of 0, meaning receive and post, so
  // DIGEST writes 1+2+4 = 7.
  Send("DIGEST news\r\n");
  EXPECT_EQ(MemberText(), "a@remote.example;5;n=1\r\nPoster <poster@remote.example>;7\r\nb@remote.example;2\r\n");
  // NORMAL clears the digest bit of a's 5, leaving 1, and keeps the field after it.
  Send("NORMAL news, a@remote.example\r\n");
  EXPECT_EQ(MemberText(), "a@remote.example;1;n=1\r\nPoster <poster@remote.example>;7\r\nb@remote.example;2\r\n");
  Send("LEAVE news\r\n");
  EXPECT_EQ(MemberText(), "a@remote.example;1;n=1\r\nb@remote.example;2\r\n");
  EXPECT_EQ(Subjects(),
            (std::vector<std::string>{
                Report("User Poster <poster@remote.example> has been successfully changed in the the mailing list: "
                       "news@example.com"),
                Report("User a@remote.example has been successfully changed in the the mailing list: news@example.com"),
                Report("User Poster <poster@remote.example> has been successfully unsubscribed from the mailing "
                       "list: news@example.com")}));
  Send("LEAVE news\r\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report(
                            "User Poster <poster@remote.example> was not found in the mailing list: news@example.com")}));
}

// A member file whose lock cannot be had, or that cannot be read, says
// nothing about who is in it: the command answers the command error and the
// member stays. Only a member file that is not there has nobody to find.
TEST_F(ListServer, AMemberChangeThatCannotLockOrReadTheFileAnswersTheError) {
  // Each blocker is made after the member file is written and undone after the command is
  // answered.
  const std::string members = "Poster <poster@remote.example>\r\n";
  const std::string file = installation_.Native("config/news.txt");
  const std::string lock = file + ".lck";
  installation_.Write("config/elsewhere.txt", "");
  struct TBlocker {
    const char* name;
    std::function<void()> make, undo;
  };
  const TBlocker blockers[] = {
      {"the lock file is a link", [&] { std::filesystem::create_symlink(installation_.Native("config/elsewhere.txt"), lock); },
       [&] { std::filesystem::remove(lock); }},
      {"the lock file is a folder", [&] { std::filesystem::create_directory(lock); },
       [&] { std::filesystem::remove(lock); }},
      {"the member file is a folder", [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       [&] {
         std::filesystem::remove(file);
         std::filesystem::remove(lock);
       }},
  };
  for (const char* command : {"LEAVE", "DIGEST"})
    for (const TBlocker& blocker : blockers) {
      SCOPED_TRACE(std::string(command) + ", " + blocker.name);
      Members(members);
      blocker.make();
      Send(std::string(command) + " news\r\n");
      EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("List server command error: news@example.com")}));
      blocker.undo();
      // After the folder blocker there is no regular file, so the content check runs only for the
      // two lock blockers.
      if (std::filesystem::is_regular_file(file)) {
        EXPECT_EQ(MemberText(), members);
      }
    }
  // No member file at all: nobody is found, and no file is made.
  std::filesystem::remove(file);
  for (const char* command : {"LEAVE", "DIGEST"}) {
    SCOPED_TRACE(command);
    Send(std::string(command) + " news\r\n");
    EXPECT_EQ(Subjects(), (std::vector<std::string>{Report(
                              "User Poster <poster@remote.example> was not found in the mailing list: news@example.com")}));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(ListServer, RightsChangesKeepTheMeaningOfADefaultMember) {
  struct Case {
    const char* line;
    const char* command;
    int listDefault;
    const char* expected;
  };
  // A line without a rights field takes the list default as its starting value, and a default of 0
  // stands for 1+2 = 3. For "a@x" and VACATION, that gives 3 with bit 1 cleared = 2. For DIGEST
  // with default 1, it gives 1+4 = 5. NORMAL and NOVACATION on a default member write an explicit
  // 0.
  const Case cases[] = {
      {"a@x;5", "NORMAL", 0, "a@x;1"},
      {"a@x", "NORMAL", 0, "a@x;0"},
      // A default member asking for the digest keeps receiving it.
      {"a@x", "DIGEST", 0, "a@x;7"},
      {"a@x;", "DIGEST", 1, "a@x;5"},
      // Vacation stops delivery also for a member following the default.
      {"a@x", "VACATION", 0, "a@x;2"},
      {"a@x;2", "NOVACATION", 0, "a@x;3"},
      {"a@x", "NOVACATION", 0, "a@x;0"},
      {"Name <a@x>;1;p=1;more", "DIGEST", 0, "Name <a@x>;5;p=1;more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.command);
    EXPECT_EQ(ChangeMemberRights(c.line, c.command, c.listDefault), c.expected);
  }
}

TEST_F(ListServer, BodyCommandsStopAtTheFirstEmptyOrDotLine) {
  // The empty line ends the commands, so LISTS after it is never run and only the HELP report
  // comes back.
  Send("HELP\r\n\r\nLISTS\r\n");
  std::vector<TListServerReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Subject, Report("HELP"));
  const std::vector<std::string>& help = ListServerHelpText();
  // The report body opens with the first help line, a blank line, and then the JOIN entry.
  EXPECT_EQ(help.size(), 76u);
  EXPECT_EQ(help.front(), "List server commands:");
  EXPECT_EQ(reports[0].Body.find("List server commands:\r\n\r\nJOIN or SUBSCRIBE"), 0u) << reports[0].Body;

  // ".." is the line "." in the message file.
  Send("WHICH\r\n..\r\nHELP\r\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("Poster <poster@remote.example>")}));
}

TEST_F(ListServer, PasswordsAreAskedFirstAndNeverQuoted) {
  Server([](TAccountRecord& r) {
    r.SetModerated(true);
    r.SetModeratedPassword("s3cret");
  });
  Members("a@remote.example\r\n");
  struct Case {
    const char* body;
    std::string subject;
  };
  // A wrong or missing password fails before anything else. An unknown command still gets its name
  // quoted, and a password alone leaves an empty argument behind.
  const Case cases[] = {
      {"LISTS\r\n", "Incorrect password"},
      {"LISTS wrong\r\n", "Incorrect password"},
      {"LISTS s3cret\r\n", "LISTS"},
      // The password alone leaves no list name behind to quote.
      {"RECIPIENTS s3cret\r\n", "No such mailing list: "},
      {"RECIPIENTS s3cret news\r\n", "news@example.com"},
      {"JOIN s3cret nosuch\r\n", "No such mailing list: nosuch"},
      {"FOO s3cret\r\n", "Unknown list server command: FOO"},
      {"BL s3cret\r\n", "List server command error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Send(c.body, "owner@remote.example");
    const std::vector<TListServerReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Subject, Report(c.subject));
    // The password never shows in a body, even when the command around it failed.
    EXPECT_EQ(reports[0].Body.find("s3cret"), std::string::npos) << reports[0].Body;
  }
}

TEST_F(ListServer, TheOwnersFromAloneGivesNoOwnerRightsWhereThereIsAPassword) {
  Server([](TAccountRecord& r) {
    r.SetModeratedPassword("s3cret");
    r.SetAllowJoin(false);
    r.SetListFlags(2);
  });
  Members("");
  // With a password set, the owner's From address alone gains no owner rights, and the JOIN is
  // refused.
  Send("JOIN news\r\n", "owner@remote.example");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{
                            Report("You do not have the sufficient rights to perform the command: JOIN")}));
  // With the password first, the owner can join a list that is closed to joining and can edit
  // john's black list.
  Send("JOIN s3cret news\r\nBL s3cret spam@remote.example, john@example.com\r\n", "owner@remote.example");
  EXPECT_EQ(MemberText(), "owner@remote.example\r\n");
  EXPECT_EQ(FilterOf("john"), "0:spam@remote.example\r\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("User owner@remote.example " + kListServerJoined),
                                                   Report("spam@remote.example, john@example.com")}));

  // Without a password the owner's From is the owner, as before.
  Server([](TAccountRecord& r) { r.SetAllowJoin(false); });
  Send("JOIN news, b@remote.example\r\n", "owner@remote.example");
  EXPECT_EQ(MemberText(), "owner@remote.example\r\n<b@remote.example>\r\n");
  Send("JOIN news, c@remote.example\r\n");
  EXPECT_EQ(MemberText(), "owner@remote.example\r\n<b@remote.example>\r\n");
}

TEST_F(ListServer, AForgedFromNamingTheListServerGetsNoAnswer) {
  // Reports from john's address: one the server sent itself would be run
  // as commands and answered to john.
  Server([](TAccountRecord& r) {
    r.SetHeaderValueMode(1);
    r.SetHeaderValue("Reports <john@example.com>");
  });
  Members("");
  // A From naming the list server, in any letter case and with or without a display name, runs
  // nothing and gets no report at all.
  for (const char* from : {"lists@example.com", "List server <LISTS@example.com>"}) {
    SCOPED_TRACE(from);
    Send("HELP\r\nJOIN news\r\n", from);
    EXPECT_TRUE(Reports().empty());
  }
  EXPECT_TRUE(TempLeftovers().size() <= 1u) << "only the request itself may be left";
}

TEST_F(ListServer, BlackAndWhiteListsTakeOneValidAddressOnly) {
  installation_.Write("mail/example.com/john/filter.dat", "# mine\r\n0:keep@remote.example");
  Send("BL spam@remote.example\r\n", "John <john@example.com>");
  // An existing file without a final line break gets one before the new entry; BL writes "0:".
  EXPECT_EQ(FilterOf("john"), "# mine\r\n0:keep@remote.example\r\n0:spam@remote.example\r\n");
  Send("WL SPAM@remote.example\r\n", "John <john@example.com>");
  // WL of the same address in other letters replaces the BL entry with a "1:" entry in the case
  // given.
  EXPECT_EQ(FilterOf("john"), "# mine\r\n0:keep@remote.example\r\n1:spam@remote.example\r\n");
  // The third field "remove" deletes the entry, and the report quotes the arguments as typed.
  Send("BL spam@remote.example, , remove\r\n", "John <john@example.com>");
  EXPECT_EQ(FilterOf("john"), "# mine\r\n0:keep@remote.example\r\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("spam@remote.example"), Report("SPAM@remote.example"),
                                                   Report("spam@remote.example, , remove")}));

  // Refused: a line break in the address, a second rule, another user's
  // list without owner rights, no address, an address that is no account.
  const char* refused[] = {"BL x@y 1:*", "WL *", "BL spam@remote.example, mary@example.com", "BL",
                           "BL spam@remote.example, nobody@example.com"};
  for (const char* line : refused) {
    SCOPED_TRACE(line);
    Send(std::string(line) + "\r\n", "John <john@example.com>");
    // Every refused line leaves john's file exactly as it was and answers a single command error.
    EXPECT_EQ(FilterOf("john"), "# mine\r\n0:keep@remote.example\r\n");
    const std::vector<std::string> subjects = Subjects();
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_EQ(subjects[0].rfind(Report("List server command error: "), 0), 0u) << subjects[0];
  }
  EXPECT_FALSE(std::filesystem::exists(installation_.Native("mail/example.com/mary/filter.dat")));
  // A line break brought by an encoded Subject stays inside the command.
  Server([](TAccountRecord& r) { r.SetListCommandInSubject(true); });
  // In Q encoding '_' is a space and "=0D" a carriage return. The decoded CR stays inside the one
  // command, which is refused, and the report shows a space in its place.
  Send("", "John <john@example.com>", "=?utf-8?Q?BL_x@y=0D1:*?=");
  EXPECT_EQ(FilterOf("john"), "# mine\r\n0:keep@remote.example\r\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("List server command error: x@y 1:*")}));
  for (const char* address : {"x@y\r1:*", "x@y\n1:*", "x@y\x7f", "x@y 1:*", "x", "<x@y>"})
    EXPECT_FALSE(IsListableAddress(address)) << address;
  EXPECT_TRUE(IsListableAddress("x@example.com"));
  // Only plain entries of the address go; rules and comments stay.
  EXPECT_EQ(EditBlackWhiteText("0:a@b\r\n1:A@B\r\n0:!$a@b\r\n# a@b\n3:a@b.c", "a@b", true, false),
            "0:!$a@b\r\n# a@b\r\n3:a@b.c\r\n1:a@b\r\n");
}

// Two services (or a service and the console) running list server
// requests at once: every JOIN and every black list entry stays.
TEST_F(ListServer, TwoProcessesEditingOneMemberFileAndOneBlackListLoseNothing) {
  Members("");
  constexpr int kEach = 150;
  constexpr int kBlackListEvery = 5;
  // Each process sends 150 JOINs and a BL on every fifth, so 30 BLs each. That makes 300 member
  // lines and 60 black-list lines in all.
  EXPECT_TRUE(InTwoProcesses([&](int c) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(c) + "-" + std::to_string(i);
      ok = Deliver("JOIN news\r\n", "m" + n + "@remote.example", "join", "join-" + n + ".tmp") && ok;
      if (i % kBlackListEvery == 0)
        ok = Deliver("BL spam" + n + "@remote.example\r\n", "John <john@example.com>", "bl", "bl-" + n + ".tmp") && ok;
    }
    return ok;
  }));
  std::vector<std::string> members = SplitLines(MemberText());
  std::vector<std::string> blacklisted = SplitLines(FilterOf("john"));
  std::vector<std::string> wantedMembers, wantedBlack;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(c) + "-" + std::to_string(i);
      wantedMembers.push_back("m" + n + "@remote.example");
      if (i % kBlackListEvery == 0) wantedBlack.push_back("0:spam" + n + "@remote.example");
    }
  // The two processes interleave in no fixed order, so every list is sorted before it is compared.
  for (auto* v : {&members, &blacklisted, &wantedMembers, &wantedBlack}) std::sort(v->begin(), v->end());
  EXPECT_EQ(members.size(), 2u * kEach);
  EXPECT_EQ(members, wantedMembers);
  EXPECT_EQ(blacklisted, wantedBlack);
}

// A process killed while it rewrites the member file leaves the file as it
// was before or after that one change, never half of it and never none.
// The child reports every request it finished and is killed once it has
// finished one and a varied number more, somewhere in the next.
TEST_F(ListServer, KilledRewritesLeaveAWholeMemberFile) {
  std::string base;
  // There are 300 member lines, each with rights and a name field, so each rewrite is sizeable.
  for (int i = 0; i < 300; ++i) base += "member" + std::to_string(i) + "@remote.example;1;name=Member%20" + std::to_string(i) + "\r\n";
  Members(base);
  int finished = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    int request = 0;
    testsupport::ReportingChild child([&] {
      // The counter lives in the child, so its requests alternate LEAVE, JOIN, LEAVE. k is
      // therefore out of, or in, the file after each finished request.
      Deliver(request++ % 2 == 0 ? "LEAVE news\r\n" : "JOIN news\r\n", "k@remote.example", "c", "k.tmp");
      return true;
    });
    ASSERT_TRUE(child.Started());
    // steps cycles through 1, 2, 3, so over 12 rounds finished reaches 4 × 6 = 24.
    const int steps = 1 + round % 3;
    ASSERT_TRUE(child.WaitForSteps(steps)) << "the child did not finish its requests";
    child.Kill();
    finished += steps;
    const std::string text = MemberText();
    // After a kill the file must equal the base, or the base plus k's line, never a cut or empty
    // file.
    EXPECT_TRUE(text == base || text == base + "k@remote.example\r\n") << text.size();
  }
  // Every finished request sent its report.
  EXPECT_GE(static_cast<int>(Reports().size()), finished);
}

TEST_F(ListServer, FilesTheListServerCreatesAreTheOwnersAlone) {
  // The JOIN makes config/news.txt and the BL makes john's filter.dat, since neither exists before
  // the request.
  Send("JOIN news\r\nBL spam@remote.example\r\n", "John <john@example.com>");
  const auto mode = [](const std::string& file) {
    return static_cast<unsigned>(std::filesystem::status(file).permissions() & std::filesystem::perms::all);
  };
  EXPECT_EQ(mode(installation_.Native("config/news.txt")), 0600u);
  EXPECT_EQ(mode(installation_.Native("mail/example.com/john/filter.dat")), 0600u);
  EXPECT_EQ(MemberText(), "John <john@example.com>\r\n");
  EXPECT_EQ(FilterOf("john"), "0:spam@remote.example\r\n");
}

// Whatever BL or WL is given, the line it leaves in "filter.dat" decides
// nothing about mail from a sender it does not name.
TEST_F(ListServer, BlackAndWhiteListEntriesNeverBecomeRulesOnOtherSenders) {
  const std::string file = installation_.Native("mail/example.com/john/filter.dat");
  const std::string message = installation_.Write(
      "temp/unrelated.tmp", "From: friend@unrelated.test\r\nTo: john@example.com\r\nSubject: hi\r\n\r\nhello\r\n.\r\n");
  // The verdict holds everything ApplyRuleFile decides for one message. The defaulted == compares
  // every field.
  struct TVerdict {
    std::uint8_t result, deleteFlag;
    bool spam, checked;
    TRecipientStatus status;
    bool operator==(const TVerdict&) const = default;
  };
  // Each verdict applies john's filter.dat to a message from an unrelated sender.
  const auto verdict = [&] {
    TSMTPConnection r;
    r.Sender = "<friend@unrelated.test>";
    r.MessageFile = message;
    SetRecipientList(r, "john@example.com");
    std::uint8_t deleteFlag = 0;
    const std::uint8_t result = ApplyRuleFile(r, file, deleteFlag, "", 0);
    return TVerdict{result, deleteFlag, r.IsSpam, r.SpamChecked, GetRecipientStatus(r, 0)};
  };
  // The baseline is taken before any filter.dat exists, so clean is the verdict of no rules at
  // all.
  const TVerdict clean = verdict();
  // Characters a local part may hold that the rule reader takes for a
  // prefix, a comment, a group or options, in several places.
  const char* const refused[] = {"S!=x@y.example", "s=x@y.example", "x{y@z.example", "x}y@z.example",
                                 "~x@y.example",   "$x@y.example",  "%x@y.example",  "&x@y.example",
                                 "^x@y.example",   "a!b@c.example", "x#y@z.example", "B~x@y.example",
                                 "*=x@y.example",  "R!x@y.example", "x'y@z.example", "x/y@z.example",
                                 "x@y=z.example",  "x@y_z.example", "1(c)@x.example"};
  // The accepted arguments include a '*' wildcard and a '?', written as single plain entries.
  const char* const accepted[] = {"spam@remote.example", "a.b+c-d_e@x-y.example", "*@spam.example",
                                  "sp?m@remote.example"};
  for (const char* command : {"BL", "WL"}) {
    for (const char* argument : refused) {
      SCOPED_TRACE(std::string(command) + " " + argument);
      // Each argument starts without a file, so a refused command must leave none behind.
      std::filesystem::remove(file);
      Send(std::string(command) + " " + argument + "\r\n", "John <john@example.com>");
      const std::vector<std::string> subjects = Subjects();
      ASSERT_EQ(subjects.size(), 1u);
      EXPECT_EQ(subjects[0].rfind(Report("List server command error: "), 0), 0u) << subjects[0];
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_TRUE(verdict() == clean);
    }
    for (const char* argument : accepted) {
      SCOPED_TRACE(std::string(command) + " " + argument);
      std::filesystem::remove(file);
      Send(std::string(command) + " " + argument + "\r\n", "John <john@example.com>");
      EXPECT_EQ(Subjects(), (std::vector<std::string>{Report(argument)}));
      // An accepted argument leaves exactly one "0:" or "1:" entry, and mail from the unrelated
      // sender is judged as without it.
      EXPECT_EQ(FilterOf("john"), std::string(command == std::string("BL") ? "0:" : "1:") + argument + "\r\n");
      EXPECT_TRUE(verdict() == clean);
    }
  }
}

// The password in every wrong place, letter case, separator and
// punctuation: the reports, their queue files and the log never hold it.
TEST_F(ListServer, ThePasswordIsQuotedByNoReportWhereverItStands) {
  Members("a@remote.example\r\n");
  const std::string password = "Zq9Secret";
  // The variants place the password before, inside and after commands. They use tabs, a vertical
  // tab, commas, brackets, quotes and other letter cases.
  const std::vector<std::string> variants = {
      "RECIPIENTS\tZq9Secret news", "RECIPIENTS \t Zq9Secret\tnews", "Zq9Secret JOIN news", "zq9secret LISTS",
      "ZQ9SECRET", "JOIN ZQ9SECRET news", "JOIN zq9secret, news", "JOIN Zq9Secret, news", "JOIN news Zq9Secret",
      "JOIN news, Zq9Secret", "JOIN news, a@remote.example, Zq9Secret", "JOIN news,Zq9Secret",
      "LEAVE news, <Zq9Secret>", "WHICH Zq9Secret@", "RECIPIENTS (Zq9Secret)", "BL spam@remote.example,Zq9Secret",
      "BL Zq9Secret!", "FOO Zq9Secret.", "HELP\tZq9Secret", "LISTS\vZq9Secret", "JOIN\t\tZq9Secret\tnosuch",
      "RECIPIENTS Zq9Secret; news", "JOIN \"Zq9Secret\" news", "WL x@y.example, Zq9Secret, remove"};
  // Both modes are checked, because an open server takes no password yet may still meet one in a
  // request.
  for (const bool moderated : {true, false}) {
    Server([&](TAccountRecord& r) {
      r.SetModerated(moderated);
      r.SetModeratedPassword(password);
      r.SetListCommandInSubject(false);
    });
    ListServerLogCapture log;
    for (const std::string& variant : variants) {
      SCOPED_TRACE(std::string(moderated ? "moderated: " : "open: ") + variant);
      Send(variant + "\r\n", "owner@remote.example");
      // The queue files as stored, and the reports as read.
      for (const std::string& f : testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp"))
        EXPECT_EQ(LowerCase(testsupport::TempDir::read(f)).find("zq9secret"), std::string::npos)
            << testsupport::TempDir::read(f);
      const std::vector<TListServerReport> reports = Reports();
      EXPECT_FALSE(reports.empty());
      for (const TListServerReport& report : reports)
        EXPECT_EQ(LowerCase(report.Subject + report.Body).find("zq9secret"), std::string::npos) << report.Subject;
    }
    // The password said the right way still works.
    Send("RECIPIENTS\tZq9Secret\tnews\r\n", "owner@remote.example");
    EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("news@example.com")}));
    // The log capture spans every variant and the right use, so no log line may hold the password
    // either.
    for (const std::string& line : log.Lines()) EXPECT_EQ(LowerCase(line).find("zq9secret"), std::string::npos) << line;
  }
  // Typed text loses the words and items that hold the password, whole:
  // no piece of a typed address is left to read as another address.
  const std::pair<std::string, std::string> typed[] = {
      {"a <pw> pw, x,pw PW! apw pwa (pw) pw@x", "a   x,  apw pwa  "},
      {"news,pw;a@x", "news,;a@x"},
      {"spam@pw.example, a@x", " a@x"},
      {"a.pw;b pwd p-w", ";b pwd p-w"},
  };
  for (const auto& [text, redacted] : typed) EXPECT_EQ(RedactListServerPassword(text, "pw"), redacted) << text;
  EXPECT_EQ(RedactListServerPassword("news,p;w x", "p;w"), " x") << "a password with a separator takes its word";
  // An empty password leaves the text unchanged.
  EXPECT_EQ(RedactListServerPassword("unchanged", ""), "unchanged");

  // A password that is also a piece of what the server forms itself (the
  // requester's domain, the list's name, the list server's domain) neither
  // cuts those texts nor stops their reports; what the request typed is
  // still redacted, and an address it typed that holds the password gets
  // no report.
  struct TOverlap {
    const char* password;
    bool moderated;
    std::string body;
    std::string subject;
    std::vector<std::string> to;
    std::string members;  // the member file afterwards
    std::string bodyHolds;
  };
  const std::string before = "a@remote.example\r\n";
  const std::string poster = "Poster <poster@remote.example>";
  const TOverlap overlaps[] = {
      {"remote", false, "JOIN news", Report("User " + poster + " " + kListServerJoined), {"poster@remote.example"},
       before + poster + "\r\n", ""},
      {"remote", true, "JOIN remote news", Report("User " + poster + " " + kListServerJoined),
       {"poster@remote.example"}, before + poster + "\r\n", ""},
      {"remote", false, "JOIN news, friend@remote.example", Report("User  " + kListServerJoined),
       {"poster@remote.example"}, before + "<friend@remote.example>\r\n", ""},
      {"remote", false, "LEAVE news, remote",
       Report("User  was not found in the mailing list: news@example.com"), {"poster@remote.example"}, before, ""},
      {"example", false, "LISTS example", Report("LISTS"), {"poster@remote.example"}, before,
       "News and more <news@example.com>"},
      {"example", false, "JOIN news", Report("User " + poster + " " + kListServerJoined), {"poster@remote.example"},
       before + poster + "\r\n", ""},
      {"example", false, "WHICH", Report(poster), {"poster@remote.example"}, before, ""},
      {"news", false, "JOIN news@example.com", Report("User " + poster + " " + kListServerJoined),
       {"poster@remote.example"}, before + poster + "\r\n", ""},
      {"news", true, "JOIN news news", Report("User " + poster + " " + kListServerJoined), {"poster@remote.example"},
       before + poster + "\r\n", ""},
      {"news", false, "RECIPIENTS news@example.com", Report("news@example.com"), {"poster@remote.example"}, before,
       "All members of the mailing list: news@example.com\r\n\r\na@remote.example\r\n"},
      {"news", false, "JOIN nosuch news", Report("No such mailing list: nosuch "), {"poster@remote.example"}, before,
       ""},
  };
  for (const TOverlap& c : overlaps) {
    SCOPED_TRACE(std::string(c.password) + (c.moderated ? ", moderated: " : ": ") + c.body);
    // Server starts from the defaults each time, so a row's password and mode never carry into the
    // next row.
    Server([&](TAccountRecord& r) {
      r.SetModerated(c.moderated);
      r.SetModeratedPassword(c.password);
    });
    Members(before);
    Send(c.body + "\r\n");
    EXPECT_EQ(MemberText(), c.members);
    const std::vector<TListServerReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Subject, c.subject);
    EXPECT_EQ(reports[0].To, c.to);
    EXPECT_NE(reports[0].Body.find(c.bodyHolds), std::string::npos) << reports[0].Body;
  }
}

// A forged request of many lines makes a bounded number of messages.
TEST_F(ListServer, OneRequestRunsAtMostFiftyLinesAndSendsEachReportOnce) {
  Members("");
  std::string body;
  // Only 50 of the 400 HELP lines run, and identical reports are sent once, so one HELP report
  // comes back.
  for (int i = 0; i < 400; ++i) body += "HELP\r\n";
  ListServerLogCapture log;
  Send(body, "Victim <victim@remote.example>");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("HELP")}));

  body.clear();
  for (int i = 0; i < 60; ++i) body += "JOIN news, v" + std::to_string(i) + "@remote.example\r\n";
  Send(body);
  // Of 60 JOINs, 50 run and each answers. The log counts the 10 lines that were not run.
  EXPECT_EQ(SplitLines(MemberText()).size(), 50u);
  EXPECT_EQ(Reports().size(), 50u);
  EXPECT_TRUE(log.Contains("10 command lines after the first 50 from poster@remote.example were not run"));
}

TEST_F(ListServer, AJoinThatWaitsForItsConfirmationIsNotAskedAgain) {
  Server([](TAccountRecord& r) { r.SetConfirmation(1); });
  Members("");
  const std::string cfl = installation_.Native("config/lists.cfl");
  std::string body;
  // The victim is named five times but asked once, so 1 + 5 = 6 requests go out. Each stores one
  // 528-byte record in lists.cfl.
  for (int i = 0; i < 5; ++i) body += "JOIN news, victim@remote.example\r\nJOIN news, other" + std::to_string(i) + "@remote.example\r\n";
  Send(body);
  // One request for the victim, one for each other address.
  EXPECT_EQ(Reports().size(), 6u);
  EXPECT_EQ(FileSizeOf(cfl), 6 * 528);
  for (int repeat = 0; repeat < 3; ++repeat) {
    // A pending request for the same address and list, in any letter case and from any sender,
    // neither reports nor adds a record.
    Send("JOIN news, VICTIM@remote.example\r\n", "Somebody <somebody@remote.example>");
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(FileSizeOf(cfl), 6 * 528);
  }
  // Another list is another request.
  TAccountRecord team = accounttest::MakeAccount(TAccountType::MailingList, "team");
  team.SetMembersSource("team.txt;");
  Save(team);
  Send("JOIN team, victim@remote.example\r\n");
  // The pending check covers the list too, so the same address for "team" is a new request.
  EXPECT_EQ(Reports().size(), 1u);
}

// Two servers never answer each other: a report is marked as an automatic
// answer, and a message marked so, or carrying a report's subject, runs no
// command. Confirmations, replies to a report, still work.
TEST_F(ListServer, AutomaticMessagesRunNoCommand) {
  Members("");
  Send("HELP\r\n");
  const std::vector<std::string> queued = testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
  ASSERT_EQ(queued.size(), 1u);
  // Every report carries this header, which is the one the cases below refuse to act on.
  EXPECT_NE(testsupport::TempDir::read(queued[0]).find("\r\nAuto-Submitted: auto-replied\r\n"), std::string::npos);
  Reports();

  ListServerLogCapture log;
  struct TCase {
    const char* name;
    std::string subject, headers;
    bool runs;
  };
  // A header value matches in any case and with parameters; so does a report's subject, even with
  // leading blanks. "Auto-Submitted: no" and a "Re:" reply still run.
  const TCase cases[] = {
      {"auto-replied", "commands", "Auto-Submitted: auto-replied\r\n", false},
      {"auto-generated with a parameter", "commands", "auto-submitted: Auto-Generated; owner=x\r\n", false},
      {"a report's subject", "List server report: HELP", "", false},
      {"a report's subject in other letters", "  LIST SERVER REPORT: x", "", false},
      {"a catalog's answer", "Catalog server response", "", false},
      {"said to be from a person", "commands", "Auto-Submitted: no\r\n", true},
      {"a reply to a report", "Re: List server report: HELP", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Send("JOIN news\r\n", "Poster <poster@remote.example>", c.subject, c.headers);
    EXPECT_EQ(MemberText().empty(), !c.runs);
    EXPECT_EQ(Reports().size(), c.runs ? 1u : 0u);
    Members("");
  }
  EXPECT_TRUE(log.Contains("the commands of an automatic message from poster@remote.example were not run"));

  // A confirmation reply marked automatic still confirms.
  Server([](TAccountRecord& r) { r.SetConfirmation(2); });
  Send("JOIN news\r\n");
  const std::vector<TListServerReport> asked = Reports();
  ASSERT_EQ(asked.size(), 1u);
  // A reply naming the pending token confirms even when it is marked automatic.
  Send("", "owner@remote.example", "Re: " + asked[0].Subject, "Auto-Submitted: auto-replied\r\n");
  EXPECT_EQ(MemberText(), "Poster <poster@remote.example>\r\n");
}

TEST_F(ListServer, OwnerConfirmedSubscriptionsGoToTheOwnerAndConfirmOnce) {
  Server([](TAccountRecord& r) { r.SetConfirmation(2); });
  Members("");
  Send("JOIN news\r\n");
  std::vector<TListServerReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].To, (std::vector<std::string>{"owner@remote.example"}));
  const std::string subject = reports[0].Subject;
  // The token stands between brackets in the subject. It is the request's file name, a '-', and 16
  // more characters.
  const std::size_t open = subject.find('[');
  ASSERT_NE(open, std::string::npos) << subject;
  const std::string token = subject.substr(open + 1, subject.find(']') - open - 1);
  EXPECT_EQ(token.rfind("request.tmp-", 0), 0u) << token;
  EXPECT_EQ(token.size(), std::string("request.tmp-").size() + 16);
  EXPECT_NE(reports[0].Body.find("Please, reply to this message"), std::string::npos);
  EXPECT_EQ(MemberText(), "");

  // Only the owner is asked, so the owner's "Re:" reply confirms. The member line is the one the
  // request asked for.
  Send("", "owner@remote.example", "Re: " + subject);
  EXPECT_EQ(MemberText(), "Poster <poster@remote.example>\r\n");
  reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].To, (std::vector<std::string>{"poster@remote.example"}));
  // The subject names the member by bare address, not by the display name of the line.
  EXPECT_EQ(reports[0].Subject, Report("User poster@remote.example " + kListServerJoined));

  // The record is used: a second reply adds nothing.
  Send("", "owner@remote.example", "Re: " + subject);
  EXPECT_EQ(MemberText(), "Poster <poster@remote.example>\r\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ListServer, AUserConfirmedRequestGoesToTheSubscriberAlone) {
  Server([](TAccountRecord& r) { r.SetConfirmation(1); });
  Members("");
  Send("JOIN news, friend@remote.example\r\n");
  std::vector<TListServerReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].To, (std::vector<std::string>{"friend@remote.example"}));
  const std::string subject = reports[0].Subject;
  // The requester cannot confirm for the friend, the friend can.
  Send("", "Poster <poster@remote.example>", "Re: " + subject);
  EXPECT_EQ(MemberText(), "");
  Reports();
  Send("", "Friend <FRIEND@remote.example>", "Re: " + subject);
  EXPECT_EQ(MemberText(), "<friend@remote.example>\r\n");
}

TEST_F(ListServer, SuppressedReportsAreNotSentButAnswersAre) {
  Server([](TAccountRecord& r) { r.SetSuppressResponses(true); });
  Members("");
  Send("JOIN news\r\nHELP\r\nFOO\r\n");
  EXPECT_EQ(MemberText(), "Poster <poster@remote.example>\r\n");
  // Only the answer to HELP is sent; the JOIN still takes effect while its report is kept back.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{Report("HELP")}));
  EXPECT_LE(TempLeftovers().size(), 1u);
}

// The reports as a mail reader takes them apart: subject, sender and the
// body lines (python's email package, from the message john received).
class ListServerReports : public ListServer {
 protected:
  struct TParsedReport {
    std::string Subject;
    std::string From;
    std::vector<std::string> Body;
  };
  // The test reads john's one mailbox file, unstuffed, and parses it with Python's email package.
  // The script fails on any defect or on a type other than text/plain. It prints tagged SUBJECT,
  // FROM and BODY lines, and those are collected here.
  TParsedReport Parse() {
    const std::vector<std::string> box =
        testsupport::FilesEndingIn(installation_.Native("mail/example.com/john/"), ".tmp");
    EXPECT_EQ(box.size(), 1u);
    TParsedReport parsed;
    if (box.size() != 1) return parsed;
    testsupport::TempDir dir;
    const std::string message = dir.write("report.eml", PlainMessageText(testsupport::TempDir::read(box[0])));
    std::filesystem::remove(box[0]);
    const std::string script = dir.write("parse.py", R"PY(
import email, sys
from email import policy
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
assert not msg.defects, msg.defects
assert msg.get_content_type() == 'text/plain'
print('SUBJECT:' + msg['Subject'])
print('FROM:' + msg['From'])
for line in msg.get_content().splitlines():
    print('BODY:' + line)
)PY");
    int exitCode = -1;
    std::string output;
    EXPECT_TRUE(RunAndCapture("python3 " + script + " " + message, exitCode, kShowHidden, output, 60000));
    EXPECT_EQ(exitCode, 0) << output;
    std::size_t at = 0;
    while (at < output.size()) {
      std::size_t lf = output.find('\n', at);
      if (lf == std::string::npos) lf = output.size();
      std::string line = output.substr(at, lf - at);
      at = lf + 1;
      // A trailing '\r' is dropped so the output compares the same whatever line ends python
      // printed.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("SUBJECT:", 0) == 0) parsed.Subject = line.substr(8);
      if (line.rfind("FROM:", 0) == 0) parsed.From = line.substr(5);
      if (line.rfind("BODY:", 0) == 0) parsed.Body.push_back(line.substr(5));
    }
    return parsed;
  }
  static constexpr const char* kJohn = "John <john@example.com>";
};

TEST_F(ListServerReports, ListsNameEveryMailingListOfTheDomainButListServers) {
  TAccountRecord team = accounttest::MakeAccount(TAccountType::MailingList, "team");
  team.SetFullName("Team;internal");
  Save(team);
  TAccountRecord second = accounttest::MakeAccount(TAccountType::MailingList, "helpdesk");
  second.SetListServerMarker(1);
  Save(second);
  Send("LISTS\r\n", kJohn);
  const TParsedReport report = Parse();
  EXPECT_EQ(report.Subject, "List server report: LISTS");
  EXPECT_EQ(report.From, "List server <lists@example.com>");
  // Each list is shown as full name and address, with the full name cut at its ';'. The list
  // servers "lists" and "helpdesk" are left out.
  EXPECT_EQ(report.Body, (std::vector<std::string>{
                             "All public mailing lists served by this list server: List server <lists@example.com>",
                             "", "News and more <news@example.com>", "Team <team@example.com>"}));

  // With a list file its lines are the answer, a "." line among them.
  Server([](TAccountRecord& r) { r.SetListFile("public.txt"); });
  installation_.Write("config/public.txt", "news@example.com\r\n.\r\nteam@example.com\r\n");
  Send("LISTS\r\n", kJohn);
  const std::vector<TListServerReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // With a list file, its lines are the answer as written; the dot line stays a dot line once
  // unstuffed.
  EXPECT_EQ(reports[0].Body, "All public mailing lists served by this list server: List server <lists@example.com>"
                             "\r\n\r\nnews@example.com\r\n.\r\nteam@example.com");
}

TEST_F(ListServerReports, MembersReportsCountTheReceivingMembers) {
  Members("a@remote.example\r\nb@remote.example;2\r\n.dot@remote.example;1\r\nName <c@remote.example>;7\r\n");
  Send("RECIPIENTS news\r\n", kJohn);
  TParsedReport report = Parse();
  EXPECT_EQ(report.Subject, "List server report: news@example.com");
  // b has rights 2 (post only) and does not receive, so it is neither listed nor counted. Display
  // names are dropped, the dot-led address stays, and the total is 3.
  EXPECT_EQ(report.Body,
            (std::vector<std::string>{"All members of the mailing list: news@example.com", "", "a@remote.example",
                                      ".dot@remote.example", "c@remote.example", "", "Members total: 3"}));

  // A list of every user of the server has no total.
  TAccountRecord all = accounttest::MakeAccount(TAccountType::MailingList, "all");
  all.SetMembersFrom(2);
  Save(all);
  TAccountRecord remote = accounttest::MakeAccount(TAccountType::User, "zoe", "zoe", "pw");
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("other.org", remote, number, ""));
  Send("REVIEW all\r\n", kJohn);
  report = Parse();
  // MembersFrom 2 lists every user of every domain, other.org included, with no total line.
  EXPECT_EQ(report.Body, (std::vector<std::string>{"All members of the mailing list: all@example.com", "",
                                                   "john@example.com", "mary@example.com", "zoe@other.org"}));
  // Nor can it be joined: it has no member file.
  Send("JOIN all\r\n", kJohn);
  EXPECT_EQ(Parse().Subject, "List server report: List server command error: all@example.com");
  // A list without a member source cannot be joined. The JOIN answers the command error and
  // creates no file.
  EXPECT_FALSE(std::filesystem::exists(installation_.Native("config/all")));
}

TEST_F(ListServerReports, JoinAndLeaveTextsComeFromTheListsFilesAndReachTheOwner) {
  List([](TAccountRecord& r) {
    r.SetFullName("News and more");
    r.SetSubscriptionFiles("join.txt;leave.txt");
    r.SetNotifyMembership(1);
  });
  installation_.Write("config/join.txt", ".signed by the list\r\nWelcome\r\n");
  Members("");
  Send("JOIN news\r\n", kJohn);
  const TParsedReport report = Parse();
  // The join file's lines follow the success line after a blank line, and its leading dot line is
  // kept.
  EXPECT_EQ(report.Body, (std::vector<std::string>{"User John <john@example.com> " + kListServerJoined, "",
                                                   ".signed by the list", "Welcome"}));
  std::vector<TListServerReport> owner = Reports();
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_EQ(owner[0].To, (std::vector<std::string>{"owner@remote.example"}));

  // Leaving is not announced to the owner (bit 2 clear); the leave file is
  // missing, so the report is the text alone.
  Send("LEAVE news\r\n", kJohn);
  EXPECT_EQ(Parse().Body, (std::vector<std::string>{
                              "User John <john@example.com> has been successfully unsubscribed from the mailing "
                              "list: news@example.com"}));
  EXPECT_TRUE(Reports().empty());
}

TEST(ListServerConfirmations, RecordLayout) {
  // A record is 528 bytes. The member line and token take 128 bytes each, the list address 256 and
  // the request time 8 at 512, followed by 8 bytes with no field.
  ExpectLayout(kPendingConfirmationFields, {{"MemberLine", 0, 128},
                                            {"Token", 128, 128},
                                            {"ListAddress", 256, 256},
                                            {"RequestTime", 512, 8},
                                            {"", 520, 8}});
  TPendingConfirmation r;
  r.SetMemberLine(std::string(200, 'm'));
  r.SetRequestTime(46000.5);
  // Storing 200 characters keeps 127, and byte 0 holds that length before the text.
  EXPECT_EQ(r.MemberLine().size(), 127u);
  EXPECT_EQ(r.Bytes()[0], 127);
  EXPECT_EQ(r.RequestTime(), 46000.5);
}

class ListServerFile : public ::testing::Test {
 protected:
  void SetUp() override { installation_.WithTempFolder(); }
  std::string File() const { return installation_.Native("config/lists.cfl"); }
  // Records counts the 528-byte slots in the file.
  std::int64_t Records() const { return FileSizeOf(File()) / 528; }
  accounttest::TAccountInstallation installation_;
};

TEST_F(ListServerFile, RecordsExpireAfter23Hours59AndTheirSlotsAreReused) {
  const double start = 46000.25;
  // Times are in days, so one minute is 1/1440.
  const double minute = 1.0 / (24 * 60);
  ASSERT_EQ(AddPendingConfirmation(File(), "a@x.test", "news@example.com", "token-aaaaaaaa", start), TPendingAdd::Added);
  ASSERT_EQ(AddPendingConfirmation(File(), "b@x.test", "news@example.com", "token-bbbbbbbb", start), TPendingAdd::Added);
  EXPECT_EQ(Records(), 2);
  // Still valid at 23:59, gone a moment later.
  EXPECT_FALSE(CheckPendingConfirmation(File(), "b@x.test", "re token-bbbbbbbb", true, start + 24 * 60 * minute - minute + 1e-7));
  EXPECT_TRUE(CheckPendingConfirmation(File(), "b@x.test", "re token-bbbbbbbb", true, start + 23 * 60 * minute + 59 * minute - 1e-7));
  // The used record (time 0) and the expired one both take new requests,
  // the first slot first.
  ASSERT_EQ(AddPendingConfirmation(File(), "c@x.test", "news@example.com", "token-cccccccc", start + 2), TPendingAdd::Added);
  ASSERT_EQ(AddPendingConfirmation(File(), "d@x.test", "news@example.com", "token-dddddddd", start + 2), TPendingAdd::Added);
  ASSERT_EQ(AddPendingConfirmation(File(), "e@x.test", "news@example.com", "token-eeeeeeee", start + 2), TPendingAdd::Added);
  EXPECT_EQ(Records(), 3);
  // The requester matches in any letter case, and the member line and list address come back.
  const auto found = CheckPendingConfirmation(File(), "C@X.TEST", "token-cccccccc", true, start + 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->MemberLine, "c@x.test");
  EXPECT_EQ(found->ListAddress, "news@example.com");
  EXPECT_FALSE(CheckPendingConfirmation(File(), "c@x.test", "token-cccccccc", true, start + 2)) << "used once";
  EXPECT_FALSE(CheckPendingConfirmation(File(), "x@x.test", "token-dddddddd", true, start + 2)) << "not his";
  // With false, the token alone confirms and the requester is not compared.
  EXPECT_TRUE(CheckPendingConfirmation(File(), "x@x.test", "token-dddddddd", false, start + 2));
}

TEST_F(ListServerFile, DamagedFilesConfirmNothing) {
  // The contents are empty, a part record, one zero record, and two records of 0xFF plus 7 bytes.
  // None of them confirms anything, yet each still takes a new record that can be confirmed.
  for (const std::string& bytes : {std::string(), std::string(100, 'x'), std::string(528, '\0'),
                                   std::string(528 * 2 + 7, '\xFF')}) {
    SCOPED_TRACE(bytes.size());
    installation_.Write("config/lists.cfl", bytes);
    EXPECT_FALSE(CheckPendingConfirmation(File(), "a@x.test", std::string(300, '\xFF') + "token", false, 46000));
    ASSERT_EQ(AddPendingConfirmation(File(), "a@x.test", "l@x.test", "token-12345678", 46000), TPendingAdd::Added);
    EXPECT_TRUE(CheckPendingConfirmation(File(), "a@x.test", "token-12345678", true, 46000));
  }
  // When the folder is missing, the file cannot be made and the add answers Failed.
  EXPECT_EQ(AddPendingConfirmation(installation_.Native("missing/folder/x.cfl"), "a", "b", "c", 1), TPendingAdd::Failed);
}

TEST_F(ListServerFile, TwoProcessesAddingAtOnceLoseNoRequest) {
  constexpr int kEach = 40;
  // Each process adds 40 records with its own address and token, so 80 must remain, each
  // confirmable.
  EXPECT_TRUE(InTwoProcesses([&](int c) {
    bool ok = true;
    for (int i = 0; i < kEach; ++i)
      ok = AddPendingConfirmation(File(), "m" + std::to_string(c * 1000 + i) + "@x.test", "l@x.test",
                                  "token-" + std::to_string(10000 + c * 1000 + i), 46000) == TPendingAdd::Added &&
           ok;
    return ok;
  }));
  EXPECT_EQ(Records(), 2 * kEach);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(CheckPendingConfirmation(File(), "m" + std::to_string(c * 1000 + i) + "@x.test",
                                           "token-" + std::to_string(10000 + c * 1000 + i), true, 46000))
          << c << " " << i;
}

}  // namespace
