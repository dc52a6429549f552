#include "antispam/AntiVirusCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "antispam/AntiVirusEngines.h"
#include "antispam/EicarTestFile.h"
#include "foundation/ProcessRunner.h"
#include "foundation/mime/Base64.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/AntiVirusInstall.h"

namespace {

namespace fs = std::filesystem;

std::string MimeMessage(const std::string& from, const std::string& attachmentName, const std::string& content) {
  return "From: " + from +
         "\r\nTo: john@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
         "--XYZ\r\nContent-Type: text/plain\r\n\r\nHello.\r\n"
         "--XYZ\r\nContent-Type: application/octet-stream; name=\"" +
         attachmentName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(content) +
         "\r\n--XYZ--\r\n.\r\n";
}

struct TDelivered {
  std::string Recipients;
  std::string Text;
};

class AntiVirusCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    install.WithConfigFolder().WithTempFolder();
    testsupport::InstallDkavEngine(install);
    TServerSettings& s = ServerSettings();
    s.SetAVEngineAvast(0);
    s.SetAVEngineSymantec(0);
    s.SetAVEngineAvg(0);
    s.SetAVEngineDkav(1);
    s.SetAVEnginesActive(true);
    s.SetAVExternalDisabled(true);
    s.SetAVScanAllParts(false);
    s.SetAVAction(2);
    s.SetAVAccessMode(0);
    s.SetAVNotifyAdmin(true);
    s.SetAVNotifySender(true);
    s.SetAVNotifyRecipient(true);
    TDomainRecord domain;
    domain.SetAdministratorEmail("postmaster@example.com");
    ASSERT_TRUE(SaveDomainRecord(domain, 0, true));
    TMessageEngineServices services;
    services.DeliverMessage = [this](TSMTPConnection& r, bool deleteAfter) {
      delivered.push_back({r.Recipients, install.Read(fs::relative(r.MessageFile.str(), install.path()).string())});
      if (deleteAfter) fs::remove(r.MessageFile.str());
      return true;
    };
    services.WriteMessageHeaders = [](std::ostream& out, const std::string& from, const std::string& to, bool, bool,
                                      TCustomWinSocket*, const std::string&) {
      out << "From: " << from << "\r\nTo: " << to << "\r\n";
    };
    SetMessageEngineServices(services);
    ClearAntiVirusLists();
  }
  void TearDown() override {
    SetMessageEngineServices({});
    DoneAntiVirusEngines();
    ClearAntiVirusLists();
  }
  TSMTPConnection Record(const std::string& file) {
    TSMTPConnection r;
    r.Sender = "<sender@remote.test>";
    r.MessageFile = install.file(file);
    r.MessageId = "ABC12345";
    SetRecipientList(r, "john@example.com");
    return r;
  }
  TVirusCheckResult Check(TSMTPConnection* record, const std::string& file) {
    return CheckMessageViruses(record, install.file(file), 7, 1);
  }
  accounttest::TAccountInstallation install;
  std::vector<TDelivered> delivered;
};

