/*
 * Tests the remote administration command layer against a scripted server. It covers the table of
 * command numbers, record sizes and field offsets, and the login handshake that picks a password
 * proof from the version the server reports. It also covers the settings read and write, the
 * domain list fetch, and the service control and statistics commands. Each fixture test connects
 * the client to a ScriptedServer with the shared channel key in SetUp, then disconnects it and
 * clears the stored domain list in TearDown. Handlers set with server_.On build reply bytes by
 * hand, so the expected wire layout is written out apart from the code under test.
 */
#include "store/remote/RemoteCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RecordingServer.h"
#include "support/FakeControlService.h"

namespace {

using remotetest::ConnectClient;
using remotetest::DisconnectClient;
using remotetest::ScriptedServer;

using testsupport::FakeControlService;

// Both the fixture's server and every ConnectClient call in these tests use this key, so requests
// and replies decipher on both ends.
constexpr char kTestKey[] = "a channel key only the command tests use";

// Reads four bytes at offset in host byte order. A read that would run past the end yields 0
// instead of touching memory beyond the string, e.g. offset 10 on a 12-byte request returns 0.
uint32_t Dword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Writes the four bytes of value at offset in host byte order. Unlike Dword it checks no bounds,
// so it is only used on replies the handler sized itself, such as the 260-byte server information
// reply.
void PutDword(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// string[N] as the server reads it.
std::string ShortString(const std::string& bytes, size_t offset) {
  // The length byte is read as unsigned so lengths above 127 are not negative; substr stops at the
  // end of the buffer, so a length beyond it yields only the bytes present.
  const size_t length = static_cast<uint8_t>(bytes[offset]);
  return bytes.substr(offset + 1, length);
}

// Writes the length byte and then the text over the bytes after it; replacing text.size() bytes
// with text overwrites in place instead of inserting.
void PutShortString(std::string& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<char>(text.size());
  bytes.replace(offset + 1, text.size(), text);
}

// True when every byte in [from, to) is zero; used to check that padding and unused parts of a
// request were left cleared.
bool AllZero(const std::string& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (bytes[i] != 0) return false;
  return true;
}


// Fixture that gives each test a fresh ScriptedServer and a connected client, and undoes both
// afterwards.
class RemoteCommandsTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp keeps the test body from running when the client cannot connect.
  void SetUp() override { ASSERT_TRUE(ConnectClient(server_.service(), kTestKey)); }

  void TearDown() override {
    DisconnectClient();
    // FetchDomainList stores the list in state that GetDomainCount and DomainListStoredBytes read
    // after the test, so it is emptied here to keep one test's list out of the next.
    SetDomainListBytes("", 0);
  }

  // Built with the same key the client connects with; handlers set with On stay in place for the
  // whole test.
  ScriptedServer server_{kTestKey};
};

// -- The command table -------------------------------------------------------

TEST(RemoteCommandTable, SizesMatchTheProtocol) {
  // Written out apart from the table, so a slip in either shows.
  const std::map<int32_t, size_t> expected = {
      {4096, 772},  {4097, 4},    {4098, 28108}, {4099, 1180}, {4100, 1180}, {4101, 1180}, {4102, 2992},
      {4104, 2992}, {4105, 1840}, {4106, 1840},  {4107, 1840}, {4109, 364},  {4110, 2864}, {4111, 2864},
      {4112, 264},  {4113, 264},  {4115, 16},    {4116, 848},  {4117, 260},  {4118, 260},  {4119, 780},
      {4121, 776},  {4123, 12},   {4124, 260},   {4125, 516},  {4126, 8},    {4127, 904},  {4128, 520},
      {4131, 20},   {4132, 104},  {4133, 8},     {4134, 516},  {4135, 3112}, {4137, 8},    {4138, 344},
      {4139, 516},  {4140, 3368}, {4141, 3112},  {4148, 260},  {4156, 24},
  };
  // Filled from the table itself; emplace returning false shows a command number listed twice,
  // which the map would otherwise hide.
  std::map<int32_t, size_t> actual;
  for (const TRemoteCommandSpec& spec : RemoteCommandSpecs()) {
    EXPECT_TRUE(actual.emplace(spec.command, spec.size).second) << "listed twice: " << spec.command;
  }
  // Comparing whole maps fails on an extra or missing command as well as on a wrong size.
  EXPECT_EQ(actual, expected);
  // 4097 sends only the 4-byte command, but its reply can hold 28108 bytes: the 24-byte header
  // plus the 28084-byte Settings field, the same size as the 4098 write record.
  EXPECT_EQ(FindRemoteCommand(4097)->replyCapacity, 28108u);

  // Numbers in the range that are never sent.
  for (int32_t command : {4095, 4103, 4108, 4114, 4120, 4122, 4129, 4130, 4136, 4142, 4147, 4149, 4155, 4157})
    EXPECT_EQ(FindRemoteCommand(command), nullptr) << command;
}

// Each case names a field by command and name and gives where it must lie in that command's
// record; the expected values are written out here rather than taken from the table.
TEST(RemoteCommandTable, FieldOffsetsMatchTheProtocol) {
  struct Case {
    int32_t command;
    const char* field;
    size_t offset;
    size_t size;
  } cases[] = {
      {4096, "AdministratorName", 4, 128},     {4096, "PasswordProof", 260, 128},
      {4096, "PasswordForm", 388, 1},          {4097, "Settings", 24, 28084},
      {4098, "Settings", 24, 28084},           {4099, "DomainIndex", 4, 4},
      {4099, "DomainRecord", 8, 1169},         {4099, "SaveFlag", 1177, 1},
      {4100, "DomainRecord", 8, 1169},         {4102, "RecordIndex", 4, 4},
      {4102, "AccountRecord", 16, 2848},       {4102, "DomainName", 2864, 128},
      {4104, "DomainName", 2864, 128},         {4105, "RemoteAccountRecord", 12, 1828},
      {4106, "RecordCount", 8, 4},             {4109, "DomainName", 8, 96},
      {4109, "Filter", 104, 256},              {4109, "EnumerationFlag", 360, 1},
      {4110, "AccountRecord", 8, 2848},        {4110, "Position", 2856, 4},
      {4110, "NoFurtherRecord", 2860, 1},      {4112, "Bindings", 8, 256},
      {4115, "CarryOut", 4, 1},                {4115, "Service", 5, 1},
      {4115, "RunningSMTP", 6, 1},             {4115, "RunningGroupWare", 9, 1},
      {4115, "Wait", 11, 1},                   {4115, "Start", 12, 1},
      {4116, "Statistics", 4, 840},            {4119, "Extension", 264, 256},
      {4119, "FoundName", 520, 256},           {4119, "NumberUsed", 776, 4},
      {4121, "Filter", 516, 256},              {4121, "ReportFlag", 772, 1},
      {4123, "ListLength", 4, 4},              {4123, "DomainCount", 8, 4},
      {4125, "NewName", 260, 256},             {4127, "DomainName", 772, 128},
      {4127, "Duplicate", 900, 1},             {4128, "AliasFree", 516, 1},
      {4131, "Argument2", 16, 4},              {4132, "EngineInfo", 4, 100},
      {4134, "Address", 260, 256},             {4135, "Found", 4, 1},
      {4135, "Address", 5, 256},               {4135, "AccountRecord", 264, 2848},
      {4137, "Compression", 4, 1},             {4138, "StorageStatistics", 260, 84},
      {4139, "DatabaseDate", 260, 256},        {4140, "Options", 5, 256},
      {4140, "DomainName", 261, 256},          {4140, "Record", 520, 2848},
      {4141, "AccountRecord", 264, 2848},      {4148, "Version", 4, 128},
      {4148, "Challenge", 132, 128},           {4156, "Answer", 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + c.field);
    const TCommandField* field = FindCommandField(c.command, c.field);
    // ASSERT inside the loop ends the whole test at the first field the table lacks, and
    // SCOPED_TRACE names it.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->offset, c.offset);
    EXPECT_EQ(field->size, c.size);
  }
}

// For each command and each direction, counts how many fields claim each byte. A field marked Both
// belongs to request and reply alike, so it is counted in both passes. The buffer takes the larger
// of request size and reply capacity so every field offset falls inside it.
TEST(RemoteCommandTable, FieldsOfOneDirectionNeverOverlap) {
  for (const TRemoteCommandSpec& spec : RemoteCommandSpecs()) {
    for (TCommandFieldWay way : {TCommandFieldWay::Request, TCommandFieldWay::Reply}) {
      std::vector<int> owner(std::max(spec.size, spec.replyCapacity), 0);
      for (const TCommandField& field : RemoteCommandFields()) {
        if (field.command != spec.command || (field.way != way && field.way != TCommandFieldWay::Both)) continue;
        // owner[i]++ returning non-zero means an earlier field of the same direction already
        // covers byte i.
        for (size_t i = field.offset; i < field.offset + field.size; ++i)
          EXPECT_EQ(owner[i]++, 0) << spec.command << " " << field.name << " byte " << i;
      }
    }
  }
}

TEST(RemoteCommandTable, RecordsStartZeroedWithTheCommandAndCutTexts) {
  // A new record is the command's full size, holds the command number in its first four bytes
  // (read back by Status), and has every other byte zero.
  TCommandRecord record(4127);
  ASSERT_EQ(record.Bytes().size(), 904u);
  EXPECT_EQ(record.Status(), 4127u);
  for (size_t i = 4; i < 904; ++i) ASSERT_EQ(record.Bytes()[i], 0) << i;

  // DomainName is string[127]: a longer text is cut, and on a character
  // boundary; the field after it stays untouched.
  record.Set(FindMailboxDuplicateCommand::DomainName, std::string(126, 'a') + "\xC3\xA9");
  // DomainName lies at 772 with 128 bytes, a length byte plus room for 127. Here 126 'a' plus a
  // two-byte character make 128, so the text is cut. Cutting at 127 would split the character, so
  // 126 bytes remain.
  EXPECT_EQ(record.Get(FindMailboxDuplicateCommand::DomainName), std::string(126, 'a'));
  EXPECT_EQ(record.Bytes()[772], 126);
  // Byte 900 is the Duplicate field right after DomainName (772 + 128), which the long text must
  // not reach.
  EXPECT_EQ(record.Bytes()[900], 0);
  // A shorter text leaves nothing of the longer one behind.
  record.Set(FindMailboxDuplicateCommand::DomainName, "b");
  // After writing "b", byte 773 holds it and bytes 774 to 899 must be zero again, not left over
  // from the 126 'a'.
  for (size_t i = 774; i < 900; ++i) ASSERT_EQ(record.Bytes()[i], 0) << i;
}

// -- Login -------------------------------------------------------------------

TEST(LoginProof, FollowsTheServerVersion) {
  // Only the proof's form depends on the version; the same challenge and password serve every
  // case.
  const std::string challenge = "<1234.5678@server>";
  const std::string password = "s3cret";
  // A saved password is a 0xFF byte followed by a stored proof. The cases expect the text after
  // that byte to be sent as it is, without the challenge form.
  const std::string saved = std::string("\xFF") + "0123456789abcdef0123456789abcdef";
  // The cases trace the version boundaries. 8.3.8 is the first to get the digest of challenge plus
  // password. 8.3.7-99 just below it gets the digest of the password alone, as does 7.9.1, the
  // first digest version. 7.9.0 and an empty version get the password itself.
  struct Case {
    const char* name;
    std::string version;
    std::string password;
    std::string proof;
    bool challengeForm;
  } cases[] = {
      {"current server", "9.2.0", password, Md5OfString(challenge + password, true), true},
      {"first challenge version", "8.3.8", password, Md5OfString(challenge + password, true), true},
      {"saved password on a current server", "8.3.8", saved, saved.substr(1), false},
      {"build just below", "8.3.7-99", password, Md5OfString(password, true), false},
      {"first digest version", "7.9.1", password, Md5OfString(password, true), false},
      {"saved password on a digest server", "8.0.0", saved, saved.substr(1), false},
      {"old server", "7.9.0", password, password, false},
      {"no version", "", password, password, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoginProof proof = LoginPasswordProof(c.password, challenge, c.version);
    EXPECT_EQ(proof.proof, c.proof);
    EXPECT_EQ(proof.challengeForm, c.challengeForm);
  }
  // The proof is cut to what the record holds.
  EXPECT_EQ(LoginPasswordProof(std::string(200, 'p'), challenge, "1.0.0").proof.size(), 127u);
}

// The server answers here with a proof check of its own, so a login only succeeds when the client
// chose the form the case expects.
TEST_F(RemoteCommandsTest, LoginSendsTheProofEachServerVersionChecks) {
  const std::string challenge = "<77.1@mail.example>";
  const std::string password = "Pa55 word";
  // For each reported version: the proof the server accepts, the PasswordForm byte it needs, and
  // whether the client should trust the version it read.
  struct Case {
    const char* name;
    std::string version;
    uint32_t infoStatus;
    std::string expectedProof;
    uint8_t expectedForm;
    bool told;  // ConnectedServerToldVersion
  } cases[] = {
      {"challenge server", "8.4.0", 0, Md5OfString(challenge + password, true), 1, true},
      {"digest server", "8.0.2-3", 0, Md5OfString(password, true), 0, true},
      {"plain server", "7.1.0", 0, password, 0, true},
      {"server that cannot tell its version", "8.4.0", 5, password, 0, false},
      // What a reply deciphered with another channel key reads as.
      {"noise for a version", "\x93k\x01;Z", 0, password, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Server information reply of 260 bytes: status dword at 0, version as a length-prefixed
    // string at 4, challenge at 132. Status 5 marks a server that cannot tell its version.
    server_.On(4148, [&](const std::string& request) {
      EXPECT_EQ(request.size(), 260u);
      std::string reply(260, '\0');
      PutDword(reply, 0, c.infoStatus);
      PutShortString(reply, 4, c.version);
      PutShortString(reply, 132, challenge);
      return reply;
    });
    // Checks the login layout: name at 4 with zeros from 132 up to the PasswordProof field at 260,
    // the proof, the one-byte PasswordForm at 388, then zeros to the end. It answers status 0 only
    // when proof and form are what this case expects.
    server_.On(4096, [&](const std::string& request) {
      std::string reply(772, '\0');
      const bool wellFormed = request.size() == 772 && ShortString(request, 4) == "admin" &&
                              AllZero(request, 132, 260) && AllZero(request, 389, 772);
      const bool accepted = ShortString(request, 260) == c.expectedProof && request[388] == c.expectedForm;
      EXPECT_TRUE(wellFormed);
      PutDword(reply, 0, wellFormed && accepted ? 0 : 1);
      return reply;
    });
    // Each case connects again, so a new server information request comes before its login.
    ASSERT_TRUE(ConnectServer("127.0.0.1", server_.service().port(), false, 0, ""));
    // The weaker forms only with the administrator's agreement; the
    // challenge form never asks.
    int asked = 0;
    // The callback asks the administrator to accept a weaker proof and returns true so the login
    // goes ahead. Counting its calls shows it is asked once for the digest and plain forms and
    // never for the challenge form.
    EXPECT_EQ(RemoteLogin("admin", password, [&] { return ++asked > 0; }), 0u);
    EXPECT_EQ(asked, c.expectedForm == 1 ? 0 : 1);
    EXPECT_EQ(ConnectedServerVersion(), c.version);
    // A status of 5, or noise in place of a version, still leaves the version text readable, but
    // the client does not trust it and falls back to the plain password.
    EXPECT_EQ(ConnectedServerToldVersion(), c.told);
  }
  // Each sequence: compression, server information, login.
  const std::vector<uint32_t> seen = server_.CommandsSeen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(seen.end() - 3, seen.end()), (std::vector<uint32_t>{4137, 4148, 4096}));
}

TEST_F(RemoteCommandsTest, AReplayableProofGoesOutOnlyWhereTheAdministratorAgreed) {
  // A server that reports no version, or an old one, gets the password or
  // its plain digest: whoever answers on the port could replay it.
  for (const char* version : {"", "7.1.0", "8.0.2"}) {
    SCOPED_TRACE(version);
    server_.On(4148, [&](const std::string&) {
      std::string reply(260, '\0');
      PutShortString(reply, 4, version);
      return reply;
    });
    // Counting logins beforehand lets the last check show that neither attempt sent a 4096
    // request.
    const size_t loginsBefore = server_.RequestsOf(4096).size();
    // Without a callback the weaker proof is refused outright and the login command number comes
    // back as the result.
    EXPECT_EQ(RemoteLogin("admin", "secret"), 4096u);
    int asked = 0;
    // A callback that declines is asked exactly once, and the result is the same refusal.
    EXPECT_EQ(RemoteLogin("admin", "secret", [&] { ++asked; return false; }), 4096u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server_.RequestsOf(4096).size(), loginsBefore);
  }
}

TEST_F(RemoteCommandsTest, RefusedLoginReportsItsStatus) {
  // A current version makes the challenge form apply, so the refusal below comes from the server
  // and not from the proof choice.
  server_.On(4148, [](const std::string&) {
    std::string reply(260, '\0');
    PutShortString(reply, 4, "9.0.0");
    return reply;
  });
  server_.On(4096, [](const std::string&) {
    std::string reply(772, '\0');
    PutDword(reply, 0, 3);
    return reply;
  });
  // The server's status 3 is passed through unchanged as RemoteLogin's result.
  EXPECT_EQ(RemoteLogin("admin", "wrong"), 3u);
}

TEST_F(RemoteCommandsTest, LoginSendsNoPasswordWhenTheServerInformationFails) {
  // The connection closes while the server information reply is in flight, so 4148 becomes the
  // result. With no version known, no login request goes out at all.
  server_.service().SetFault(FakeControlService::Fault::CloseMidReply);
  EXPECT_EQ(RemoteLogin("admin", "secret"), 4148u);
  EXPECT_FALSE(ConnectedServerToldVersion());
  for (uint32_t command : server_.CommandsSeen()) EXPECT_NE(command, 4096u);
}

// -- Settings ----------------------------------------------------------------

TEST_F(RemoteCommandsTest, SettingsRoundTripThroughTheServer) {
  // Byte i holds i*7+3 cut to a char, so any shift or cut of the 28084-byte record shows in the
  // comparison.
  std::string stored(28084, '\0');
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<char>(i * 7 + 3);
  // Read reply: the 24-byte header with status 0 at its start and filler the client must ignore,
  // then the record.
  server_.On(4097, [&](const std::string& request) {
    EXPECT_EQ(request.size(), 4u);
    std::string reply(24, '\x5A');  // bytes 4 to 23 are not read
    PutDword(reply, 0, 0);
    return reply + stored;
  });
  // Refuses with status 2 unless the request is exactly 28108 bytes with bytes 4 to 23 zero, then
  // keeps the record part as the stored settings.
  server_.On(4098, [&](const std::string& request) {
    std::string reply(4, '\0');
    if (request.size() != 28108 || !AllZero(request, 4, 24)) {
      PutDword(reply, 0, 2);
      return reply;
    }
    stored = request.substr(24);
    return reply;
  });

  TServerSettings settings;
  ASSERT_EQ(RemoteReadSettings(settings), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data()), settings.size()), stored);

