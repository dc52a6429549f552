// Mail to a catalog account: request lines in, one multipart reply out with
// the files it may give, read back by a mail reader's parser and compared
// byte for byte; what lies outside the catalog folder never leaves.
#include "delivery/CatalogServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "delivery/CatalogItem.h"
#include "delivery/Delivery.h"
#include "delivery/DeliveryEngineWiring.h"
#include "foundation/DataPackage.h"
#include "foundation/ProcessRunner.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// Bytes a careless copy would change: NUL, CR LF and lone LF, a line that is
// a lone ".", high bytes.
const std::string kPlainBytes = std::string("line one\r\n.\r\n..two\nthree\0\xff\xfe end", 32);
// kReportBytes is 5,005 bytes and ends like an end-of-data line; the DIR test expects that size.
// kSecretBytes is written outside the catalog folder and must never show up in a reply.
const std::string kReportBytes = std::string(5000, 'R') + "\r\n.\r\n";
const std::string kInnerBytes = "inner file\r\n";
const std::string kSecretBytes = "root:x:0:0:secret\n";

// What a mail reader makes of a reply.
struct TReply {
  // raw is the stored file as read. envelopeFrom is the queue's envelope sender, left empty for
  // files without envelope lines. type is the top-level content type.
  std::string raw;
  std::string subject, from, to, envelopeFrom, type;
  std::string text;  // the text part, trailing line breaks removed
  std::vector<std::pair<std::string, std::string>> attachments;  // name, decoded bytes
};

// Reads each message file given after the output folder into out/<n>/.
const char* const kReaderScript = R"PY(
import email, os, sys
from email import policy
for n, path in enumerate(sys.argv[2:]):
    out = os.path.join(sys.argv[1], str(n))
    os.makedirs(out)
    msg = email.message_from_binary_file(open(path, 'rb'), policy=policy.compat32)
    assert msg.get_content_type() == 'multipart/mixed', msg.get_content_type()
    parts = msg.get_payload()
    assert parts[0].get_content_type() == 'text/plain', parts[0].get_content_type()
    assert parts[0]['Content-Transfer-Encoding'] == '7bit'
    with open(os.path.join(out, 'head'), 'w') as f:
        for name in ('Subject', 'From', 'To'):
            f.write(msg[name] + '\n')
        f.write(msg.get_content_type() + '\n')
    open(os.path.join(out, 'text'), 'wb').write(parts[0].get_payload(decode=True))
    with open(os.path.join(out, 'names'), 'w') as f:
        for i, p in enumerate(parts[1:]):
            assert p.get_content_type() == 'application/octet-stream', p.get_content_type()
            assert p['Content-Transfer-Encoding'] == 'base64'
            lines = p.get_payload().splitlines()
            assert all(len(l) <= 72 for l in lines), 'base64 line longer than 72'
            assert all(len(l) == 72 for l in lines[:-2]), 'short base64 line inside'
            f.write(p.get_param('name') + '\n')
            open(os.path.join(out, 'part%d' % i), 'wb').write(p.get_payload(decode=True))
print('ok')
)PY";

// Splits on LF only and keeps any CR. A final LF adds no empty line and empty text gives none, so
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

class CatalogServer : public ::testing::Test {
 protected:
  // The services are emptied and wired before the wrapper is added, so the wrapper sits on top of
  // the wired delivery.
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
    // Every message the server generates passes here, local ones included.
    TMessageEngineServices services = MessageEngineServices();
    // The wrapper copies the wired DeliverMessage into its capture, so it records each generated
    // message's recipients and then calls the original rather than itself.
    services.DeliverMessage = [this, deliver = services.DeliverMessage](TSMTPConnection& r, bool deleteAfter) {
      generatedTo_.push_back(r.Recipients);
      return deliver(r, deleteAfter);
    };
    SetMessageEngineServices(services);
    TAccountRecord john = MakeAccount(TAccountType::User, "john", "john", "pw");
    john.SetMailboxFolder("example.com\\john\\");
    Save(john);

    installation_.Write("files/plain.txt", kPlainBytes);
    installation_.Write("files/annual report.pdf", kReportBytes);
    installation_.Write("files/sub/inner.txt", kInnerBytes);
    installation_.Write("secret.txt", kSecretBytes);
    installation_.Write("outside/secret.txt", kSecretBytes);
    // Two links lead out of the catalog folder: files/link to the outside folder and
    // files/escape.txt to the secret file at the top. The tests expect neither to be followed.
    fs::create_symlink(installation_.Native("outside"), installation_.Native("files/link"));
    fs::create_symlink(installation_.Native("secret.txt"), installation_.Native("files/escape.txt"));
    files_ = installation_.Native("files");

