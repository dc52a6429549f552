// The message queue's record, its wire form, and the listing and actions on
// fixture queue folders, locally and through a control service.
#include "pages/monitor/MessageQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QueueInstallation.h"
#include "foundation/FileUnit.h"
#include "message/QueueFileName.h"
#include "pages/monitor/QueueView.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlProcess.h"
#include "support/FakeControlSession.h"
#include "support/FileTransferResponder.h"

namespace {

namespace fs = std::filesystem;
using monitortest::QueueInstallation;

// The scripted server and the connecting client must share the same channel key.
constexpr char kKey[] = "a channel key only the queue tests use";

// A fixed local time makes the DOS-packed stamp in a bounce rename predictable. tm_isdst -1 lets
// mktime settle daylight saving itself.
std::time_t TestNow() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 14;
  tm.tm_hour = 13;
  tm.tm_min = 7;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::vector<std::string> Names(const TMessageQueue& entries) {
  std::vector<std::string> names;
  // Each entry is rendered as "kind:name", for example "0:abc.tmp".
  for (const TMessageQueueItem& e : entries) names.push_back(std::to_string(e.FolderKind()) + ":" + e.FileName());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// An action request needs only a name, a folder kind and a mark, and every other field stays at
// its default.
TMessageQueueItem Entry(const std::string& name, int kind, TQueueAction mark) {
  TMessageQueueItem item;
  item.SetFileName(name);
  item.SetFolderKind(static_cast<std::uint8_t>(kind));
  item.SetActionMark(mark);
  return item;
}

// Four 256-byte text fields come first, then Time (8 bytes at 1024), Size (4 at 1032) and three
// single bytes. The layout ends at byte 1039.
TEST(MessageQueueRecord, FieldsLieWhereTheWireFormatPutsThem) {
  struct Row {
    const char* name;
    std::uint32_t offset, size;
  } rows[] = {{"FileName", 0, 256}, {"From", 256, 256}, {"To", 512, 256}, {"Subject", 768, 256},
              {"Time", 1024, 8},    {"Size", 1032, 4},  {"ActionMark", 1036, 1}, {"FolderKind", 1037, 1},
              {"Sending", 1038, 1}};
  ASSERT_EQ(std::size(MessageQueueItemLayout::kFields), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(MessageQueueItemLayout::kFields[i].name, rows[i].name);
    EXPECT_EQ(MessageQueueItemLayout::kFields[i].offset, rows[i].offset);
    EXPECT_EQ(MessageQueueItemLayout::kFields[i].size, rows[i].size);
  }
  TMessageQueueItem item;
  // The longer name is set first so the shorter one must clear the bytes it no longer covers.
  item.SetFileName("a longer name.tmp");
  item.SetFileName("abc.tmp");
  item.SetSize(1234);
  item.SetFolderKind(qkRetry);
  const auto& b = item.Bytes();
  // The name is length-prefixed: byte 0 holds 7 for "abc.tmp", and the characters start at byte 1.
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 7), "abc.tmp");
  EXPECT_EQ(b[8], 0) << "the rest of a shortened name is cleared";
  // Size is little-endian: 1234 is the low byte at 1032 plus the high byte at 1033 shifted by 8.
  EXPECT_EQ(b[1032] | b[1033] << 8, 1234);
  EXPECT_EQ(b[1037], qkRetry);
}

TEST(MessageQueueRecord, ARepliedListTakesWholeRecordsOnly) {
  TMessageQueue entries = {Entry("a.tmp", 0, qaNone), Entry("b.tmp", 2, qaDelete)};
  const std::string wire = PackMessageQueue(entries);
  ASSERT_EQ(wire.size(), 2 * kMessageQueueItemSize);
  EXPECT_EQ(Names(UnpackMessageQueue(wire)), (std::vector<std::string>{"0:a.tmp", "2:b.tmp"}));
  // 2,100 bytes hold two whole records and part of a third, and the part is dropped. 1,038 bytes
  // are one short of a single record, so they yield nothing.
  EXPECT_EQ(UnpackMessageQueue(wire.substr(0, 2100)).size(), 2u) << "2,100 bytes";
  EXPECT_EQ(UnpackMessageQueue(wire.substr(0, 1038)).size(), 0u);
  EXPECT_TRUE(UnpackMessageQueue("").empty());
}