  // Two fields change, are written and read back, and the record must compare equal. So the write
  // sends the whole record and the read replaces all of it.
  settings.SetDomainCount(42);
  settings.SetSMTPPort(2525);
  ASSERT_EQ(RemoteWriteSettings(settings), 0u);

  TServerSettings again;
  ASSERT_EQ(RemoteReadSettings(again), 0u);
  EXPECT_TRUE(again == settings);
  EXPECT_EQ(again.SMTPPort(), 2525);
}

TEST_F(RemoteCommandsTest, FailedSettingsReadLeavesTheRecordAndNeverReadsAsSuccess) {
  server_.On(4097, [](const std::string&) {
    // A full-size reply with status 9 and bytes of 0x11: the status is returned and none of the
    // bytes may reach the record.
    std::string reply(28108, '\x11');
    PutDword(reply, 0, 9);
    return reply;
  });
  // BuiltIn values make any copied byte visible against the 0x11 filler.
  TServerSettings settings = TServerSettings::BuiltIn();
  const TServerSettings before = settings;
  EXPECT_EQ(RemoteReadSettings(settings), 9u);
  EXPECT_TRUE(settings == before);

  // A reply that says success but ends before the record changes nothing.
  server_.On(4097, [](const std::string&) {
    // 100 bytes short of 28108 with status 0: the client reports 4097, the same result as a
    // transport failure.
    std::string reply(28108 - 100, '\x11');
    PutDword(reply, 0, 0);
    return reply;
  });
  EXPECT_EQ(RemoteReadSettings(settings), 4097u);
  EXPECT_TRUE(settings == before);

  // A transport failure keeps the command number in the status.
  server_.service().SetFault(FakeControlService::Fault::CloseMidReply);
  EXPECT_EQ(RemoteReadSettings(settings), 4097u);
  // The write under the same fault reports its own number, 4098.
  EXPECT_EQ(RemoteWriteSettings(settings), 4098u);
  EXPECT_TRUE(settings == before);
}