    // Docs has a folder and two items, one of them pointing at gone.bin, which does not exist.
    // deep shares the folder, is recursive and has no items. locked has a password and no folder.
    // itemsonly names a folder but leaves PathEnabled off.
    TCatalogItem docs;
    docs.Name = "Docs";
    docs.Path = files_;
    docs.PathEnabled = true;
    docs.Items = "annual report|" + Native("files/annual report.pdf") + "\r\ngone|" + Native("files/gone.bin") +
                 "\r\n";
    TCatalogItem deep = docs;
    deep.Name = "deep";
    deep.Recursive = true;
    deep.Items.clear();
    TCatalogItem locked;
    locked.Name = "locked";
    locked.Pass = "secret";
    locked.Items = "key|" + Native("files/plain.txt") + "\r\n";
    TCatalogItem itemsOnly;
    itemsOnly.Name = "itemsonly";
    itemsOnly.Path = files_;
    itemsOnly.Items = "plain|" + Native("files/plain.txt") + "\r\n";
    // bundle, unnamed and dotted copy deep and send packages. A package name with a folder part
    // and no extension becomes "bundle.qdp", no name gives "package.qdp", and "release.zip" is
    // kept as it is.
    TCatalogItem bundle = deep;
    bundle.Name = "bundle";
    bundle.Package = true;
    bundle.PackageName = "exports\\bundle";
    TCatalogItem unnamed = bundle;
    unnamed.Name = "unnamed";
    unnamed.PackageName.clear();
    TCatalogItem dotted = bundle;
    dotted.Name = "dotted";
    dotted.PackageName = "release.zip";
    installation_.Write("config/catalog.xml",
                        CatalogFileText({docs, deep, locked, itemsOnly, bundle, unnamed, dotted}));
    // Saves the catalog account with its defaults.
    Catalog([](TAccountRecord&) {});
  }
  void TearDown() override { SetMessageEngineServices({}); }

  std::string Native(const std::string& relative) const { return installation_.Native(relative); }

  void Save(const TAccountRecord& r) {
    // Keyed by primary alias; emplace keeps an existing entry, so resaving the catalog account
    // passes the value stored before.
    auto known = numbers_.emplace(r.PrimaryAlias(), -1).first;
    ASSERT_TRUE(SaveAccount("example.com", r, known->second, ""));
  }
  // The catalog account "files" (alias "catalog" too), every command allowed
  // unless the change says otherwise.
  void Catalog(const std::function<void(TAccountRecord&)>& change) {
    TAccountRecord r = MakeAccount(TAccountType::Catalog, "files;catalog");
    r.SetCatalogFile("catalog.xml");
    r.SetCatalogGet(true);
    r.SetCatalogDir(true);
    r.SetCatalogSendTo(true);
    change(r);
    Save(r);
  }

  // Delivers a request to files@example.com from the requester; the answer
  // of the delivery.
  bool Send(const std::string& body, const std::string& headers = "From: Asker <a@remote.example>\r\n",
            const std::string& sender = "<a@remote.example>", std::uint16_t nesting = 0) {
    const std::string text = headers + "To: files@example.com\r\nSubject: files\r\n\r\n" + body + ".\r\n";
    TSMTPConnection r;
    r.Sender = sender;
    // The request's depth, which the nesting test sets close to kMaxNesting.
    r.Nesting = nesting;
    r.MessageFile = installation_.Write("temp/request.tmp", text);
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, "files@example.com");
    return DeliverMessage(r, false);
  }

  // The generated messages waiting in the queue (remote recipients).
  std::vector<std::string> Queued() const {
    // Files under mail/forward, in the order FilesEndingIn returns them.
    std::vector<std::string> texts;
    for (const std::string& file : testsupport::FilesEndingIn(Native("mail/forward/"), ".tmp"))
      texts.push_back(testsupport::TempDir::read(file));
    return texts;
  }
  std::vector<std::string> Mailbox(const std::string& alias) const {
    std::vector<std::string> texts;
    for (const std::string& file : testsupport::FilesEndingIn(Native("mail/example.com/" + alias + "/"), ".tmp"))
      texts.push_back(testsupport::TempDir::read(file));
    return texts;
  }
  void Clear() {
    generatedTo_.clear();
    fs::remove_all(Native("mail/forward"));
    fs::remove_all(Native("mail/example.com/john"));
  }

  // The one queued reply as stored.
  std::string OnlyQueued() const {
    const std::vector<std::string> queued = Queued();
    // A count other than one fails the test but still returns the first reply or an empty text.
    EXPECT_EQ(queued.size(), 1u);
    return queued.empty() ? std::string() : queued[0];
  }
  TReply OnlyReply() { return ReadAll({OnlyQueued()})[0]; }
  // Sends one request afresh and takes its one queued reply.
  std::string AnswerTo(const std::string& body) {
    // Clearing first leaves only this request's reply in the queue.
    Clear();
    EXPECT_TRUE(Send(body)) << body;
    return OnlyQueued();
  }

  // Stored messages (queue envelope lines first, or none) in SMTP data
  // form, each read as a mail reader gets it; one run of python's mail
  // parser for all of them.
  std::vector<TReply> ReadAll(const std::vector<std::string>& stored) {
    testsupport::TempDir dir;
    std::vector<TReply> replies(stored.size());
    // One python3 run reads every message; its output folder gets one numbered folder per message,
    // in the order given.
    std::string command = "python3 " + dir.write("read.py", kReaderScript) + " " + dir.file("out");
    for (std::size_t n = 0; n < stored.size(); ++n) {
      replies[n].raw = stored[n];
      command += " " + dir.write(std::to_string(n) + ".eml", MessageOf(stored[n], replies[n].envelopeFrom));
    }
    // If the run fails, the replies keep only raw and envelopeFrom.
    int exitCode = -1;
    std::string output;
    EXPECT_TRUE(RunAndCapture(command, exitCode, kShowHidden, output, 120000));
    EXPECT_EQ(exitCode, 0) << output;
    if (exitCode != 0) return replies;
    for (std::size_t n = 0; n < stored.size(); ++n) {
      TReply& reply = replies[n];
      const std::string out = dir.file("out/" + std::to_string(n) + "/");
      const std::vector<std::string> head = FileLines(testsupport::TempDir::read(out + "head"));
      // The head file holds Subject, From, To and the content type, one per line; fewer lines
      // leave those fields empty.
      if (head.size() >= 4) {
        reply.subject = head[0];
        reply.from = head[1];
        reply.to = head[2];
        reply.type = head[3];
      }
      // The parser hands lines out with bare LF: back to CR LF for comparing.
      for (char ch : testsupport::TempDir::read(out + "text")) {
        // A LF gets a CR before it unless one is already there, so "a\nb" becomes "a\r\nb" and
        // "a\r\nb" stays as it is.
        if (ch == '\n' && (reply.text.empty() || reply.text.back() != '\r')) reply.text += '\r';
        reply.text += ch;
      }
      while (!reply.text.empty() && (reply.text.back() == '\n' || reply.text.back() == '\r')) reply.text.pop_back();
      const std::vector<std::string> names = FileLines(testsupport::TempDir::read(out + "names"));
      // Attachment names and part files share the index i, so names and bytes pair up in part
      // order.
      for (std::size_t i = 0; i < names.size(); ++i)
        reply.attachments.emplace_back(names[i], testsupport::TempDir::read(out + "part" + std::to_string(i)));
    }
    return replies;
  }

  // The message of a stored file without its queue envelope lines (the
  // envelope sender goes to envelopeFrom), its dot-stuffing undone.
  static std::string MessageOf(const std::string& stored, std::string& envelopeFrom) {
    std::string message;
    bool inEnvelope = true;
    // Envelope lines come before the message. MsgID, Host and envelope To lines are skipped, and
    // the first "From: <" line becomes the envelope sender, kept with its brackets by substr(6).
    // Any other line ends the envelope.
    for (const std::string& rawLine : FileLines(stored)) {
      std::string line = rawLine;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (inEnvelope) {
        if (line.rfind("MsgID: ", 0) == 0 || line.rfind("Host: ", 0) == 0 || line.rfind("To: <", 0) == 0) continue;
        if (line.rfind("From: <", 0) == 0 && envelopeFrom.empty()) {
          envelopeFrom = line.substr(6);
          continue;
        }
        inEnvelope = false;
      }
      // A lone "." ends the data. Otherwise one leading dot is dropped, undoing dot-stuffing, so
      // "..two" reads ".two".
      if (line == ".") break;
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
      message += line + "\r\n";
    }
    return message;
  }

  // The files a package holds, name and bytes, in package order.
  std::vector<std::pair<std::string, std::string>> Unpacked(const std::string& packageBytes) {
    testsupport::TempDir dir;
    // Writes the attachment bytes to a file, opens it with TPackageReader and reads each entry's
    // data through the callback. The callback appends each chunk and returns true.
    const std::string package = dir.write("p.qdp", packageBytes);
    std::vector<std::pair<std::string, std::string>> files;
    TPackageReader reader;
    EXPECT_TRUE(reader.Open(package, 0)) << reader.Error();
    TPackageEntry entry;
    while (reader.Next(entry)) {
      std::string data;
      reader.ReadData([&data](const std::uint8_t* bytes, std::size_t size) {
        data.append(reinterpret_cast<const char*>(bytes), size);
        return true;
      });
      files.emplace_back(entry.Name, data);
    }
    // A reader error fails the test, but what was read is still returned.
    EXPECT_TRUE(reader.Error().empty()) << reader.Error();
    return files;
  }

  TAccountInstallation installation_;
  std::map<std::string, std::int32_t> numbers_;
  std::string files_;
  std::vector<std::string> generatedTo_;  // the recipients of each generated message
};