TEST(MessageQueueRequests, TextsAreReadStrictly) {
  const auto good = ParseQueueListRequest("2000,4,john@example.com");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->Maximum, 2000);
  EXPECT_EQ(good->Kind, 4);
  EXPECT_EQ(good->Address, "john@example.com");
  // These are refused: missing fields, a non-number, kind 9, a negative or above-2000 maximum, a
  // space before a number, and a value past the int range.
  for (const char* bad : {"", "2000", "2000,4", "x,4,a", "2000,9,a", "-1,3,a", "2001,3,a", "2000, 3,a", "9999999999,3,a"})
    EXPECT_FALSE(ParseQueueListRequest(bad)) << bad;
  // After the kind, the rest of the folder request is kept whole even with commas. Kind 6 is
  // refused where kind 5 is accepted.
  EXPECT_EQ(ParseQueueFolderRequest("5,a,b")->second, "a,b");
  EXPECT_FALSE(ParseQueueFolderRequest("6,a"));
  // The list path is a leading byte, a dot, then the list request text with the 2000 maximum.
  EXPECT_EQ(QueueListPath(3, "j@x"), std::string("\x10") + ".2000,3,j@x");
}

class LocalQueue : public ::testing::Test {
 protected:
  TMessageQueue List(int kind, const std::string& address = "", int maximum = kQueueListLimit) {
    // A stale entry is put in first, so the test shows a listing replaces the list rather than
    // adding to it.
    TMessageQueue entries = {Entry("stale", 0, qaNone)};
    EXPECT_TRUE(HandleMessageQueue(maximum, entries, true, address, kind));
    return entries;
  }
  void Act(std::vector<TMessageQueueItem> request, const std::string& address = "") {
    TQueueRun run;
    run.Now = TestNow();
    TMessageQueue entries(request.begin(), request.end());
    // With the listing flag false, the entries are applied as actions, and the call returns false.
    // The run carries the fixed clock.
    EXPECT_FALSE(HandleMessageQueue(0, entries, false, address, qkAllServer, run));
  }
  QueueInstallation install;
};

TEST_F(LocalQueue, KindsListTheirFolders) {
  struct Case {
    const char* what;
    int kind;
    std::string address;
    std::vector<std::string> names;
  } cases[] = {
      {"all server queues", qkAllServer, "", {"0:abc.tmp", "0:def-123_4.tmp", "0:ghi.tm$", "1:in1.tmp", "2:old-99_2.tmp"}},
      {"outgoing", qkOutgoing, "", {"0:abc.tmp", "0:def-123_4.tmp", "0:ghi.tm$"}},
      {"spam folder: .tmp and .imap only", qkSpam, "john@example.com", {"5:a.tmp", "5:b.imap"}},
      {"POP3 mailbox", qkMailbox, "john@example.com", {"4:m1.tmp"}},
      {"IMAP mailbox: its inbox folder", qkMailbox, "imap@example.com", {"4:w1.imap"}},
      {"an address nobody has", qkMailbox, "nobody@example.com", {}},
      {"no address", qkSpam, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sorted(Names(List(c.kind, c.address))), c.names);
  }
  // Kind 3 lists outgoing, retry, then incoming.
  const TMessageQueue all = List(qkAllServer);
  ASSERT_EQ(all.size(), 5u);
  // All server queues come in folder order: outgoing first, then retry (kind 2), then incoming
  // (kind 1) last.
  EXPECT_EQ(all[3].FolderKind(), qkRetry);
  EXPECT_EQ(all[4].FolderKind(), qkIncoming);
}

TEST_F(LocalQueue, EntriesCarryHeadersSizeTimeAndState) {
  std::map<std::string, TMessageQueueItem> byName;
  for (const TMessageQueueItem& e : List(qkAllServer)) byName[e.FileName()] = e;
  const TMessageQueueItem& abc = byName.at("abc.tmp");
  EXPECT_EQ(abc.From(), "Ann <ann@example.org>");
  EXPECT_EQ(abc.To(), "<admin@example.com>");
  // The encoded-word subject comes back as UTF-8 text.
  EXPECT_EQ(abc.Subject(), "Caf\xC3\xA9") << "encoded words are decoded";
  EXPECT_EQ(abc.Size(), static_cast<std::int32_t>(fs::file_size(install.Native("mail/forward/abc.tmp"))));
  EXPECT_GT(abc.Time(), 40000.0);
  EXPECT_EQ(abc.Sending(), 0);
  // The "tm$" file is the one reported as being sent.
  EXPECT_EQ(byName.at("ghi.tm$").Sending(), 1);
  const TMessageQueueItem& incoming = byName.at("in1.tmp");
  // Incoming files are listed with size and name but without reading their headers.
  EXPECT_EQ(incoming.From(), "") << "messages being received are not read";
  EXPECT_EQ(incoming.Subject(), "");
}