TEST_F(RemoteCommandsTest, RepliesShorterThanTheStatusOrTheRecordCopyNothing) {
  // Each reply decodes, but ends before what its command answers.
  struct Case {
    const char* name;
    int32_t command;
    size_t replySize;
  } cases[] = {
      {"empty reply", 4101, 0},
      {"two zero bytes for a login", 4096, 2},
      {"three bytes for a domain delete", 4101, 3},
      {"settings reply without the record", 4097, 4},
      {"domain record one byte short", 4100, 8 + 1169 - 1},
      {"account record one byte short", 4135, 264 + 2848 - 1},
      {"remote account record cut", 4106, 12 + 100},
      {"account enumeration without its end flag", 4110, 2860},
      {"service message without its answer", 4156, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every byte is zero, so a client that read the short reply as a status would see success.
    server_.On(c.command, [&](const std::string&) { return std::string(c.replySize, '\0'); });
    // A reply frame without payload closes the channel: each case on its own.
    ASSERT_TRUE(ConnectClient(server_.service(), kTestKey));
    // Counting requests before the send shows the server did answer this one.
    const size_t asked = server_.RequestsOf(c.command).size();
    TCommandRecord record(c.command);
    const std::vector<uint8_t> before(record.Bytes().begin(), record.Bytes().end());
    // Send reports failure, Status keeps the command number the record was made with, and no byte
    // of the record changes.
    EXPECT_FALSE(record.Send());
    EXPECT_EQ(server_.RequestsOf(c.command).size(), asked + 1);  // it was asked and answered
    EXPECT_EQ(record.Status(), static_cast<uint32_t>(c.command));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), record.Bytes().begin()));
  }
  // The login as a whole: two zero bytes never log in.
  ASSERT_TRUE(ConnectClient(server_.service(), kTestKey));
  // A current version, so the login goes out and the 2-byte reply is all that decides the result.
  server_.On(4148, [](const std::string&) {
    std::string reply(260, '\0');
    PutShortString(reply, 4, "9.0.0");
    return reply;
  });
  server_.On(4096, [](const std::string&) { return std::string(2, '\0'); });
  // A 2-byte reply cannot hold the 4-byte status, so RemoteLogin must not return 0.
  EXPECT_NE(RemoteLogin("admin", "secret"), 0u);
}