TEST_F(CatalogServer, GetAnswersEachRequestAndAttachesOnlyFilesOfTheCatalog) {
  struct TCase {
    const char* name;
    std::string body;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attachments;
  };
  const std::string outsideNote = "nothing outside the catalog folder is attached";
  // Names match regardless of case, and a quoted item name may hold blanks. Replies show paths
  // with backslashes and the file name in brackets. Names that climb out, start at the root or a
  // drive letter, or pass through a link out of the folder are answered "not found", like missing
  // files. Lines that are not commands get no answer, and the request ends at an empty line or at
  // a line of two dots, the stuffed form of a lone dot.
  const TCase cases[] = {
      {"an item whose quoted name holds blanks", "GET docs \"annual  report\"\r\n",
       "Enclosed item annual report [annual report.pdf] from the catalog Docs", {{"annual report.pdf", kReportBytes}}},
      {"a file of the folder", "get DOCS plain.txt\r\n", "Enclosed item plain.txt [plain.txt] from the catalog Docs",
       {{"plain.txt", kPlainBytes}}},
      {"a sub-folder of a recursive catalog", "GET deep sub/inner.txt\r\n",
       "Enclosed item sub\\inner.txt [inner.txt] from the catalog deep", {{"inner.txt", kInnerBytes}}},
      {"a sub-folder of a catalog that is not recursive", "GET docs sub/inner.txt\r\n",
       "File sub\\inner.txt not found", {}},
      {"a name that climbs out", "GET deep ../secret.txt\r\n", "File ..\\secret.txt not found", {}},
      {"an absolute name", "GET deep /etc/passwd\r\n", "File \\etc\\passwd not found", {}},
      {"an absolute name in server form", "GET deep \\etc\\passwd\r\n", "File \\etc\\passwd not found", {}},
      {"a drive letter", "GET deep C:\\secret.txt\r\n", "File C:\\secret.txt not found", {}},
      {"a folder link out of the catalog", "GET deep link/secret.txt\r\n", "File link\\secret.txt not found", {}},
      {"a file link out of the catalog", "GET docs escape.txt\r\n", "File escape.txt not found", {}},
      {"an item whose file is gone names the item", "GET docs gone\r\n", "File gone not found", {}},
      {"a missing file of the folder names the request", "GET docs nosuch.txt\r\n", "File nosuch.txt not found",
       {}},
      {"a missing file of a sub-folder names the request", "GET deep sub/nosuch.txt\r\n",
       "File sub\\nosuch.txt not found", {}},
      {"an unknown catalog", "GET nosuch plain.txt\r\n", "Catalog or item nosuch not found", {}},
      {"an unknown item of a catalog without a folder", "GET itemsonly plain.txt\r\n",
       "Catalog or item plain.txt not found", {}},
      {"an item of a catalog without a folder", "GET itemsonly PLAIN\r\n",
       "Enclosed item PLAIN [plain.txt] from the catalog itemsonly", {{"plain.txt", kPlainBytes}}},
      {"a wrong item password", "GET locked key guess\r\n", "Incorrect password", {}},
      {"a missing item password", "GET locked key\r\n", "Incorrect password", {}},
      {"the item password", "GET locked key secret\r\n", "Enclosed item key [plain.txt] from the catalog locked",
       {{"plain.txt", kPlainBytes}}},
      {"several requests, one reply", "GET docs plain.txt\r\nGET nosuch x\r\nHELLO there\r\nGET deep sub/inner.txt\r\n",
       "Enclosed item plain.txt [plain.txt] from the catalog Docs\r\n\r\nCatalog or item nosuch not found\r\n\r\n"
       "Enclosed item sub\\inner.txt [inner.txt] from the catalog deep",
       {{"plain.txt", kPlainBytes}, {"inner.txt", kInnerBytes}}},
      {"the body ends at an empty line", "GET docs plain.txt\r\n\r\nGET deep sub/inner.txt\r\n",
       "Enclosed item plain.txt [plain.txt] from the catalog Docs", {{"plain.txt", kPlainBytes}}},
      {"the body ends at a dot line", "GET docs plain.txt\r\n..\r\nGET deep sub/inner.txt\r\n",
       "Enclosed item plain.txt [plain.txt] from the catalog Docs", {{"plain.txt", kPlainBytes}}},
  };
  // Each request gets its own AnswerTo, then a single ReadAll parses every reply in one python
  // run.
  std::vector<std::string> stored;
  for (const TCase& c : cases) {
    stored.push_back(AnswerTo(c.body));
  }
  const std::vector<TReply> replies = ReadAll(stored);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TReply& reply = replies[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply.subject, "Catalog server response");
    EXPECT_EQ(reply.to, "<a@remote.example>");
    EXPECT_EQ(reply.from, "<files@example.com>");
    // With the default originator setting, the reply comes from the null sender.
    EXPECT_EQ(reply.envelopeFrom, "<>");
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.attachments, c.attachments);
    // The secret file's text must appear nowhere in the stored reply.
    EXPECT_EQ(reply.raw.find("root:x"), std::string::npos) << outsideNote;
    EXPECT_EQ(reply.raw.find("cm9vdDp4OjA6MDpzZWNyZXQK"), std::string::npos) << outsideNote;
  }
}