TEST_F(LocalQueue, AListingStopsAtItsMaximumAcrossFolders) {
  // The maximum counts across folders, so 3 stops inside the outgoing folder, and 0 returns an
  // empty list.
  EXPECT_EQ(List(qkAllServer, "", 4).size(), 4u);
  EXPECT_EQ(List(qkAllServer, "", 3).size(), 3u);
  EXPECT_TRUE(List(qkAllServer, "", 0).empty());
  // Folders and links are not messages.
  fs::create_directories(install.Native("mail/forward/sub"));
  fs::create_symlink(install.Native("outside.tmp"), install.Native("mail/forward/link.tmp"));
  EXPECT_EQ(List(qkOutgoing).size(), 3u);
}

TEST_F(LocalQueue, ActionsRenameOrDeleteInTheirFolder) {
  // A bounce renames abc.tmp to "abc-" plus the packed stamp plus "_129". Send now drops the
  // "-123_4" suffix, giving def.tmp. A name without "-" is left alone. A delete removes the retry
  // file.
  const std::string stamp = std::to_string(PackedDosDateTime(TestNow()));
  Act({Entry("abc.tmp", qkOutgoing, qaBounce), Entry("def-123_4.tmp", qkOutgoing, qaSendNow),
       Entry("ghi.tm$", qkOutgoing, qaSendNow), Entry("old-99_2.tmp", qkRetry, qaDelete)});
  EXPECT_TRUE(install.Exists("mail/forward/abc-" + stamp + "_129.tmp"));
  EXPECT_FALSE(install.Exists("mail/forward/abc.tmp"));
  EXPECT_TRUE(install.Exists("mail/forward/def.tmp"));
  EXPECT_TRUE(install.Exists("mail/forward/ghi.tm$")) << "send now needs a \"-\"";
  EXPECT_FALSE(install.Exists("mail/forward/retry/old-99_2.tmp"));
}

TEST_F(LocalQueue, MailboxAndIncomingFilesCanOnlyBeDeleted) {
  // Bounce, send now and the unknown action value 7 on mailbox, spam and incoming entries must
  // leave every file as it was.
  const auto before = install.Files();
  Act({Entry("m1.tmp", qkMailbox, qaBounce), Entry("a.tmp", qkSpam, qaSendNow), Entry("in1.tmp", qkIncoming, qaBounce),
       Entry("m1.tmp", qkMailbox, static_cast<TQueueAction>(7))},
      "john@example.com");
  EXPECT_EQ(install.Files(), before);
  Act({Entry("m1.tmp", qkMailbox, qaDelete), Entry("in1.tmp", qkIncoming, qaDelete)}, "john@example.com");
  EXPECT_FALSE(install.Exists("mail/example.com/john/m1.tmp"));
  EXPECT_FALSE(install.Exists("temp/in1.tmp"));
  // An address with no account resolves to no folder, so the delete reaches nothing.
  Act({Entry("b.imap", qkSpam, qaDelete)}, "nobody@example.com");
  EXPECT_TRUE(install.Exists("mail/example.com/john/~spam/b.imap")) << "an unknown address has no folder";
}

TEST_F(LocalQueue, ARenameNeverReplacesAnExistingFile) {
  // Because the target name is taken, send now leaves the source under its old name and the
  // existing file untouched.
  install.Write("mail/forward/def.tmp", "already here");
  Act({Entry("def-123_4.tmp", qkOutgoing, qaSendNow)});
  EXPECT_EQ(install.Read("mail/forward/def.tmp"), "already here");
  EXPECT_TRUE(install.Exists("mail/forward/def-123_4.tmp"));
}

TEST_F(LocalQueue, HostileNamesTouchNothing) {
  install.Write("mail/forward/retry/keep.tmp", "retry file");
  const auto before = install.Files();
  const std::string nul("x\0y", 3);
  // The names are parent-folder steps with either separator, a subfolder path, the dot names, an
  // empty name, an embedded NUL and an absolute path. Each fails IsQueueFileName, and no action on
  // them changes any file.
  for (const std::string& name : {std::string("../outside.tmp"), std::string("..\\..\\outside.tmp"),
                                  std::string("retry/keep.tmp"), std::string(".."), std::string("."), std::string(),
                                  nul, std::string("/") + install.Native("outside.tmp")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsQueueFileName(name));
    Act({Entry(name, qkOutgoing, qaDelete), Entry(name, qkOutgoing, qaBounce), Entry(name, qkMailbox, qaDelete)},
        "john@example.com");
  }
  EXPECT_EQ(install.Files(), before);
  // An address is never a path: one that looks like a folder names no account.
  EXPECT_EQ(MessageQueueFolder(qkMailbox, "../../etc@example.com"), "");
}