// -- Domain list -------------------------------------------------------------

std::string DomainEntries(int count) {
  // Each entry takes 96 bytes with a length-prefixed name "d<i>.test", so 5 entries make 480
  // bytes.
  std::string entries(static_cast<size_t>(count) * 96, '\0');
  for (int i = 0; i < count; ++i) PutShortString(entries, static_cast<size_t>(i) * 96, "d" + std::to_string(i) + ".test");
  return entries;
}

TEST_F(RemoteCommandsTest, DomainListIsTakenWholeEvenWhenItGrew) {
  const std::string entries = DomainEntries(5);
  uint32_t expectedLength = 0;
  // Notes the length the client asked for (dword at 4). It replies with the real length and count,
  // 480 bytes and 5, more than was asked.
  server_.On(4123, [&](const std::string& request) {
    expectedLength = Dword(request, 4);
    EXPECT_EQ(request.size(), 12u);
    std::string reply(12, '\0');
    PutDword(reply, 4, static_cast<uint32_t>(entries.size()));
    PutDword(reply, 8, 5);
    return reply + entries;
  });
  TServerSettings settings;
  settings.SetDomainCount(2);  // the list grew since the settings were read
  ASSERT_EQ(FetchDomainList(settings), 0u);
  // The client asked for 2 * 96 = 192 bytes from the settings' count, yet takes all five entries
  // and updates the settings' count to match.
  EXPECT_EQ(expectedLength, 2u * 96);
  EXPECT_EQ(settings.DomainCount(), 5);
  EXPECT_EQ(GetDomainCount(), 5);
  EXPECT_EQ(DomainListStoredBytes(), entries);
  EXPECT_EQ(GetDomainName(4), "d4.test");
}