TEST_F(CatalogServer, PackagesAreNamedByTheCatalogAndHoldTheNamedFolder) {
  struct TCase {
    const char* body;
    const char* attachment;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // "bundle sub" packs the sub folder, so the package holds inner.txt; "dotted" packs a single
  // named file.
  const TCase cases[] = {
      {"GET bundle sub", "bundle.qdp", {{"inner.txt", kInnerBytes}}},
      {"GET unnamed sub", "package.qdp", {{"inner.txt", kInnerBytes}}},
      {"GET dotted plain.txt", "release.zip", {{"plain.txt", kPlainBytes}}},
      // Nothing of that name: the package still goes, empty.
      {"GET bundle nothing-here", "bundle.qdp", {}},
  };
  std::vector<std::string> stored;
  for (const TCase& c : cases) {
    stored.push_back(AnswerTo(std::string(c.body) + "\r\n"));
  }
  // A package through a link out of the folder is refused like a file.
  stored.push_back(AnswerTo("GET bundle link\r\n"));
  const std::vector<TReply> replies = ReadAll(stored);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TReply& reply = replies[i];
    SCOPED_TRACE(c.body);
    ASSERT_EQ(reply.attachments.size(), 1u) << reply.text;
    EXPECT_EQ(reply.attachments[0].first, c.attachment);
    EXPECT_EQ(reply.text.rfind(std::string("Enclosed item ") + c.attachment + " [", 0), 0u) << reply.text;
    // Package entries carry the file name only, so inner.txt appears without its folder.
    EXPECT_EQ(Unpacked(reply.attachments[0].second), c.files);
  }
  const TReply& refused = replies.back();
  // The link gets the same "not found" text as a missing file, and no attachment.
  EXPECT_EQ(refused.text, "File link not found");
  EXPECT_TRUE(refused.attachments.empty());
  // The built packages do not stay in the temporary folder.
  EXPECT_TRUE(testsupport::FilesEndingIn(GetTempDir(), ".tmp").empty());
}

TEST_F(CatalogServer, DirListsTheCatalogFolderOrASubFolderOfARecursiveOne) {
  struct TCase {
    const char* body;
    std::vector<std::string> listed;      // file names that must be listed
    std::vector<std::string> notListed;   // and must not
  };
  // A listing line gives the item name, the file name and the size; for files of the folder both
  // names are the file name. Files behind links and outside the folder are not listed, and a path
  // that leads out of the folder lists the catalog folder itself.
  const TCase cases[] = {
      {"DIR docs", {"annual report, annual report.pdf, 5005 bytes, ", "plain.txt, plain.txt, 32 bytes, "},
       {"inner.txt", "escape.txt", "secret"}},
      // Not recursive: the sub-folder is ignored, the folder itself listed.
      {"DIR docs sub", {"plain.txt, plain.txt, 32 bytes, "}, {"inner.txt"}},
      {"DIR deep sub", {"inner.txt, inner.txt, 12 bytes, "}, {"plain.txt"}},
      {"DIR deep ../outside", {"plain.txt, plain.txt, 32 bytes, "}, {"secret"}},
      {"DIR deep /etc", {"plain.txt, plain.txt, 32 bytes, "}, {"passwd"}},
  };
  std::vector<std::string> stored;
  for (const TCase& c : cases) {
    stored.push_back(AnswerTo(std::string(c.body) + "\r\n"));
  }
  // A sub-folder that is a link out of the catalog lists nothing.
  stored.push_back(AnswerTo("DIR deep link\r\n"));
  const std::vector<TReply> replies = ReadAll(stored);
  EXPECT_EQ(replies.back().text, "File link not found");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TReply& reply = replies[i];
    SCOPED_TRACE(c.body);
    EXPECT_TRUE(reply.attachments.empty());
    // The heading uses the catalog's stored name, so "docs" shows as Docs.
    const std::string catalogName = std::string(c.body).find("docs") != std::string::npos ? "Docs" : "deep";
    EXPECT_EQ(reply.text.rfind("The " + catalogName + " catalog contains the following files:\r\n", 0), 0u)
        << reply.text;
    for (const std::string& line : c.listed) EXPECT_NE(reply.text.find(line), std::string::npos) << line;
    for (const std::string& name : c.notListed) EXPECT_EQ(reply.text.find(name), std::string::npos) << name;
  }
  // A listing line ends with the file's time and date.
  const std::string& text = replies[2].text;
  // replies[2] answers "DIR deep sub"; a '/' and a ':' after its line stand for the date and the
  // time.
  const std::size_t line = text.find("inner.txt, inner.txt, 12 bytes, ");
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(text.find('/', line), std::string::npos) << text;
  EXPECT_NE(text.find(':', line), std::string::npos) << text;
}