TEST_F(LocalQueue, TheHeadIsTheFirstPartOfTheFile) {
  // 40,000 bytes is more than the head size, so the head is cut to kMessageHeadSize. A small file
  // comes back whole. A missing file or a folder gives "".
  install.Write("mail/forward/big.tmp", std::string(40000, 'x'));
  EXPECT_EQ(ReadFileHead(MessageQueueFolder(qkOutgoing, "") + "big.tmp").size(), kMessageHeadSize);
  EXPECT_EQ(ReadFileHead(MessageQueueFolder(qkOutgoing, "") + "abc.tmp"), install.Read("mail/forward/abc.tmp"));
  EXPECT_EQ(ReadFileHead(MessageQueueFolder(qkOutgoing, "") + "missing.tmp"), "");
  EXPECT_EQ(ReadFileHead(MessageQueueFolder(qkOutgoing, "") + "retry"), "") << "a folder";
}

// The server's side of the queue's virtual files over the fixture, with the
// test's clock; every other transfer goes to the file responder. The server
// runs in this process, so the tests keep to the server queues: an account
// lookup on the server's thread would wait for the lock the client's
// exchange holds. The mailbox kinds differ only in their folder, which the
// local tests cover.
std::string ServeTransfer(const testsupport::FileTransferResponder& files, const std::string& request) {
  // A transfer request has a 260-byte header. Its first two bytes hold the command, little-endian.
  // Byte 4 holds the path length, and the path starts at byte 5. Anything after the header is
  // passed on as the request's data.
  if (request.size() >= 260) {
    const std::int32_t command = static_cast<std::int32_t>(static_cast<std::uint8_t>(request[0]) |
                                                           static_cast<std::uint8_t>(request[1]) << 8);
    const std::string path = request.substr(5, static_cast<std::uint8_t>(request[4]));
    // A queue virtual path is '0', the virtual mark, then '.' or '2' as the selector, then the
    // selector's argument. Command 4118 sets the third argument.
    if (path.size() >= 3 && path[0] == '0' && path[1] == kVirtualFileMark && (path[2] == '.' || path[2] == '2')) {
      TQueueRun run;
      run.Now = TestNow();
      const auto content = ServeQueueVirtualFile(path[2], path.substr(3), command == 4118, request.substr(260), run);
      // The reply starts with a 4-byte status: 0 followed by the content, or 1 alone when there is
      // no content.
      std::string reply(4, '\0');
      reply[0] = content ? 0 : 1;
      return reply + (content ? *content : std::string());
    }
  }
  return files(request);
}

class RemoteQueue : public ::testing::Test {
 protected:
  // The request runs locally on a first installation whose files are recorded before it is
  // removed. The server then gets a fresh installation, so the remote run can be compared with
  // that record.
  void SetUp() override {
    local_ = std::make_unique<QueueInstallation>();
    localAfter_ = RunLocally();
    local_.reset();
    remote_ = std::make_unique<QueueInstallation>();
    auto files = std::make_shared<testsupport::FileTransferResponder>(remote_->Native(""));
    server_ = std::make_unique<remotetest::ScriptedServer>(
        kKey, [files](const std::string& request) { return ServeTransfer(*files, request); });
    ASSERT_TRUE(remotetest::ConnectClient(server_->service(), kKey));
  }
  void TearDown() override {
    remotetest::DisconnectClient();
    server_.reset();
    remote_.reset();
  }
  static TMessageQueue Request() {
    return {Entry("abc.tmp", qkOutgoing, qaBounce), Entry("def-123_4.tmp", qkOutgoing, qaSendNow),
            Entry("old-99_2.tmp", qkRetry, qaDelete), Entry("../outside.tmp", qkOutgoing, qaDelete)};
  }
  std::map<std::string, std::string> RunLocally() {
    TQueueRun run;
    run.Now = TestNow();
    TMessageQueue request = Request();
    HandleMessageQueue(0, request, false, "", qkAllServer, run);
    return local_->Files();
  }
  std::unique_ptr<QueueInstallation> local_;
  std::unique_ptr<QueueInstallation> remote_;
  std::unique_ptr<remotetest::ScriptedServer> server_;
  std::map<std::string, std::string> localAfter_;
};