TEST_F(RemoteCommandsTest, DomainListReplyThatCannotBeBelievedChangesNothing) {
  // None of these replies may be stored. A refusal with status 4 passes that status through. Three
  // report 4123: a length of 960 bytes with only two entries sent, a negative length, and three
  // domains claimed in 96 bytes, room for one.
  struct Case {
    const char* name;
    uint32_t status;
    int32_t length;
    int32_t count;
    int entriesSent;
    uint32_t result;
  } cases[] = {
      {"server refused", 4, 0, 0, 0, 4},
      {"length beyond the reply", 0, 10 * 96, 10, 2, 4123},
      {"negative length", 0, -96, 1, 1, 4123},
      {"count beyond the length", 0, 96, 3, 1, 4123},
  };
  const std::string one = DomainEntries(1);
  // One domain is stored first, so any change to the stored list or its count shows.
  SetDomainListBytes(one, 1);
  TServerSettings settings;
  settings.SetDomainCount(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On(4123, [&](const std::string&) {
      std::string reply(12, '\0');
      PutDword(reply, 0, c.status);
      PutDword(reply, 4, static_cast<uint32_t>(c.length));
      PutDword(reply, 8, static_cast<uint32_t>(c.count));
      return reply + DomainEntries(c.entriesSent);
    });
    EXPECT_EQ(FetchDomainList(settings), c.result);
    // After every case, the settings' count and the stored list still say one domain.
    EXPECT_EQ(settings.DomainCount(), 1);
    EXPECT_EQ(GetDomainCount(), 1);
  }
}