TEST_F(CatalogServer, PasswordAndRightsComeBeforeTheRequest) {
  struct TCase {
    const char* name;
    bool getAllowed;
    const char* body;
    const char* text;
    std::size_t attachments;
  };
  // The catalog password is the first word after GET and is compared case-sensitively. Without the
  // GET right the answer is "Insufficient rights", whether or not the password is right.
  const TCase cases[] = {
      {"no password", true, "GET docs plain.txt", "Incorrect password", 0},
      {"a wrong password", true, "GET wrong docs plain.txt", "Incorrect password", 0},
      {"GET not allowed outweighs the password", false, "GET docs plain.txt", "Insufficient rights", 0},
      {"GET not allowed with the password", false, "GET Pass-1 docs plain.txt", "Insufficient rights", 0},
      {"the password", true, "GET Pass-1 docs plain.txt", "Enclosed item plain.txt [plain.txt] from the catalog Docs",
       1},
      {"the password in other letters", true, "GET pass-1 docs plain.txt", "Incorrect password", 0},
  };
  std::vector<std::string> stored;
  for (const TCase& c : cases) {
    Clear();
    // The account is saved again for each case, with that case's password and GET right.
    Catalog([&c](TAccountRecord& r) {
      r.SetCatalogPassword("Pass-1");
      r.SetCatalogGet(c.getAllowed);
    });
    EXPECT_TRUE(Send(std::string(c.body) + "\r\n")) << c.name;
    stored.push_back(OnlyQueued());
  }
  // DIR and SENDTO have their own rights.
  Clear();
  Catalog([](TAccountRecord& r) {
    r.SetCatalogDir(false);
    r.SetCatalogSendTo(false);
  });
  ASSERT_TRUE(Send("DIR docs\r\nSENDTO b@remote.example\r\n"));
  stored.push_back(OnlyQueued());
  const std::vector<TReply> replies = ReadAll(stored);
  // SENDTO was refused, so the reply still goes to the requester.
  EXPECT_EQ(replies.back().to, "<a@remote.example>");
  // Each refused command gets its own line, and the answers are joined by an empty line.
  EXPECT_EQ(replies.back().text, "Insufficient rights\r\n\r\nInsufficient rights");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TReply& reply = replies[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.attachments.size(), c.attachments);
    EXPECT_EQ(reply.raw.find("Pass-1"), std::string::npos) << "the password is never echoed";
  }
}

