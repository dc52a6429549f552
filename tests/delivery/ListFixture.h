/*
 * Sets up each test in a temporary installation. The host is mail.example.com, and users john and
 * mary are saved under example.com with mailbox folders. Direct delivery is off, so remote
 * recipients land as queue files under mail/forward/. Helpers save the list "news" with its member
 * file config/news.txt, build incoming messages addressed to it, and read back the queue files,
 * the mailboxes and what is left in temp. Every save goes through Save, which reuses one
 * account-number slot per primary alias. TearDown waits for the list threads before it puts back
 * the clock, services and settings it changed.
 */
#pragma once
// An installation with a mailing list "news@example.com", local users john
// and mary, the delivery engine wired, remote recipients queued one file per
// delivered batch, and a wait for the list threads, for the tests of list
// files, list threads and distribution.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "delivery/DeliveryEngineWiring.h"
#include "delivery/ListThread.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TempDir.h"

namespace listtest {

class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    installation_.WithTempFolder().WithHostName("mail.example.com");
    // Message-engine services are reset here and again in TearDown, so nothing a previous test
    // installed carries over.
    SetMessageEngineServices({});
    testsupport::WireDeliveryEngine();
    ServerSettings().SetDirectDelivery(false);
    ServerSettings().SetMaxMTARecipients(1000);
    ServerSettings().SetSpamEngineActive(false);
    User("john");
    User("mary");
  }
  void TearDown() override {
    // The wait comes first, so no list thread still running sees the clock and settings being put
    // back below.
    EXPECT_TRUE(WaitForListThreads(std::chrono::seconds(30))) << "a list thread still runs";
    SetListClock({});
    SetMessageEngineServices({});
    ServerSettings().SetDirectDelivery(true);
    ServerSettings().SetMaxMTARecipients(0);
  }

  void User(const std::string& alias) {
    TAccountRecord r = accounttest::MakeAccount(TAccountType::User, alias, alias, "pw");
    r.SetMailboxFolder("example.com\\" + alias + "\\");
    Save(r);
  }
  void Save(const TAccountRecord& r) {
    // emplace leaves an existing entry alone. The first save of an alias passes -1, and every
    // later save of that alias passes the same map slot to SaveAccount.
    auto known = numbers_.emplace(r.PrimaryAlias(), -1).first;
    ASSERT_TRUE(SaveAccount("example.com", r, known->second, ""));
  }
  // The list "news" (aliases news;announce) reading config/news.txt.
  TAccountRecord List(const std::function<void(TAccountRecord&)>& fill = {}) {
    // Each call starts from a fresh record, so fill sees the defaults below and not a previous
    // call's changes.
    TAccountRecord r = accounttest::MakeAccount(TAccountType::MailingList, "news;announce");
    r.SetMembersSource("news.txt;");
    r.SetOwner("owner@remote.example");
    if (fill) fill(r);
    Save(r);
    return r;
  }
  void Members(const std::string& text) { installation_.Write("config/news.txt", text); }
  // n remote members m0@remote.example ...
  static std::string RemoteMembers(int n, const std::string& domain = "remote.example") {
    std::string text;
    for (int i = 0; i < n; ++i) text += "m" + std::to_string(i) + "@" + domain + "\r\n";
    return text;
  }

  TSMTPConnection Message(const std::string& text, const std::string& sender = "<poster@remote.example>") {
    TSMTPConnection r;
    r.Sender = sender;
    r.MessageFile = installation_.Write("temp/incoming.tmp", text);
    // The recorded size is that of the text as written, terminating ".\r\n" included.
    r.MessageSize = static_cast<std::uint32_t>(text.size());
    SetRecipientList(r, "news@example.com");
    return r;
  }
  static std::string Text(const std::string& subject, const std::string& body = "body\r\n",
                          const std::string& extra = "") {
    // The body must end in CRLF, because the terminating "." line is appended right after it.
    return "From: Poster <poster@remote.example>\r\nTo: news@example.com\r\nSubject: " + subject + "\r\n" + extra +
           "\r\n" + body + ".\r\n";
  }
  void Settle() { ASSERT_TRUE(WaitForListThreads(std::chrono::seconds(60))); }

  // Queue files (texts) in the order written, without the generated ones
  // (from the null sender) unless asked.
  std::vector<std::string> Queued(bool generated = false) const {
    std::vector<std::string> files =
        testsupport::FilesEndingIn(installation_.Native("mail/forward/"), ".tmp");
    // The files are sorted by name before they are read.
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const std::string& file : files) {
      const std::string text = testsupport::TempDir::read(file);
      // A file counts as generated when a "From: <>" line opens it or appears after any line
      // break.
      const bool isGenerated = text.find("\r\nFrom: <>\r\n") != std::string::npos || text.rfind("From: <>\r\n", 0) == 0;
      if (isGenerated == generated) texts.push_back(text);
    }
    return texts;
  }
  // Only "To: <" lines at the start of a line in the part before the first blank line are counted.
  // A file with three such lines counts 3, while a "To:" inside the body does not.
  static int ToLines(const std::string& queueFile) {
    int n = 0;
    const std::string head = queueFile.substr(0, queueFile.find("\r\n\r\n"));
    for (std::size_t at = 0; (at = head.find("To: <", at)) != std::string::npos; ++at)
      if (at == 0 || head[at - 1] == '\n') ++n;
    return n;
  }
  // Every queue file, list batches from the null sender included.
  std::vector<std::string> AllQueued() const {
    std::vector<std::string> texts = Queued(false);
    for (const std::string& text : Queued(true)) texts.push_back(text);
    return texts;
  }
  std::vector<int> BatchSizes() const {
    std::vector<int> sizes;
    for (const std::string& q : AllQueued()) sizes.push_back(ToLines(q));
    // Sorting through reverse iterators gives descending order, so {1, 3, 2} becomes {3, 2, 1}.
    std::sort(sizes.rbegin(), sizes.rend());
    return sizes;
  }
  std::vector<std::string> Box(const std::string& alias) const {
    std::vector<std::string> texts;
    for (const std::string& f : testsupport::FilesEndingIn(installation_.Native("mail/example.com/" + alias + "/"), ".tmp"))
      texts.push_back(testsupport::TempDir::read(f));
    return texts;
  }
  // Files left in the temp folder but the incoming message.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(installation_.Native("temp")))
      if (e.path().filename() != "incoming.tmp") names.push_back(e.path().filename().string());
    return names;
  }

  accounttest::TAccountInstallation installation_;
  std::map<std::string, std::int32_t> numbers_;
};

}  // namespace listtest