// -- Services ----------------------------------------------------------------

TEST_F(RemoteCommandsTest, ServiceControlSendsTheRequestAndReadsTheRunningFlags) {
  std::string lastRequest;
  // Running flags sit at bytes 6 to 9, per the field table. Byte 10 is set to show the client
  // reads no fifth flag.
  server_.On(4115, [&](const std::string& request) {
    lastRequest = request;
    std::string reply(16, '\0');
    reply[6] = 1;   // SMTP
    reply[7] = 0;   // POP3
    reply[8] = 1;   // IM
    reply[9] = 0;   // GroupWare
    reply[10] = 1;  // not read
    return reply;
  });
  TRemoteServiceStates states;
  // Arguments land as CarryOut at 4, Service at 5, Wait at 11 and Start at 12. With (true, 3,
  // true, false) that is 1, 3, 1, 0, and every other request byte stays zero.
  ASSERT_TRUE(RemoteControlService(true, 3, true, false, states));
  ASSERT_EQ(lastRequest.size(), 16u);
  EXPECT_EQ(lastRequest[4], 1);
  EXPECT_EQ(lastRequest[5], 3);
  EXPECT_EQ(lastRequest[11], 1);
  EXPECT_EQ(lastRequest[12], 0);
  EXPECT_TRUE(AllZero(lastRequest, 6, 11));
  EXPECT_TRUE(AllZero(lastRequest, 13, 16));
  EXPECT_TRUE(states.smtp);
  EXPECT_FALSE(states.pop3);
  EXPECT_TRUE(states.im);
  EXPECT_FALSE(states.groupWare);

  // Only reporting: byte 4 is 0.
  ASSERT_TRUE(RemoteControlService(false, 0, false, true, states));
  EXPECT_EQ(lastRequest[4], 0);
  EXPECT_EQ(lastRequest[12], 1);

  // On a failed exchange the function returns false and the states passed in stay as they were.
  server_.service().SetFault(FakeControlService::Fault::CloseMidReply);
  TRemoteServiceStates untouched;
  EXPECT_FALSE(RemoteControlService(false, 0, false, false, untouched));
  EXPECT_FALSE(untouched.smtp);
}

