/*
 * Tests the file transfer layer of the remote console. It covers path encoding by root code, zlib
 * packing, the byte layout of fetch and store requests, fetching to text or to a temporary file,
 * and storing from text or from a local file. It also checks the edit guard that blocks a store
 * after a failed fetch. RemoteFilesTest gives the console a local installation for its folder
 * names and gives the server a sandbox, joined only by the root code at the front of each encoded
 * path. Later tests call the responder directly to check it refuses paths leaving the sandbox,
 * then run virtual files against local services and a fake control program that answers only after
 * a login.
 */
#include "store/remote/RemoteFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceFixture.h"
#include "store/services/ServiceNotify.h"
#include "support/FakeControlProcess.h"
#include "support/FakeControlService.h"
#include "support/FileTransferResponder.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeControlService;
using testsupport::FileTransferResponder;

// Every connection in this file, to the TransferServer or to the fake control program, uses this
// key.
constexpr char kRemoteFilesTestKey[] = "a channel key only the file transfer tests use";

// Reads four bytes at offset in host byte order, or 0 when the string is too short, e.g. for a
// reply under four bytes.
uint32_t RemoteFilesDword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The status dword in host order, then any content; StatusReply(0) alone is a bare 4-byte success.
std::string StatusReply(uint32_t status, const std::string& content = {}) {
  std::string reply(4, '\0');
  std::memcpy(reply.data(), &status, 4);
  return reply + content;
}

// A seeded mt19937 gives the same bytes on every run, so a failure reproduces; each value is cut
// to a char.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Counts a folder's entries, used to show that a failed fetch leaves no temporary file behind.
size_t FilesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(NativePath(folder))) ++count;
  return count;
}

// A control service whose file transfer commands are answered by the
// responder over a sandbox, and whose other commands by handlers a test
// sets. A test may also replace the answer to 4117/4118 for a while.
class TransferServer : public remotetest::ScriptedServer {
 public:
  // The responder is held by a shared_ptr captured in the handler, so it outlives this constructor
  // for as long as the server keeps the handler.
  explicit TransferServer(const std::string& sandbox)
      : ScriptedServer(kRemoteFilesTestKey, [responder = std::make_shared<FileTransferResponder>(sandbox)](
                                     const std::string& request) { return (*responder)(request); }) {}
};

// The console's folders are a local installation; the server's are the
// sandbox, elsewhere, so only the root codes carry a path across.
class RemoteFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console's folder names are fixed first. The mail folder is set inside the test
    // installation, so mail lies inside install, as the path encoding cases expect.
    SetDefaultServerFolders();
    ServerSettings().SetMailPath(console_.Install() + "mail\\");
    ASSERT_TRUE(remotetest::ConnectClient(server_.service(), kRemoteFilesTestKey));
  }
  void TearDown() override {
    remotetest::DisconnectClient();
    // Clears the error hook so a hook set during one test does not fire in the next.
    SetCommandErrorHook(nullptr);
  }

  // Some failure cases drop the connection; connecting again only when it is gone lets each case
  // start connected.
  void Reconnect() {
    if (!IsServerConnected()) {
      ASSERT_TRUE(ConnectServer("127.0.0.1", server_.service().port(), false, 0, ""));
    }
  }

  // A file of the server's config folder, as the console names it and as it
  // lies in the sandbox.
  std::string ConsoleConfigFile(const std::string& name) const { return ConfigFolder() + name; }
  // Where a file lies in the server's sandbox, where root 1 maps to config/ and root 3 to mail/.
  std::string SandboxFile(const std::string& relative) const { return sandbox_.file(relative); }

  // Members are built in this order, so the server comes last because it takes the sandbox's path,
  // and it is destroyed first.
  testsupport::ScopedTempRoot tempRoot_;
  testsupport::TestInstallation console_;
  testsupport::TempDir sandbox_;
  TransferServer server_{sandbox_.path().string()};
};

// -- Paths -----------------------------------------------------------------