TEST_F(AntiVirusCheck, VerdictsOfTheMessageKinds) {
  const std::string uu = "From: a@remote.test\r\nTo: john@example.com\r\nSubject: uu\r\n\r\nbegin 644 eicar.com\r\n" +
                         [] {
                           // The test file uuencoded by hand: 45 bytes a line.
                           const std::string data = EicarTestFile();
                           std::string out;
                           for (std::size_t at = 0; at < data.size(); at += 45) {
                             const std::string chunk = data.substr(at, 45);
                             out += static_cast<char>(32 + chunk.size());
                             for (std::size_t i = 0; i < chunk.size(); i += 3) {
                               unsigned char b[3] = {0, 0, 0};
                               for (std::size_t k = 0; k < 3 && i + k < chunk.size(); ++k) b[k] = chunk[i + k];
                               const int v[4] = {b[0] >> 2, ((b[0] & 3) << 4) | (b[1] >> 4), ((b[1] & 15) << 2) | (b[2] >> 6), b[2] & 63};
                               for (int x : v) out += static_cast<char>(x ? 32 + x : '`');
                             }
                             out += "\r\n";
                           }
                           return out;
                         }() + "`\r\nend\r\n.\r\n";
  const struct {
    const char* name;
    std::string message;
    bool allParts;
    int action;
    TVirusCheckResult result;
    std::uint8_t flags;
  } cases[] = {
      {"plain, named parts only", "From: a@remote.test\r\nSubject: hi\r\n\r\nJust text.\r\n.\r\n", false, 2,
       TVirusCheckResult::Deliver, kVirusScanned},
      {"plain, all parts", "From: a@remote.test\r\nSubject: hi\r\n\r\nJust text.\r\n.\r\n", true, 2,
       TVirusCheckResult::Deliver, kVirusScanned | kVirusClean},
      {"clean attachment", MimeMessage("a@remote.test", "notes.txt", "harmless"), false, 2, TVirusCheckResult::Deliver,
       kVirusScanned | kVirusClean},
      {"infected part removed", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()), false, 2,
       TVirusCheckResult::Deliver, kVirusScanned | kVirusFound},
      {"infected part rejected", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()), false, 1,
       TVirusCheckResult::DoNotDeliver, kVirusScanned | kVirusFound},
      {"infected part deleted", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()), false, 3,
       TVirusCheckResult::DoNotDeliver, kVirusScanned | kVirusFound},
      {"infected uuencoded block", uu, false, 2, TVirusCheckResult::DoNotDeliver, kVirusScanned | kVirusFound},
      {"infected whole message", "From: a@remote.test\r\n\r\nx INFECTED-MARK\r\n.\r\n", true, 2,
       TVirusCheckResult::DoNotDeliver, kVirusScanned | kVirusFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetAVScanAllParts(c.allParts);
    ServerSettings().SetAVAction(static_cast<std::uint8_t>(c.action));
    install.Write("msg.tmp", c.message);
    TSMTPConnection r = Record("msg.tmp");
    delivered.clear();
    EXPECT_EQ(Check(&r, "msg.tmp"), c.result);
    EXPECT_EQ(r.VirusFlags, c.flags);
    EXPECT_EQ(MatchAntiVirusFlags(r, kVirusClean), (c.flags & kVirusClean) != 0);
    if (c.flags & kVirusFound) {
      EXPECT_FALSE(r.VirusName.empty());
      // Administrator, recipient and sender are told.
      EXPECT_EQ(delivered.size(), 3u);
    } else {
      EXPECT_TRUE(delivered.empty());
    }
  }
  // The part that was removed is replaced by the notice part.
  ServerSettings().SetAVAction(2);
  ServerSettings().SetAVScanAllParts(false);
  install.Write("msg.tmp", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()));
  TSMTPConnection r = Record("msg.tmp");
  ASSERT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::Deliver);
  const std::string cleaned = install.Read("msg.tmp");
  EXPECT_EQ(cleaned.find(Base64Encode(EicarTestFile()).substr(0, 40)), std::string::npos) << cleaned;
  EXPECT_NE(cleaned.find("Hello."), std::string::npos);
  // The scratch folders are gone.
  for (const auto& e : fs::directory_iterator(install.file("temp")))
    EXPECT_EQ(e.path().filename().string().rfind("av-", 0), std::string::npos) << e.path();
}

TEST_F(AntiVirusCheck, BlockedExtensionsAndEmptyFiles) {
  ServerSettings().SetAVBlockFiles(true);
  install.Write("config/avfilters.dat", "EXE\r\n\r\n  .scr \r\n");
  install.Write("exe.tmp", MimeMessage("a@remote.test", "setup.Exe", "MZ harmless"));
  install.Write("empty.tmp", MimeMessage("a@remote.test", "empty.exe", ""));
  TSMTPConnection r = Record("exe.tmp");
  EXPECT_EQ(Check(&r, "exe.tmp"), TVirusCheckResult::Deliver);
  EXPECT_EQ(r.VirusName.str(), "Blocked File Type");
  EXPECT_EQ(r.VirusFlags, kVirusScanned | kVirusFound);
  // A zero-byte file is never scanned, blocked extension or not.
  TSMTPConnection e = Record("empty.tmp");
  EXPECT_EQ(Check(&e, "empty.tmp"), TVirusCheckResult::Deliver);
  EXPECT_EQ(e.VirusFlags, kVirusScanned | kVirusClean);
  // The list is read again when it changes.
  install.Write("config/avfilters.dat", ".bat\r\n");
  TSMTPConnection again = Record("exe.tmp");
  install.Write("exe.tmp", MimeMessage("a@remote.test", "setup.Exe", "MZ harmless"));
  EXPECT_EQ(Check(&again, "exe.tmp"), TVirusCheckResult::Deliver);
  EXPECT_EQ(again.VirusFlags, kVirusScanned | kVirusClean);
}