TEST_F(CatalogServer, TheReplyGoesToOneAddressThatIsNotTheCatalog) {
  struct TCase {
    const char* name;
    std::string headers;
    std::string sender;
    std::string body;
    const char* to;  // nullptr: no reply at all
  };
  // Reply-To wins over From, and the envelope sender is used only when there is no From. SENDTO,
  // or a lower-case mailto with brackets, changes the address for the whole reply, even when it
  // comes before the request. A list separated by ';' is ignored. No reply goes to any alias of
  // the catalog in any case, to the null sender, or when no line gets an answer.
  const TCase cases[] = {
      {"Reply-To before From", "From: a@remote.example\r\nReply-To: Other <r@remote.example>\r\n",
       "<a@remote.example>", "GET docs plain.txt\r\n", "<r@remote.example>"},
      {"the envelope sender without From", "", "<env@remote.example>", "GET docs plain.txt\r\n",
       "<env@remote.example>"},
      {"SENDTO alone", "From: a@remote.example\r\n", "<a@remote.example>", "SENDTO b@remote.example\r\n",
       "<b@remote.example>"},
      {"MAILTO before the request", "From: a@remote.example\r\n", "<a@remote.example>",
       "mailto <b@remote.example>\r\nGET docs plain.txt\r\n", "<b@remote.example>"},
      {"a SENDTO list is not taken", "From: a@remote.example\r\n", "<a@remote.example>",
       "SENDTO b@remote.example;c@remote.example\r\nGET docs plain.txt\r\n", "<a@remote.example>"},
      {"a forged From naming the catalog", "From: files@example.com\r\n", "<>", "GET docs plain.txt\r\n", nullptr},
      {"a From naming another alias of the catalog", "From: Catalog@Example.com\r\n", "<>",
       "GET docs plain.txt\r\n", nullptr},
      {"SENDTO the catalog itself", "From: a@remote.example\r\n", "<a@remote.example>",
       "SENDTO files@example.com\r\nGET docs plain.txt\r\n", nullptr},
      {"the null sender without From", "", "<>", "GET docs plain.txt\r\n", nullptr},
      {"no line answers", "From: a@remote.example\r\n", "<a@remote.example>", "HELLO\r\nLIST docs\r\n", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    ASSERT_TRUE(Send(c.body, c.headers, c.sender));
    if (c.to == nullptr) {
      // generatedTo_ must stay empty, because local deliveries would be recorded here too.
      EXPECT_TRUE(generatedTo_.empty()) << generatedTo_.front();
      continue;
    }
    // A single generated message whose recipient list is the one address followed by ';'.
    EXPECT_EQ(generatedTo_, std::vector<std::string>{std::string(c.to) + ";"});
    // The envelope and the header name the one recipient.
    const std::string stored = OnlyQueued();
    const std::string to = std::string("To: ") + c.to + "\r\n";
    // The queue envelope carries the address, found with the CR LF before it.
    EXPECT_NE(stored.find("\r\n" + to), std::string::npos) << stored.substr(0, 400);
    // The first "To: " after the Received line is the header naming that same address, so no other
    // To header comes first.
    EXPECT_EQ(stored.find("To: ", stored.find("Received: ")), stored.find(to, stored.find("Received: ")));
  }
  // SENDTO alone: a text part and nothing else.
  Clear();
  ASSERT_TRUE(Send("SENDTO b@remote.example\r\n"));
  const TReply alone = OnlyReply();
  // SENDTO alone gives an empty text part.
  EXPECT_EQ(alone.text, "");
  EXPECT_TRUE(alone.attachments.empty());
  // Nothing of the reply stays in the temporary folder.
  EXPECT_EQ(testsupport::FilesEndingIn(Native("temp/"), ".tmp"), std::vector<std::string>{Native("temp/request.tmp")});
}

TEST_F(CatalogServer, TheEnvelopeSenderFollowsTheOriginatorAndTheNestingIsCarried) {
  // Originator 0 sends from the null sender, 1 from the requester and 2 from the catalog's own
  // address.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "<>"}, {1, "<a@remote.example>"}, {2, "<files@example.com>"}};
  for (const auto& [originator, sender] : cases) {
    SCOPED_TRACE(sender);
    Clear();
    Catalog([originator](TAccountRecord& r) { r.SetCatalogOriginator(originator); });
    ASSERT_TRUE(Send("GET docs plain.txt\r\n"));
    std::string envelopeFrom;
    // Only the envelope sender matters here; the message text is discarded.
    MessageOf(OnlyQueued(), envelopeFrom);
    EXPECT_EQ(envelopeFrom, sender);
  }

  // The reply to a local requester goes on with the request's depth: at the
  // deepest level it is not delivered, so two servers cannot answer each
  // other for ever.
  Catalog([](TAccountRecord&) {});
  Clear();
  // The reply carries the request's nesting: at kMaxNesting - 2 it is delivered to john, at
  // kMaxNesting - 1 it is not.
  ASSERT_TRUE(Send("GET docs plain.txt\r\n", "From: john@example.com\r\n", "<john@example.com>", kMaxNesting - 2));
  EXPECT_EQ(Mailbox("john").size(), 1u);
  Clear();
  ASSERT_TRUE(Send("GET docs plain.txt\r\n", "From: john@example.com\r\n", "<john@example.com>", kMaxNesting - 1));
  EXPECT_TRUE(Mailbox("john").empty());
}

TEST_F(CatalogServer, TheSubjectCarriesOneRequestWhenSoSet) {
  // With the command taken from the subject, the decoded encoded-word Subject is the request, and
  // the GET in the body is not answered.
  Catalog([](TAccountRecord& r) { r.SetCatalogCommandInSubject(true); });
  const std::string text =
      "From: a@remote.example\r\nTo: files@example.com\r\nSubject: =?utf-8?Q?GET_docs_plain.txt?=\r\n\r\n"
      "GET deep sub/inner.txt\r\n.\r\n";
  TSMTPConnection r;
  r.Sender = "<a@remote.example>";
  r.MessageFile = installation_.Write("temp/request.tmp", text);
  SetRecipientList(r, "files@example.com");
  ASSERT_TRUE(DeliverMessage(r, false));
  // Only the subject's request is answered, with plain.txt.
  const TReply reply = OnlyReply();
  EXPECT_EQ(reply.text, "Enclosed item plain.txt [plain.txt] from the catalog Docs");
  ASSERT_EQ(reply.attachments.size(), 1u);
  EXPECT_EQ(reply.attachments[0].second, kPlainBytes);
}

TEST_F(CatalogServer, AMissingOrUnreadableCatalogFileFindsNoCatalog) {
  std::vector<std::string> stored;
  // A missing file, an empty name and a name with parent steps all find no catalog, so docs is
  // unknown.
  for (const char* file : {"missing.xml", "", "..\\..\\catalog.xml"}) {
    Clear();
    Catalog([file](TAccountRecord& r) { r.SetCatalogFile(file); });
    EXPECT_TRUE(Send("GET docs plain.txt\r\n")) << file;
    stored.push_back(OnlyQueued());
  }
  for (const TReply& reply : ReadAll(stored)) {
    EXPECT_EQ(reply.text, "Catalog or item docs not found");
    EXPECT_TRUE(reply.attachments.empty());
  }
}

TEST_F(CatalogServer, AReplyThatCannotBeWrittenIsNotSent) {
  // The temporary folder is a file: no message file can be made there.
  fs::remove_all(Native("temp2"));
  installation_.Write("temp2", "not a folder");
  const std::string oldTemp = ServerSettings().TempPath();
  // The temp setting is restored right after this delivery, so the later request here and other
  // tests use the normal folder.
  ServerSettings().SetTempPath(Native("temp2") + "/");
  const std::string text = "From: a@remote.example\r\nSubject: x\r\n\r\nGET docs plain.txt\r\n.\r\n";
  TSMTPConnection r;
  r.Sender = "<a@remote.example>";
  r.MessageFile = installation_.Write("request.tmp", text);
  SetRecipientList(r, "files@example.com");
  // Delivery to the catalog still reports success when the reply file cannot be made; the reply
  // just does not reach the queue.
  EXPECT_TRUE(DeliverMessage(r, false));
  ServerSettings().SetTempPath(oldTemp);
  // Nothing was queued while the temp folder was a file.
  EXPECT_TRUE(Queued().empty());
  // With its folder back the same request is answered.
  ASSERT_TRUE(Send("GET docs plain.txt\r\n"));
  // The same request, once temp is back, gives one reply.
  EXPECT_EQ(Queued().size(), 1u);
}

// The bytes of a stored reply's body: everything after its header block up
// to the end of data line, as the queue holds it.
std::size_t CatalogBodySize(const std::string& stored) {
  // The body is what lies between the empty line after the headers and the final ".\r\n". A text
  // without an empty line, too short, or not ending in CR LF "." CR LF gives npos. For
  // "H\r\n\r\nB\r\n.\r\n", 11 bytes with headerEnd 1, the size is 11 - 3 - 5 = 3, the bytes of
  // "B\r\n".
  const std::size_t headerEnd = stored.find("\r\n\r\n");
  const std::string end = "\r\n.\r\n";
  if (headerEnd == std::string::npos || stored.size() < headerEnd + 4 + 3 ||
      stored.compare(stored.size() - end.size(), end.size(), end) != 0)
    return std::string::npos;
  return stored.size() - 3 - (headerEnd + 4);
}

// A request of many lines makes one bounded reply: each file once, however
// its path is written, and every byte of the reply (its text with the
// listings, each part's header lines, the base64) within the server's
// message size. The answer that would pass it becomes the "full" line, and
// nothing follows it.
TEST_F(CatalogServer, EachFileGoesOnceAndTheWholeReplyStaysWithinTheLimit) {
  // An empty file and a hard link to plain.txt add cases for the request counting and the size
  // checks.
  installation_.Write("files/empty.txt", "");
  fs::create_hard_link(Native("files/plain.txt"), Native("files/hard.txt"));
  // Without a configured limit, a reply may reach 100 MiB.
  EXPECT_EQ(CatalogReplyLimit(), 100u * 1024 * 1024);
  // The report (5,007 bytes) takes 6,862 in base64 lines; plain.txt 46.
  EXPECT_EQ(CatalogEncodedSize(kReportBytes.size()), 6862u);
  // Base64 of 32 bytes is 11 groups of four, 44 characters, plus CR LF, giving 46. kReportBytes,
  // 5,005 bytes, makes 1,669 groups, 6,676 characters in 93 lines of at most 72, and 93 CR LF
  // pairs bring that to 6,862.
  EXPECT_EQ(CatalogEncodedSize(kPlainBytes.size()), 46u);
  EXPECT_EQ(CatalogEncodedSize(0), 0u);

  auto repeated = [](const std::function<std::string(int)>& line, int count) {
    std::string body;
    for (int i = 0; i < count; ++i) body += line(i) + "\r\n";
    return body;
  };
  // dots grows by ".\\" on each call, so line i names plain.txt behind i + 1 such steps, from
  // ".\\plain.txt" up to 200 of them.
  std::string dots;
  const std::string pathVariants = repeated(
      [&dots](int) {
        dots += ".\\";
        return "GET deep " + dots + "plain.txt";
      },
      200);
  const std::string boundaryRequest =
      "GET docs plain.txt\r\nGET docs \"annual report\"\r\nGET deep sub/inner.txt\r\n";
  // The exact size of the reply to boundaryRequest, measured below.
  constexpr std::int64_t kMeasured = -1;
  const std::string full = " not sent: the reply is full";
  struct TCase {
    const char* name;
    std::int64_t limit;  // 0: none; below 0: the measured size plus one more than it
    std::string body;
    std::vector<std::string> names;  // the attached files, in order
    std::string lastLine;            // of the text
  };
  // A limit of kMeasured becomes the measured size, and kMeasured - 1 one byte less. Each file
  // goes once however it is written, but a hard link is a file of its own. At 100,000 bytes the
  // empty-file and DIR floods fill the reply and end in the full line. At 6,900, plain.txt fits,
  // the 6,862-byte report part does not, and the request after it gets nothing.
  const TCase cases[] = {
      {"one file written many ways", 0, pathVariants + "GET deep sub/./inner.txt\r\nGET deep sub//inner.txt\r\n"
                                            "GET deep sub/inner.txt\r\nGET bundle sub\r\nGET bundle ./sub\r\n",
       {"plain.txt", "inner.txt", "bundle.qdp"}, "Enclosed item bundle.qdp [sub] from the catalog bundle"},
      {"a hard link is a file of its own", 0, "GET deep plain.txt\r\nGET deep hard.txt\r\nGET deep ./hard.txt\r\n",
       {"plain.txt", "hard.txt"}, "Enclosed item .\\hard.txt [hard.txt] from the catalog deep"},
      {"4,000 requests of an empty file", 100000, repeated([](int) { return "GET deep empty.txt"; }, 4000),
       {"empty.txt"}, "Item empty.txt" + full},
      {"a DIR flood", 100000, repeated([](int) { return "DIR docs"; }, 4000), {}, "Item docs" + full},
      {"a reply of exactly the limit", kMeasured, boundaryRequest, {"plain.txt", "annual report.pdf", "inner.txt"},
       "Enclosed item sub\\inner.txt [inner.txt] from the catalog deep"},
      {"one byte over the limit", kMeasured - 1, boundaryRequest, {"plain.txt", "annual report.pdf"},
       "Item sub\\inner.txt" + full},
      {"nothing after the full line", 6900, boundaryRequest + "GET docs plain.txt\r\n", {"plain.txt"},
       "Item annual report" + full},
  };

  // Active with a size of 0 lets the measuring request run without a limit, the "0: none" of the
  // cases.
  ServerSettings().SetMaxMailSizeActive(true);
  ServerSettings().SetMaxMailSize(0);
  ASSERT_TRUE(Send(boundaryRequest));
  // The reply size for boundaryRequest, the base for the kMeasured cases.
  const std::size_t measured = CatalogBodySize(OnlyQueued());
  ASSERT_NE(measured, std::string::npos);
  std::vector<std::string> stored;
  for (const TCase& c : cases) {
    const std::int64_t limit =
        c.limit >= 0 ? c.limit : static_cast<std::int64_t>(measured) + (c.limit - kMeasured);
    ServerSettings().SetMaxMailSize(static_cast<std::int32_t>(limit));
    Clear();
    EXPECT_TRUE(Send(c.body)) << c.name;
    stored.push_back(OnlyQueued());
  }
  // The limit is switched off again so that nothing later runs with it.
  ServerSettings().SetMaxMailSizeActive(false);
  ServerSettings().SetMaxMailSize(0);
  const std::vector<TReply> replies = ReadAll(stored);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const TReply& reply = replies[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (const auto& attachment : reply.attachments) names.push_back(attachment.first);
    EXPECT_EQ(names, c.names);
    const std::size_t size = CatalogBodySize(stored[i]);
    const std::size_t cut = reply.text.rfind("\r\n");
    const std::string last = cut == std::string::npos ? reply.text : reply.text.substr(cut + 2);
    // The full line itself is left out only where it would pass the limit.
    if (c.limit <= 0 || last == c.lastLine || reply.text.find(full) != std::string::npos) {
      EXPECT_EQ(last, c.lastLine);
    } else {
      // Otherwise the full line was left out, and it must have been too big: its text plus 4 bytes
      // of line breaks would pass the limit.
      EXPECT_GT(size + c.lastLine.size() + 4, static_cast<std::size_t>(c.limit)) << last;
    }
    // find and rfind agree only when the full line occurs at most once.
    EXPECT_EQ(reply.text.find(full), reply.text.rfind(full)) << "one full line at most";
    if (c.limit == kMeasured) {
      EXPECT_EQ(size, measured);
    }
    if (c.limit < 0) {
      // Each limited reply's body, as CatalogBodySize counts it, stays within its limit.
      EXPECT_LE(size, static_cast<std::size_t>(measured + (c.limit - kMeasured)));
    } else if (c.limit > 0) {
      EXPECT_LE(size, static_cast<std::size_t>(c.limit));
    }
  }
  EXPECT_TRUE(testsupport::FilesEndingIn(GetTempDir(), ".tmp").empty()) << "a package was left behind";
}

// A catalog folder written without its place lies in the config folder,
// whatever the working folder of the process is.
TEST_F(CatalogServer, ARelativeCatalogFolderLiesInTheConfigFolder) {
  // The same name exists under config/rel and in the working folder, so the attachment shows which
  // folder was read.
  installation_.Write("config/rel/cwdfile.txt", "from the config folder");
  testsupport::TempDir working;
  working.write("rel/cwdfile.txt", "from the working folder");
  working.write("cwdfile.txt", "from the working folder");
  TCatalogItem relative;
  relative.Name = "rel";
  relative.Path = "rel";
  relative.PathEnabled = true;
  TCatalogItem here = relative;
  here.Name = "here";
  here.Path = ".";
  TCatalogItem climbing = relative;
  climbing.Name = "up";
  climbing.Path = "..\\outside";
  installation_.Write("config/catalog.xml", CatalogFileText({relative, here, climbing}));
  const fs::path before = fs::current_path();
  // The working folder is changed only for the requests and is put back before any assertion can
  // end the test.
  fs::current_path(working.path());
  std::vector<std::string> stored;
  for (const char* request : {"GET rel cwdfile.txt\r\n", "GET here cwdfile.txt\r\n", "GET up secret.txt\r\n",
                              "DIR rel\r\n"}) {
    Clear();
    EXPECT_TRUE(Send(request));
    stored.push_back(OnlyQueued());
  }
  fs::current_path(before);
  const std::vector<TReply> replies = ReadAll(stored);
  ASSERT_EQ(replies.size(), 4u);
  ASSERT_EQ(replies[0].attachments.size(), 1u);
  EXPECT_EQ(replies[0].attachments[0].second, "from the config folder");
  // "." is the config folder itself, which holds no cwdfile.txt, so nothing is attached;
  // "..\\outside" gives no secret.txt either.
  EXPECT_TRUE(replies[1].attachments.empty()) << replies[1].text;
  EXPECT_TRUE(replies[2].attachments.empty()) << replies[2].text;
  // The listing reads the config copy: "from the config folder" is 22 bytes.
  EXPECT_EQ(replies[3].text.rfind("The rel catalog contains the following files:\r\ncwdfile.txt, cwdfile.txt, 22 bytes", 0), 0u)
      << replies[3].text;
}

// Two servers never answer each other: the reply says it is automatic, and
// an automatic message, or one with an answer's subject, gets no reply.
TEST_F(CatalogServer, AutomaticMessagesGetNoReply) {
  ASSERT_TRUE(Send("GET docs plain.txt\r\n"));
  // The reply marks itself as auto-replied.
  EXPECT_NE(OnlyQueued().find("\r\nAuto-Submitted: auto-replied\r\n"), std::string::npos);
  // Either Auto-Submitted value other than "no", or a subject of a catalog or list server answer,
  // stops the reply.
  for (const char* headers : {"Auto-Submitted: auto-replied\r\n", "Auto-Submitted: auto-generated\r\n",
                              "Subject: Catalog server response\r\n", "Subject: List server report: HELP\r\n"}) {
    SCOPED_TRACE(headers);
    Clear();
    EXPECT_TRUE(Send("GET docs plain.txt\r\n", std::string("From: Asker <a@remote.example>\r\n") + headers));
    EXPECT_TRUE(Queued().empty());
  }
  Clear();
  EXPECT_TRUE(Send("GET docs plain.txt\r\n", "From: Asker <a@remote.example>\r\nAuto-Submitted: no\r\n"));
  EXPECT_EQ(Queued().size(), 1u);
}

// From request to mailbox: a local user asks, the reply lands in the user's
// mailbox with the file.
TEST_F(CatalogServer, AGetFromALocalUserBringsTheFileToTheMailbox) {
  // A local requester's reply goes to john's mailbox rather than the queue, and ReadAll reads the
  // mailbox file as well.
  ASSERT_TRUE(Send("GET docs \"annual report\"\r\n", "From: John <john@example.com>\r\n", "<john@example.com>"));
  const std::vector<std::string> box = Mailbox("john");
  ASSERT_EQ(box.size(), 1u);
  const TReply reply = ReadAll(box)[0];
  EXPECT_EQ(reply.subject, "Catalog server response");
  EXPECT_EQ(reply.to, "<john@example.com>");
  ASSERT_EQ(reply.attachments.size(), 1u);
  EXPECT_EQ(reply.attachments[0], (std::pair<std::string, std::string>{"annual report.pdf", kReportBytes}));
  // Nothing goes to the queue for a local reply.
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