TEST_F(RemoteFilesTest, PathsEncodeByTheMostSpecificRootAndDecodeBack) {
  // Root codes as the cases use them: 1 config, 3 mail, 2 install, 0 none. Config and mail lie
  // inside install, so the most specific root wins: a config file encodes as 1, not 2.
  const std::string install = InstallFolder();
  const std::string config = ConfigFolder();
  const std::string mail = ServerSettings().MailPath();
  struct Case {
    const char* what;
    std::string path;
    std::string encoded;
    bool roundTrips;
  };
  const std::vector<Case> cases = {
      {"config folder inside the install folder", config + "example.com\\users.cfg", "1example.com\\users.cfg", true},
      {"mail folder inside the install folder", mail + "example.com\\john\\", "3example.com\\john\\", true},
      {"install folder", install + "xml\\menu.xml", "2xml\\menu.xml", true},
      {"outside every root", "D:\\elsewhere\\list.dat", "0D:\\elsewhere\\list.dat", true},
      {"virtual file", VirtualFilePath(vfSessions, "0;1"), std::string("0\x10!0;1"), true},
      {"config folder in other letters", [&] {
         // Upper-casing the config folder still encodes as 1, so root matching ignores letter
         // case. It does not round-trip, because decoding gives the folder back as stored.
         std::string upper = config;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper + "relay.dat";
       }(), "1relay.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeRemotePath(c.path), c.encoded);
    if (c.roundTrips) {
      EXPECT_EQ(DecodeRemotePath(c.encoded), c.path);
    }
  }
  // A first character that is not a known code decodes to itself; an empty string stays empty.
  EXPECT_EQ(DecodeRemotePath("9not encoded"), "9not encoded");
  EXPECT_EQ(DecodeRemotePath(""), "");

  // A config folder inside the mail folder is still named as the config
  // folder: the server finds it there whatever its mail folder.
  ASSERT_EQ(config.compare(0, install.size(), install), 0);
  // With the mail folder set to install itself, a config file still encodes as 1, while any other
  // install file now encodes as 3. So config is checked before mail, and mail before install.
  ServerSettings().SetMailPath(install);
  EXPECT_EQ(EncodeRemotePath(config + "relay.dat"), "1relay.dat");
  EXPECT_EQ(EncodeRemotePath(install + "xml\\menu.xml"), "3xml\\menu.xml");
  ServerSettings().SetMailPath(mail);

  // An empty mail folder matches nothing, not every path.
  ServerSettings().SetMailPath("");
  // With an empty mail folder, a relative path gets code 0 instead of matching the empty prefix as
  // 3.
  EXPECT_EQ(EncodeRemotePath("relative\\file"), "0relative\\file");

  const std::string longPath = config + std::string(300, 'x');
  // A config path with 300 extra characters encodes to exactly kEncodedPathLimit, so the encoded
  // result is cut.
  EXPECT_EQ(EncodeRemotePath(longPath).size(), kEncodedPathLimit);
}

TEST_F(RemoteFilesTest, SlashPathsTurnEveryBackslashAndDecodingKeepsThem) {
  // With slash paths on, every backslash after the root code becomes a slash. Decoding keeps the
  // slashes and puts back the root folder as the console names it.
  ServerSettings().SetSlashPaths(true);
  EXPECT_EQ(EncodeRemotePath(ConfigFolder() + "example.com\\users.cfg"), "1example.com/users.cfg");
  EXPECT_EQ(DecodeRemotePath("1example.com/users.cfg"), ConfigFolder() + "example.com/users.cfg");
  EXPECT_EQ(ServerSidePath("a\\b\\", true), "a/b/");
  // ServerSidePath turns backslashes only when its flag and the setting are both on; once the
  // setting is off, a true flag changes nothing.
  EXPECT_EQ(ServerSidePath("a\\b\\", false), "a\\b\\");
  ServerSettings().SetSlashPaths(false);
  EXPECT_EQ(EncodeRemotePath(ConfigFolder() + "example.com\\users.cfg"), "1example.com\\users.cfg");
  EXPECT_EQ(ServerSidePath("a\\b\\", true), "a\\b\\");
}

TEST(PackPayload, RoundTripsAndRefusesBrokenStreams) {
  // 1000 random bytes then 5000 of 'a', 6000 in all, so the data mixes hard-to-pack and easily
  // packed parts.
  const std::string original = RandomBytes(1000, 7) + std::string(5000, 'a');
  std::string text = original;
  // false packs in place; the packed text becomes the stream the failure cases start from.
  ASSERT_TRUE(PackPayload(text, false));
  EXPECT_EQ(RemoteFilesDword(text, 0) & 0xFF, 0x78u);  // a zlib stream, not raw deflate
  std::string stream = text;
  // true unpacks in place and must give back the original exactly.
  ASSERT_TRUE(PackPayload(text, true));
  EXPECT_EQ(text, original);

  // A stream cut in half fails, and the text is left as it was.
  std::string cut = stream.substr(0, stream.size() / 2);
  EXPECT_FALSE(PackPayload(cut, true));
  EXPECT_EQ(cut, stream.substr(0, stream.size() / 2));  // left as it was
  // One stray byte after a complete stream also fails.
  std::string trailing = stream + "x";
  EXPECT_FALSE(PackPayload(trailing, true));
  std::string big = stream;
  // The third argument caps the unpacked size, so 6000 bytes against a cap of 100 fail.
  EXPECT_FALSE(PackPayload(big, true, 100));
}

// -- Request layout --------------------------------------------------------

TEST_F(RemoteFilesTest, RequestsCarryTheHeaderThenTheirData) {
  // This handler answers every fetch itself, bypassing the responder, so only the request bytes
  // are under test.
  server_.On(kCmdGetFile, [](const std::string&) { return StatusReply(0, "result"); });
  ServerSettings().SetSlashPaths(true);

  std::string result;
  const std::string request = GroupWareCallRequest("GetEvents", "a", "b", "c", "d");
  // A call's data goes after the header in the same request.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfGroupWare), kFetchAsText, request, result), TFetchResult::Ok);
  EXPECT_EQ(result, "result");
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfPackage, "config\\certs\\"), kFetchToTempFile, "", result),
            TFetchResult::Ok);
  ServerSettings().SetSlashPaths(false);
  // Empty text with the third argument true is a store that deletes, sent with backslashes since
  // slash paths are off again.
  EXPECT_TRUE(PutRemoteFile(ConsoleConfigFile("relay.dat"), "", true, true));

  const std::vector<std::string> fetches = server_.RequestsOf(kCmdGetFile);
  ASSERT_EQ(fetches.size(), 2u);
  const std::string& call = fetches[0];
  // The request is the fixed header of kFileTransferHeaderSize bytes followed by the call data.
  ASSERT_EQ(call.size(), kFileTransferHeaderSize + request.size());
  // Byte 4 is the path's length, here 3, with the path from byte 5. Bytes 258 and 259 stay zero
  // for a fetch.
  EXPECT_EQ(static_cast<uint8_t>(call[4]), 3);
  EXPECT_EQ(call.substr(5, 3), std::string("0\x10="));
  EXPECT_EQ(call[258], 0);
  EXPECT_EQ(call[259], 0);
  EXPECT_EQ(call.substr(kFileTransferHeaderSize), request);
  // The "\" of a virtual file's text turn too; no data follows.
  EXPECT_EQ(fetches[1].substr(5, static_cast<uint8_t>(fetches[1][4])), std::string("0\x10-config/certs/"));
  // A virtual file with no call data sends the header alone.
  EXPECT_EQ(fetches[1].size(), kFileTransferHeaderSize);

  // Storing an empty text that deletes: the header alone, byte 258 set.
  const std::vector<std::string> stores = server_.RequestsOf(kCmdPutFile);
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].size(), kFileTransferHeaderSize);
  // Byte 258 is the delete flag, set for this store.
  EXPECT_EQ(stores[0][258], 1);
  EXPECT_EQ(stores[0].substr(5, static_cast<uint8_t>(stores[0][4])), "1relay.dat");
}