TEST_F(AntiVirusCheck, AccessModes) {
  TAccountRecord john = accounttest::MakeAccount(TAccountType::User, "john", "john", "pw");
  john.SetServiceFlags2(1);
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", john, number, ""));
  TAccountRecord mary = accounttest::MakeAccount(TAccountType::User, "mary", "mary", "pw");
  number = -1;
  ASSERT_TRUE(SaveAccount("example.com", mary, number, ""));
  ServerSettings().SetAVAccessList("mary@example.com");
  const struct {
    int mode;
    const char* recipients;
    bool skipOutgoing;
    bool applies;
  } cases[] = {
      {0, "mary@example.com", false, true},
      {9, "john@example.com", false, true},   // selected accounts: john's mark is set
      {9, "mary@example.com", false, false},
      {3, "mary@example.com", false, true},   // accounts from the list
      {3, "john@example.com", false, false},
      {5, "john@example.com", false, false},  // selected domains: the domain's mark is clear
      {1, "john@example.com", false, false},  // all except selected: domain clear, account set
      {1, "mary@example.com", false, true},
      {9, "someone@remote.test", false, true},
      {9, "someone@remote.test", true, false},
      {9, "nobody@example.com", false, true},  // not an account: scanned
      {9, "mary@example.com;john@example.com", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.recipients);
    ServerSettings().SetAVAccessMode(static_cast<std::uint8_t>(c.mode));
    ServerSettings().SetAVSkipOutgoing(c.skipOutgoing);
    TSMTPConnection r;
    SetRecipientList(r, c.recipients);
    EXPECT_EQ(AntiVirusApplies(&r), c.applies);
  }
  // Without a record the check always applies.
  EXPECT_TRUE(AntiVirusApplies(nullptr));
}

TEST_F(AntiVirusCheck, QuarantineAndPasswordProtectedFiles) {
  ServerSettings().SetAVQuarantine(true);
  ServerSettings().SetAVQuarantineFilesOnly(true);
  ServerSettings().SetAVQuarantineList(" ; " + install.file("quarantine") + "/x\\ ;admin@example.com");
  ServerSettings().SetAVScanAllParts(true);
  install.Write("msg.tmp", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()));
  TSMTPConnection r = Record("msg.tmp");
  // The infected part is removed and the message goes on; the quarantine
  // has it as it came.
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::Deliver);
  // Every extracted file goes there, the clean ones too.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(install.file("quarantine/x"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 3u);  // the text part, the attachment, the whole message
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered[0].Recipients, "<admin@example.com>;");
}

// "Remove infected attachments" under the built-in settings, which also
// scan the copy of the whole message: that copy is scanned as the message
// leaves, without the removed part, so the message goes on cleaned; what
// is still in it after the removal stops it.
TEST_F(AntiVirusCheck, RemovingInfectedPartsDeliversTheCleanedMessageUnderTheBuiltInSettings) {
  const TServerSettings& builtIn = TServerSettings::BuiltIn();
  TServerSettings& s = ServerSettings();
  s.SetAVEnginesActive(builtIn.AVEnginesActive());
  s.SetAVExternalDisabled(builtIn.AVExternalDisabled());
  s.SetAVScanAllParts(builtIn.AVScanAllParts());
  s.SetAVAccessMode(builtIn.AVAccessMode());
  s.SetAVNotifyAdmin(builtIn.AVNotifyAdmin());
  s.SetAVNotifySender(builtIn.AVNotifySender());
  s.SetAVNotifyRecipient(builtIn.AVNotifyRecipient());
  s.SetAVAction(2);
  ASSERT_TRUE(s.AVScanAllParts());

  install.Write("msg.tmp", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()));
  TSMTPConnection r = Record("msg.tmp");
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::Deliver);
  EXPECT_EQ(r.VirusFlags, kVirusScanned | kVirusFound);
  EXPECT_EQ(r.VirusName.str().rfind("Test.File.Sample", 0), 0u) << r.VirusName.str();
  const std::string cleaned = install.Read("msg.tmp");
  EXPECT_EQ(cleaned.find(Base64Encode(EicarTestFile()).substr(0, 40)), std::string::npos) << cleaned;
  EXPECT_NE(cleaned.find("Hello."), std::string::npos) << cleaned;

  // A find outside the removed part (here in the header) is still in the
  // cleaned message: not delivered.
  install.Write("marked.tmp", "Subject: INFECTED-MARK\r\n" + MimeMessage("a@remote.test", "eicar.com", EicarTestFile()));
  TSMTPConnection m = Record("marked.tmp");
  EXPECT_EQ(Check(&m, "marked.tmp"), TVirusCheckResult::DoNotDeliver);
  EXPECT_EQ(m.VirusName.str().rfind("Test.Marker.Ndb", 0), 0u) << m.VirusName.str();
  EXPECT_TRUE(delivered.empty());
}