TEST_F(RemoteQueue, ListingAndActionsMatchTheLocalRoutines) {
  TMessageQueue remote;
  ASSERT_TRUE(RemoteListMessageQueue(qkAllServer, "", remote));
  TMessageQueue local;
  HandleMessageQueue(kQueueListLimit, local, true, "", qkAllServer);
  EXPECT_EQ(Names(remote), Names(local));
  ASSERT_EQ(remote.size(), local.size());
  // The records must match byte for byte, not only by kind and name.
  for (std::size_t i = 0; i < remote.size(); ++i) EXPECT_EQ(remote[i].Bytes(), local[i].Bytes()) << i;

  EXPECT_TRUE(RemoteHandleMessageQueue(Request(), ""));
  // After the same request goes through the wire, the server's folders must hold exactly the files
  // the local run left.
  EXPECT_EQ(remote_->Files(), localAfter_) << "the same files, under the same names, as locally";
}

TEST_F(RemoteQueue, FolderAndHeadComeFromTheServer) {
  const std::string folder = RemoteMessageQueueFolder(qkRetry, "");
  EXPECT_EQ(folder, MessageQueueFolder(qkRetry, ""));
  EXPECT_EQ(RemoteReadFileHead(folder, "old-99_2.tmp"), remote_->Read("mail/forward/retry/old-99_2.tmp"));
  // A name with a parent step is refused on the client, so the read yields "".
  EXPECT_EQ(RemoteReadFileHead(folder, "../abc.tmp"), "") << "refused before it is sent";
  // The all-server kind spans several folders and so names none.
  EXPECT_EQ(RemoteMessageQueueFolder(qkAllServer, ""), "");
}

TEST_F(RemoteQueue, AFailedListingListsNothing) {
  // A failing status makes the listing return false and clear the stale entry.
  server_->service().SetStatus(1);
  TMessageQueue entries = {Entry("stale", 0, qaNone)};
  EXPECT_FALSE(RemoteListMessageQueue(qkAllServer, "", entries));
  EXPECT_TRUE(entries.empty());
}

}  // namespace

namespace {

// The fake control program serves the same installation from a process of
// its own, so its account lookups take their own locks: the mailbox kinds
// through the wire.
class QueueThroughControlProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::FakeControlProcess::Options options;
    // The fake control process serves this test's installation root with the shared key.
    options.root = install_.Install();
    options.channelKey = kKey;
    session_ = std::make_unique<testsupport::FakeControlSession>(options);
    ASSERT_TRUE(session_->ok());
  }
  void TearDown() override { session_.reset(); }
  QueueInstallation install_;
  std::unique_ptr<testsupport::FakeControlSession> session_;
};

TEST_F(QueueThroughControlProgram, MailboxesListAndDeleteAsLocally) {
  TMessageQueue entries;
  ASSERT_TRUE(RemoteListMessageQueue(qkSpam, "john@example.com", entries));
  EXPECT_EQ(Sorted(Names(entries)), (std::vector<std::string>{"5:a.tmp", "5:b.imap"}));
  ASSERT_TRUE(RemoteListMessageQueue(qkMailbox, "imap@example.com", entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"4:w1.imap"}));
  // An unknown address is still a successful listing, just an empty one.
  ASSERT_TRUE(RemoteListMessageQueue(qkMailbox, "nobody@example.com", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(RemoteMessageQueueFolder(qkMailbox, "imap@example.com"), MessageQueueFolder(qkMailbox, "imap@example.com"));

  // In a spam folder only deletion acts: the bounce leaves b.imap, and the parent-step name never
  // reaches m1.tmp in the mailbox.
  EXPECT_TRUE(RemoteHandleMessageQueue({Entry("a.tmp", qkSpam, qaDelete), Entry("b.imap", qkSpam, qaBounce),
                                        Entry("../m1.tmp", qkSpam, qaDelete)},
                                       "john@example.com"));
  EXPECT_FALSE(install_.Exists("mail/example.com/john/~spam/a.tmp"));
  EXPECT_TRUE(install_.Exists("mail/example.com/john/~spam/b.imap")) << "only deletion in a spam folder";
  EXPECT_TRUE(install_.Exists("mail/example.com/john/m1.tmp")) << "a hostile name reaches nothing";
}

}  // namespace