TEST(TFileTransferHeader, CutsLongPathsToItsCapacity) {
  TFileTransferHeader header;
  // 300 characters are cut to kTransferPathCapacity, and the length byte says so.
  header.SetPath(std::string(300, 'p'));
  EXPECT_EQ(header.Path().size(), kTransferPathCapacity);
  EXPECT_EQ(header.Bytes()[4], kTransferPathCapacity);
  // The flag bytes after the path field stay zero, so a cut path never spills into them.
  EXPECT_EQ(header.Bytes()[258], 0);
  EXPECT_EQ(header.Bytes()[259], 0);
}

// -- Fetch and store -------------------------------------------------------

TEST_F(RemoteFilesTest, StoredFilesComeBackByteForByte) {
  struct Case {
    const char* what;
    std::string content;
  };
  // CRLF text with a two-byte character, every byte value twice, an empty file, and one larger
  // than a reply read block, so the client must join several reads.
  const std::vector<Case> cases = {
      {"text", "first line\r\nsecond line\r\n\xC3\xA9t\xC3\xA9\r\n"},
      {"binary", [] {
         std::string all;
         for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
         return all + all;
       }()},
      {"empty", ""},
      {"larger than one read block", RandomBytes(kReplyReadBlock + 4099, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("example.com\\") + c.what + ".dat";
    // The fourth argument true sends the second argument as the file's content.
    ASSERT_TRUE(PutRemoteFile(ConsoleConfigFile(name), c.content, false, true));
    const std::string stored = SandboxFile("config/example.com/" + std::string(c.what) + ".dat");
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_TRUE(testsupport::TempDir::read(stored) == c.content);

    // Prefilled with "stale" so a fetch that appended instead of replacing would show.
    std::string text = "stale";
    EXPECT_EQ(GetRemoteFile(ConsoleConfigFile(name), kFetchAsText, "", text), TFetchResult::Ok);
    EXPECT_TRUE(text == c.content);

    std::string copy;
    EXPECT_EQ(GetRemoteFile(ConsoleConfigFile(name), kFetchToTempFile, "", copy), TFetchResult::Ok);
    // The copy lies in the console's temporary folder and only its owner may read or write it
    // (mode 0600).
    EXPECT_EQ(copy.rfind(GetConsoleTempDir(), 0), 0u) << copy;
    EXPECT_TRUE(LoadFileToString(copy) == c.content);
    struct stat info {};
    ASSERT_EQ(::stat(NativePath(copy).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::unlink(NativePath(copy).c_str());
  }
}

TEST_F(RemoteFilesTest, LocalFileIsSentWholeAndAnUnreadableOneNotAtAll) {
  // 70000 random bytes written into the console's installation as the local source.
  const std::string local = console_.Write("upload.bin", RandomBytes(70000, 3));
  // The fourth argument false makes the second argument a local file name whose bytes are sent.
  ASSERT_TRUE(PutRemoteFile(ConsoleConfigFile("upload.bin"), local, false, false));
  EXPECT_TRUE(testsupport::TempDir::read(SandboxFile("config/upload.bin")) == testsupport::TempDir::read(local));

  // A source that cannot be read would otherwise empty the server's file.
  fs::create_directories(console_.Native("a-folder"));
  // Neither a missing file nor a folder in a file's place sends a store request, and the server's
  // copy keeps its 70000 bytes.
  const size_t before = server_.RequestsOf(kCmdPutFile).size();
  EXPECT_FALSE(PutRemoteFile(ConsoleConfigFile("upload.bin"), console_.Native("missing.bin"), false, false));
  EXPECT_FALSE(PutRemoteFile(ConsoleConfigFile("upload.bin"), console_.Native("a-folder"), false, false));
  EXPECT_EQ(server_.RequestsOf(kCmdPutFile).size(), before);
  EXPECT_EQ(fs::file_size(SandboxFile("config/upload.bin")), 70000u);

  // No source name sends no bytes.
  ASSERT_TRUE(PutRemoteFile(ConsoleConfigFile("upload.bin"), "", false, false));
  EXPECT_EQ(fs::file_size(SandboxFile("config/upload.bin")), 0u);
}

TEST_F(RemoteFilesTest, FetchTellsMissingFromFailed) {
  std::string text;
  // Missing clears the text. Fetched to a temporary file, an empty file is still created and its
  // name returned.
  EXPECT_EQ(GetRemoteFile(ConsoleConfigFile("absent.dat"), kFetchAsText, "", text), TFetchResult::Missing);
  EXPECT_EQ(text, "");
  std::string copy;
  EXPECT_EQ(GetRemoteFile(ConsoleConfigFile("absent.dat"), kFetchToTempFile, "", copy), TFetchResult::Missing);
  EXPECT_TRUE(fs::exists(NativePath(copy)));
  EXPECT_EQ(fs::file_size(NativePath(copy)), 0u);
  ::unlink(NativePath(copy).c_str());

  // The file exists in the sandbox, so each Failed below comes from the reply and not from a
  // missing file.
  sandbox_.write("config/relay.dat", "kept\r\n");
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Each case makes the reply unusable in a different way: a refusal with content after it, a
  // reply too short for its status, and a connection lost mid-reply.
  const std::vector<Case> cases = {
      {"non-zero status with content after it",
       [&] { server_.On(kCmdGetFile, [](const std::string&) { return StatusReply(1, "not the file"); }); }},
      {"reply shorter than its status", [&] { server_.On(kCmdGetFile, [](const std::string&) { return "ok"; }); }},
      {"connection lost mid-reply", [&] { server_.service().SetFault(FakeControlService::Fault::CloseMidReply); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mid-reply case drops the connection, so every fetch starts by connecting again if
    // needed.
    Reconnect();
    c.arrange();
    text = "stale";
    EXPECT_EQ(GetRemoteFile(ConsoleConfigFile("relay.dat"), kFetchAsText, "", text), TFetchResult::Failed);
    // A failed fetch clears the text, so stale content never reads as the server's.
    EXPECT_EQ(text, "");

    Reconnect();
    // A failed fetch to a temporary file still returns the name it used, but removes the file, so
    // the folder's count is unchanged.
    const size_t copies = FilesIn(GetConsoleTempDir());
    EXPECT_EQ(GetRemoteFile(ConsoleConfigFile("relay.dat"), kFetchToTempFile, "", copy), TFetchResult::Failed);
    EXPECT_FALSE(copy.empty());
    EXPECT_FALSE(fs::exists(NativePath(copy)));
    EXPECT_EQ(FilesIn(GetConsoleTempDir()), copies);

    // Fault and handler are cleared so the next case reaches the responder over a working
    // connection.
    server_.service().SetFault(FakeControlService::Fault::None);
    server_.On(kCmdGetFile, nullptr);
  }

  // Without a connection at all.
  DisconnectServer();
  // Without a connection, and with an empty path, a fetch fails instead of reporting Missing.
  EXPECT_EQ(GetRemoteFile(ConsoleConfigFile("relay.dat"), kFetchAsText, "", text), TFetchResult::Failed);
  EXPECT_EQ(GetRemoteFile("", kFetchAsText, "", text), TFetchResult::Failed);
}

TEST_F(RemoteFilesTest, TemporaryCopiesGetDistinctNames) {
  sandbox_.write("config/a.dat", "a");
  std::string first, second;
  // Two fetches of the same file get two names, so a second copy never overwrites the first.
  ASSERT_EQ(GetRemoteFile(ConsoleConfigFile("a.dat"), kFetchToTempFile, "", first), TFetchResult::Ok);
  ASSERT_EQ(GetRemoteFile(ConsoleConfigFile("a.dat"), kFetchToTempFile, "", second), TFetchResult::Ok);
  EXPECT_NE(first, second);
  EXPECT_EQ(LoadFileToString(first), "a");
  EXPECT_EQ(LoadFileToString(second), "a");
}

TEST_F(RemoteFilesTest, FailedFetchKeepsTheEditFromStoring) {
  sandbox_.write("config/relay.dat", "10.0.0.1\r\n10.0.0.2\r\n");
  // The edit keeps the result of its last fetch and lets Put store only after Ok or Missing.
  TServerFileEdit edit;
  std::string text;

  server_.service().SetFault(FakeControlService::Fault::CloseMidReply);
  // The connection drops during the fetch, which fails. Connecting again afterwards does not lift
  // the block.
  EXPECT_EQ(edit.Fetch(ConsoleConfigFile("relay.dat"), text), TFetchResult::Failed);
  server_.service().SetFault(FakeControlService::Fault::None);
  ASSERT_TRUE(ConnectServer("127.0.0.1", server_.service().port(), false, 0, ""));
  EXPECT_FALSE(edit.SaveAllowed());
  // The page's view is empty; storing it would delete the server's list.
  EXPECT_FALSE(edit.Put(ConsoleConfigFile("relay.dat"), text));
  // Even non-empty text is refused, and no store request reaches the server.
  EXPECT_FALSE(edit.Put(ConsoleConfigFile("relay.dat"), "10.0.0.3\r\n"));
  EXPECT_TRUE(server_.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(SandboxFile("config/relay.dat")), "10.0.0.1\r\n10.0.0.2\r\n");

  // A good fetch lets the page store again; an empty text deletes.
  EXPECT_EQ(edit.Fetch(ConsoleConfigFile("relay.dat"), text), TFetchResult::Ok);
  EXPECT_TRUE(edit.Put(ConsoleConfigFile("relay.dat"), text + "10.0.0.3\r\n"));
  EXPECT_EQ(testsupport::TempDir::read(SandboxFile("config/relay.dat")), "10.0.0.1\r\n10.0.0.2\r\n10.0.0.3\r\n");
  EXPECT_TRUE(edit.Put(ConsoleConfigFile("relay.dat"), ""));
  EXPECT_FALSE(fs::exists(SandboxFile("config/relay.dat")));

  // A missing file is a start, not a failure.
  EXPECT_EQ(edit.Fetch(ConsoleConfigFile("relay.dat"), text), TFetchResult::Missing);
  EXPECT_TRUE(edit.Put(ConsoleConfigFile("relay.dat"), "10.0.0.9\r\n"));
  EXPECT_EQ(testsupport::TempDir::read(SandboxFile("config/relay.dat")), "10.0.0.9\r\n");

  // A failed local read counts the same.
  edit.Record(TFetchResult::Failed);
  // Once the edit records Failed, an empty Put, which would delete, is refused and the file stays.
  EXPECT_FALSE(edit.Put(ConsoleConfigFile("relay.dat"), ""));
  EXPECT_TRUE(fs::exists(SandboxFile("config/relay.dat")));
}

TEST_F(RemoteFilesTest, LocalLoadTellsMissingFromFailed) {
  std::string text;
  EXPECT_EQ(LoadLocalFile(console_.Write("list.dat", "x\r\n"), text), TFetchResult::Ok);
  EXPECT_EQ(text, "x\r\n");
  EXPECT_EQ(LoadLocalFile(console_.Write("empty.dat", ""), text), TFetchResult::Ok);
  // A missing parent folder is also Missing, not Failed.
  EXPECT_EQ(LoadLocalFile(console_.Native("absent.dat"), text), TFetchResult::Missing);
  EXPECT_EQ(LoadLocalFile(console_.Native("absent\\deeper.dat"), text), TFetchResult::Missing);
  fs::create_directories(console_.Native("folder.dat"));
  // A folder in the file's place is Failed, and the text is cleared.
  EXPECT_EQ(LoadLocalFile(console_.Native("folder.dat"), text), TFetchResult::Failed);
  EXPECT_EQ(text, "");
}

TEST_F(RemoteFilesTest, UserStatisticsExportWritesOnlyAGoodReply) {
  const std::string target = console_.Native("export.csv");
  // The start date arrives as a length-prefixed string at byte 4. "bad" gets status 3 with content
  // that must not be written.
  server_.On(kCmdExportUserStatistics, [](const std::string& request) {
    const std::string start = request.substr(5, static_cast<uint8_t>(request[4]));
    if (start == "bad") return StatusReply(3, "not an export");
    return StatusReply(0, "address;messages\r\n" + start + "\r\n");
  });
  // The content after status 0 is written to the target as it is.
  EXPECT_TRUE(GetRemoteToFile("2026-01-01", "2026-01-31", "*", true, target));
  EXPECT_EQ(testsupport::TempDir::read(target), "address;messages\r\n2026-01-01\r\n");
  const std::string request = server_.RequestsOf(kCmdExportUserStatistics).back();
  // The request is 776 bytes, with byte 772 set from the fourth argument true.
  EXPECT_EQ(request.size(), 776u);
  EXPECT_EQ(request[772], 1);

  ::unlink(target.c_str());
  // A refused reply creates no target file.
  EXPECT_FALSE(GetRemoteToFile("bad", "", "", false, target));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(RemoteFilesTest, AccountDataDeleteSendsTheFolderEncoded) {
  // Echoes the request so the server records it, and the checks read it back.
  server_.On(kCmdDeleteAccountData, [](const std::string& request) { return request; });
  EXPECT_TRUE(DeleteRemoteAccountData(ServerSettings().MailPath() + "example.com\\john\\", "john@example.com"));
  const std::string request = server_.RequestsOf(kCmdDeleteAccountData).back();
  // The folder goes as a length-prefixed string at 4, encoded with root code 3, and the account
  // address as another at 260.
  EXPECT_EQ(request.substr(5, static_cast<uint8_t>(request[4])), "3example.com\\john\\");
  EXPECT_EQ(request.substr(261, static_cast<uint8_t>(request[260])), "john@example.com");
}

TEST_F(RemoteFilesTest, PathsTooLongForTheirFieldAreNotSent) {
  // Cut to the field, these would name a shorter path: another file, or the
  // domain's whole mail folder instead of one account's.
  const std::string fits = ConsoleConfigFile(std::string(kTransferPathCapacity - 1, 'f'));
  const std::string tooLong = fits + "x";
  EXPECT_TRUE(RemotePathFits(fits, kTransferPathCapacity));
  EXPECT_FALSE(RemotePathFits(tooLong, kTransferPathCapacity));
  std::string text = "stale";
  // The fitting path reaches the responder and is Missing. The long one fails before sending,
  // whatever the fetch form, so only one fetch request is seen.
  EXPECT_EQ(GetRemoteFile(fits, kFetchAsText, "", text), TFetchResult::Missing);
  EXPECT_EQ(GetRemoteFile(tooLong, kFetchAsText, "", text), TFetchResult::Failed);
  EXPECT_EQ(GetRemoteFile(tooLong, kFetchToTempFile, "", text), TFetchResult::Failed);
  EXPECT_EQ(text, "");
  // A store with a path that does not fit sends nothing either.
  EXPECT_FALSE(PutRemoteFile(tooLong, "x", false, true));
  EXPECT_EQ(server_.RequestsOf(kCmdGetFile).size(), 1u);
  EXPECT_TRUE(server_.RequestsOf(kCmdPutFile).empty());

  server_.On(kCmdDeleteAccountData, [](const std::string& request) { return request; });
  const std::string domain = ServerSettings().MailPath() + "example.com\\";
  // An account folder of kEncodedPathLimit characters makes the encoded folder too long, so the
  // delete is refused and nothing is sent.
  EXPECT_FALSE(DeleteRemoteAccountData(domain + std::string(kEncodedPathLimit, 'j') + "\\", "j@example.com"));
  EXPECT_TRUE(server_.RequestsOf(kCmdDeleteAccountData).empty());
}

// -- The responder's sandbox -------------------------------------------------

std::string Request(int32_t command, const std::string& encoded, bool remove = false, const std::string& data = {}) {
  // Builds the header and data directly, bypassing the client's checks, so paths the client would
  // never send still reach the responder.
  TFileTransferHeader header;
  header.SetCommand(command);
  header.SetPath(encoded);
  header.SetDeleteFlag(remove);
  return header.Image() + data;
}

TEST(FileTransferResponder, PathsLeavingTheSandboxAreRefused) {
  testsupport::TempDir outside;
  const std::string secret = outside.write("secret.txt", "do not read");
  testsupport::TempDir sandbox;
  sandbox.write("config/inside.dat", "inside");
  // One folder link and one file link lead outside the sandbox, and one file link stays inside it.
  fs::create_directory_symlink(outside.path(), sandbox.file("config/away"));
  fs::create_symlink(secret, sandbox.file("config/secret-link"));
  fs::create_symlink(sandbox.file("config/inside.dat"), sandbox.file("config/inside-link"));
  const FileTransferResponder responder(sandbox.path().string());

  // Each path is refused for both fetch and store: parent components, absolute paths outside,
  // links leading out, an unknown root code and an embedded NUL.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"parent components", "1..\\..\\secret.txt"},
      {"parent components in the middle", "2config\\..\\..\\x"},
      {"absolute path outside", "0" + secret},
      {"absolute path after a folder code", "1/etc/passwd"},
      {"folder link leading out", "1away\\secret.txt"},
      {"file link leading out", "1secret-link"},
      {"unknown root code", "7inside.dat"},
      {"NUL inside", std::string("1inside.dat\0x", 13)},
  };
  for (const auto& [what, encoded] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(RemoteFilesDword(responder(Request(kCmdGetFile, encoded)), 0), FileTransferResponder::kStatusRefused);
    EXPECT_EQ(RemoteFilesDword(responder(Request(kCmdPutFile, encoded, false, "overwritten")), 0),
              FileTransferResponder::kStatusRefused);
  }
  // The outside file is unchanged after every refused store.
  EXPECT_EQ(testsupport::TempDir::read(secret), "do not read");

  // Inside, either separator and links that stay inside are served.
  EXPECT_EQ(responder(Request(kCmdGetFile, "1inside.dat")), StatusReply(0, "inside"));
  EXPECT_EQ(responder(Request(kCmdGetFile, "2config/inside.dat")), StatusReply(0, "inside"));
  EXPECT_EQ(responder(Request(kCmdGetFile, "0" + sandbox.file("config/inside.dat"))), StatusReply(0, "inside"));
  // A relative path after "0" is opened from the install folder, as the server does.
  EXPECT_EQ(responder(Request(kCmdGetFile, "0config\\inside.dat")), StatusReply(0, "inside"));
  // The same relative form with parent components that climb out is refused.
  EXPECT_EQ(RemoteFilesDword(responder(Request(kCmdGetFile, "0config\\..\\..\\secret.txt")), 0),
            FileTransferResponder::kStatusRefused);

  // A package folder leading out, or whose parent lies outside, is neither
  // packed nor unpacked into.
  for (const char* folder : {"config\\away\\", "config\\..\\..\\x\\", "."}) {
    SCOPED_TRACE(folder);
    const std::string path = "0" + VirtualFilePath(vfPackage, folder);
    EXPECT_EQ(responder(Request(kCmdGetFile, path)), StatusReply(FileTransferResponder::kStatusFailed));
    EXPECT_EQ(responder(Request(kCmdPutFile, path, false, "package")), StatusReply(FileTransferResponder::kStatusFailed));
  }
  // A link that stays inside is followed.
  EXPECT_EQ(responder(Request(kCmdGetFile, "1inside-link")), StatusReply(0, "inside"));

  // Deleting a link removes the link, never what it points at.
  EXPECT_EQ(responder(Request(kCmdPutFile, "1secret-link", true)), StatusReply(0));
  EXPECT_FALSE(fs::is_symlink(sandbox.file("config/secret-link")));
  EXPECT_EQ(testsupport::TempDir::read(secret), "do not read");
  // A delete through the folder link is refused, and the outside file still exists.
  EXPECT_EQ(RemoteFilesDword(responder(Request(kCmdPutFile, "1away\\secret.txt", true)), 0),
            FileTransferResponder::kStatusRefused);
  EXPECT_TRUE(fs::exists(secret));

  // A short or unknown request is a failure, not a crash.
  EXPECT_EQ(responder(std::string(10, '\0')), StatusReply(FileTransferResponder::kStatusFailed));
  EXPECT_EQ(responder(Request(4096, "1inside.dat")), StatusReply(FileTransferResponder::kStatusFailed));
}

TEST_F(RemoteFilesTest, ClientFetchOfAPathOutsideTheSandboxFails) {
  testsupport::TempDir outside;
  const std::string secret = outside.write("secret.txt", "do not read");
  std::string text;
  // The client encodes a path outside every root with code 0; the responder refuses it, so the
  // fetch fails and the store leaves the file.
  EXPECT_EQ(GetRemoteFile(secret, kFetchAsText, "", text), TFetchResult::Failed);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(PutRemoteFile(secret, "overwritten", false, true));
  EXPECT_EQ(testsupport::TempDir::read(secret), "do not read");
}

// -- Virtual files -----------------------------------------------------------

TEST_F(RemoteFilesTest, QueuedMessageHeadAndUnservedVirtualFiles) {
  // The message is 500 bytes longer than kQueueMessageHeadSize, and only that head must come back.
  const std::string message = RandomBytes(kQueueMessageHeadSize + 500, 5);
  sandbox_.write("mail/_outgoing/B000001.tmp", message);
  std::string head;
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfQueueMessage, "3_outgoing\\B000001.tmp"), kFetchAsText, "", head),
            TFetchResult::Ok);
  EXPECT_TRUE(head == message.substr(0, kQueueMessageHeadSize));
  // A queue path that climbs out with parent components fails.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfQueueMessage, "3..\\..\\x"), kFetchAsText, "", head),
            TFetchResult::Failed);

  std::string text;
  // The responder does not serve the traffic virtual file, so the fetch fails and the text is
  // cleared.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfTraffic, "0,0,,,0"), kFetchAsText, "", text), TFetchResult::Failed);
  EXPECT_EQ(text, "");
}

// Runs local services through ServiceFixture next to a transfer server, so virtual files can reach
// them.
class VirtualServiceFilesTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Connects with 5000 as the third argument; the base SetUp runs first and the base TearDown
    // last.
    ASSERT_TRUE(remotetest::ConnectClient(server_.service(), kRemoteFilesTestKey, 5000));
  }
  void TearDown() override {
    remotetest::DisconnectClient();
    ServiceFixture::TearDown();
  }
  testsupport::TempDir sandbox_;
  TransferServer server_{sandbox_.path().string()};
};