// A uuencoded attachment as the classic encoders write it, with blanks for
// zeros (Python's binascii.b2a_uu), decodes to the file itself: with only
// the named parts scanned the test file is found in it.
TEST_F(AntiVirusCheck, AnUuencodedPartWithBlanksIsScannedAsItsFile) {
  const std::string data = install.Write("files/eicar.bin", EicarTestFile());
  const std::string script = install.Write(
      "files/uu.py",
      "import binascii, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "lines = [binascii.b2a_uu(data[i:i + 45]) for i in range(0, len(data), 45)] + [binascii.b2a_uu(b'')]\n"
      "sys.stdout.write(b''.join(lines).decode().replace('\\n', '\\r\\n'))\n");
  int exitCode = -1;
  std::string encoded;
  ASSERT_TRUE(RunAndCapture("python3 " + script + " " + data, exitCode, 0, encoded, 60000));
  ASSERT_EQ(exitCode, 0) << encoded;
  ASSERT_NE(encoded.substr(0, encoded.find("\r\n")).find(' '), std::string::npos) << "no blank digit: " << encoded;
  ServerSettings().SetAVScanAllParts(false);
  install.Write("uu.tmp", "From: a@remote.test\r\nTo: john@example.com\r\nSubject: uu\r\n\r\nbegin 644 eicar.com\r\n" +
                              encoded + "end\r\n.\r\n");
  TSMTPConnection r = Record("uu.tmp");
  // An uuencoded block cannot be cut out: the message is not delivered.
  EXPECT_EQ(Check(&r, "uu.tmp"), TVirusCheckResult::DoNotDeliver);
  EXPECT_EQ(r.VirusFlags, kVirusScanned | kVirusFound);
  EXPECT_EQ(r.VirusName.str().rfind("Test.File.Sample", 0), 0u) << r.VirusName.str();
}

// The quarantine list: an entry with a backslash or beginning with "/" is a
// folder (blanks around it trimmed); any other entry is an address.
TEST_F(AntiVirusCheck, QuarantineEntriesThatArePathsOfThisSystemAreFolders) {
  ServerSettings().SetAVNotifyAdmin(false);
  ServerSettings().SetAVNotifySender(false);
  ServerSettings().SetAVNotifyRecipient(false);
  ServerSettings().SetAVAction(1);
  ServerSettings().SetAVQuarantine(true);
  // Short names: the list holds 127 characters.
  const std::string slash = install.file("q1");
  const std::string padded = install.file("q2");
  const std::string mixed = install.file("q") + "\\3";
  const std::string list = slash + "; admin@example.com ;  " + padded + "  ;" + mixed;
  ASSERT_LE(list.size(), 127u);
  ServerSettings().SetAVQuarantineList(list);
  install.Write("msg.tmp", MimeMessage("a@remote.test", "eicar.com", EicarTestFile()));
  TSMTPConnection r = Record("msg.tmp");
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::DoNotDeliver);
  for (const std::string& folder : {slash, padded, install.file("q/3")}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fs::exists(folder + "/msg.tmp"));
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Recipients, "<admin@example.com>;");
}