TEST_F(RemoteCommandsTest, StatisticsArriveForEachServiceInOrder) {
  // Reply of 848 bytes: seven blocks of 120 bytes from offset 4 (4 + 7 * 120 = 844). In each
  // block, messages sent are at 76 and messages marked as spam at 116.
  server_.On(4116, [](const std::string& request) {
    EXPECT_EQ(request.size(), 848u);
    std::string reply(848, '\0');
    for (size_t i = 0; i < 7; ++i) {
      // Block i gets 100 + i and i, so reading the wrong block or offset shows.
      PutDword(reply, 4 + i * 120 + 76, static_cast<uint32_t>(100 + i));  // messages sent
      PutDword(reply, 4 + i * 120 + 116, static_cast<uint32_t>(i));        // marked as spam
    }
    return reply;
  });
  std::array<TServiceStatistics, 7> statistics;
  ASSERT_TRUE(RemoteServiceStatistics(statistics));
  for (size_t i = 0; i < 7; ++i) {
    // kRemoteStatisticsServices names the seven services in reply order for the trace.
    SCOPED_TRACE(kRemoteStatisticsServices[i]);
    EXPECT_EQ(statistics[i].MessagesSent(), 100 + i);
    EXPECT_EQ(statistics[i].SpamMarked(), i);
  }
}

}  // namespace