TEST_F(VirtualServiceFilesTest, SessionsAndGroupWareCallsReachTheLocalServices) {
  std::string text;
  // Not running yet: the server has nothing to give.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfSessions, "1;0"), kFetchAsText, "", text), TFetchResult::Failed);

  Run(kServicePOP3);
  Run(kServiceGroupWare);
  // With POP3 and GroupWare running, the sessions file returns the service's answer for the
  // argument it was given.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfSessions, "8;1"), kFetchAsText, "", text), TFetchResult::Ok);
  EXPECT_EQ(text, "sessions:8;1");
  // The call's arguments arrive in the order the caller gave them.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfGroupWare), kFetchAsText,
                          GroupWareCallRequest("GetEvents", "a", "b;", "c\n", "\xC3\xA9"), text),
            TFetchResult::Ok);
  EXPECT_EQ(text, "GetEvents|a|\xC3\xA9|c\n|b;");
  // Call data that is not a well-formed GroupWare call fails.
  EXPECT_EQ(GetRemoteFile(VirtualFilePath(vfGroupWare), kFetchAsText, "not;five", text), TFetchResult::Failed);
}

// The fake control program answers the transfer commands on the
// installation it serves, and only after a login.
TEST(FakeControlProgramFiles, StoresAndFetchesInItsInstallationAfterLogin) {
  testsupport::TestInstallation install;
  // The folders and settings are saved so the console's folder names match the installation the
  // fake program serves.
  SetDefaultServerFolders();
  ASSERT_TRUE(SaveServerSettings());
  testsupport::FakeControlProcess::Options options;
  options.root = install.Install();
  options.channelKey = kRemoteFilesTestKey;
  options.administrator = "admin";
  options.password = "pass word";
  testsupport::FakeControlProcess process(options);
  ASSERT_TRUE(process.ok());
  // The client needs the program's key and no SSL. NetworkTimeout is global, so it is set back to
  // 300000 at the end.
  SetChannelKey(kRemoteFilesTestKey);
  SetConnectSSL(false);
  NetworkTimeout = 5000;

  ASSERT_TRUE(ConnectServer("127.0.0.1", process.port(), false, 0, ""));
  std::string text;
  // Before the login, the fake program refuses transfer commands, so even a fetch of a missing
  // file is Failed.
  EXPECT_EQ(GetRemoteFile(ConfigFolder() + "relay.dat", kFetchAsText, "", text), TFetchResult::Failed);
  ASSERT_EQ(RemoteLogin("admin", "pass word"), 0u);
  // After the login the same fetch is Missing, and a store creates the file in the installation's
  // config folder.
  EXPECT_EQ(GetRemoteFile(ConfigFolder() + "relay.dat", kFetchAsText, "", text), TFetchResult::Missing);
  EXPECT_TRUE(PutRemoteFile(ConfigFolder() + "relay.dat", "10.0.0.1\r\n", false, true));
  EXPECT_EQ(install.Read("config/relay.dat"), "10.0.0.1\r\n");
  EXPECT_EQ(GetRemoteFile(ConfigFolder() + "relay.dat", kFetchAsText, "", text), TFetchResult::Ok);
  EXPECT_EQ(text, "10.0.0.1\r\n");
  // Empty text with the third argument true deletes the file from the installation.
  EXPECT_TRUE(PutRemoteFile(ConfigFolder() + "relay.dat", "", true, true));
  EXPECT_FALSE(install.Exists("config/relay.dat"));

  DisconnectServer();
  // Set back after disconnecting so later tests get the global timeout they expect.
  NetworkTimeout = 300000;
}

}  // namespace