TEST_F(AntiVirusCheck, WhatCannotBeScannedIsNotDelivered) {
  install.Write("msg.tmp", MimeMessage("a@remote.test", "notes.txt", "harmless"));
  // The engine is selected but not there.
  fs::remove(install.file("DKAV.so"));
  TSMTPConnection r = Record("msg.tmp");
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::NotScanned);
  EXPECT_EQ(r.VirusFlags, kVirusScanned);
  // With a quarantine the message goes there and not on.
  ServerSettings().SetAVQuarantine(true);
  ServerSettings().SetAVQuarantineList(install.file("q") + "\\");
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::DoNotDeliver);
  EXPECT_TRUE(fs::exists(install.file("q/msg.tmp")));
  ServerSettings().SetAVQuarantine(false);
  testsupport::InstallDkavEngine(install);
  DoneAntiVirusEngines();
  // A message that cannot be read.
  EXPECT_EQ(Check(&r, "missing.tmp"), TVirusCheckResult::NotScanned);
  // No scratch folder can be made: the temp folder is a file.
  fs::remove_all(install.file("temp"));
  install.Write("temp", "not a folder");
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::NotScanned);
  fs::remove(install.file("temp"));
  fs::create_directories(install.file("temp"));
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::Deliver);
}

TEST_F(AntiVirusCheck, Notices) {
  ServerSettings().SetAVAction(1);
  const std::string from = "=?utf-8?Q?Eve=0D=0A.=0D=0ABcc:_x@evil.test?= <eve@remote.test>";
  install.Write("msg.tmp", MimeMessage(from, "eicar.com", EicarTestFile()));
  // Without a record only the administrator hears of it.
  EXPECT_EQ(Check(nullptr, "msg.tmp"), TVirusCheckResult::DoNotDeliver);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Recipients, "<postmaster@example.com>;");
  const std::string& notice = delivered[0].Text;
  EXPECT_NE(notice.find("Subject: Warning: antivirus system report\r\n"), std::string::npos) << notice;
  EXPECT_NE(notice.find("The virus found was: Test.File.Sample"), std::string::npos) << notice;
  // The decoded From stays on its line: nothing of it becomes a line of its own.
  EXPECT_EQ(notice.find("\r\n.\r\nBcc"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("\r\nBcc: x@evil.test"), std::string::npos) << notice;
  EXPECT_NE(notice.find("The message was sent from: Eve  .  Bcc: x@evil.test <eve@remote.test>"), std::string::npos)
      << notice;
  EXPECT_EQ(notice.substr(notice.size() - 5), "\r\n.\r\n");

  // A template of the administrator: its lines, a leading "." doubled.
  install.Write("config/virusmsgadmin.txt", "Found %%VirusName%%.\r\n.hidden\r\n");
  delivered.clear();
  TSMTPConnection r = Record("msg.tmp");
  install.Write("msg.tmp", MimeMessage(from, "eicar.com", EicarTestFile()));
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::DoNotDeliver);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_NE(delivered[0].Text.find("\r\nFound Test.File.Sample"), std::string::npos) << delivered[0].Text;
  EXPECT_NE(delivered[0].Text.find("\r\n..hidden\r\n"), std::string::npos);
  EXPECT_EQ(delivered[1].Recipients, "<john@example.com>;");
  EXPECT_EQ(delivered[2].Recipients, "<sender@remote.test>;");
  // A bypass list that names the sender keeps the sender's notice back; a
  // directive template makes a notice of the template alone.
  install.Write("config/virusmsgsenderbypass.txt", "sender@remote.test\r\n");
  install.Write("config/virusmsgrecipient.txt", "$$SetSubject Virus for you$$$\r\nPlain words.\r\n");
  delivered.clear();
  install.Write("msg.tmp", MimeMessage(from, "eicar.com", EicarTestFile()));
  EXPECT_EQ(Check(&r, "msg.tmp"), TVirusCheckResult::DoNotDeliver);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[1].Text.find("Plain words."), std::string::npos) << delivered[1].Text;
  EXPECT_EQ(delivered[1].Text.find("multipart/report"), std::string::npos) << delivered[1].Text;
}

}  // namespace
