#pragma once
// A fixture installation for the queue tests: the domain example.com with a
// POP3 user "john" and an IMAP user "imap" (inbox folder "Work"), and
// messages in every queue folder, a mailbox, a spam folder, and one file
// outside them that nothing may touch.
#include <filesystem>
#include <map>
#include <string>

#include "store/accounts/AccountFixture.h"

namespace monitortest {

using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;

inline std::string Message(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: <admin@example.com>\r\nSubject: " + subject + "\r\n\r\nBody\r\n";
}

// A fixture installation: the domain example.com with a POP3 user "john" and
// an IMAP user "imap" (inbox folder "Work"), and files in every queue folder.
class QueueInstallation : public TAccountInstallation {
 public:
  QueueInstallation() {
    WriteUsers("example.com",
               {TRecordBytes().Byte(0, 0).Str(260, 255, "john").Str(1028, 127, "example.com\\john\\"),
                TRecordBytes().Byte(0, 0).Str(260, 255, "imap").Str(1028, 127, "example.com\\imap\\").Byte(665, 2)
                    .Str(666, 91, "Work;")});
    Write("mail/forward/abc.tmp", Message("Ann <ann@example.org>", "=?utf-8?q?Caf=C3=A9?="));
    Write("mail/forward/def-123_4.tmp", Message("bob@example.org", "Deferred"));
    Write("mail/forward/ghi.tm$", Message("cy@example.org", "Going out"));
    Write("mail/forward/retry/old-99_2.tmp", Message("dan@example.org", "Retried"));
    Write("temp/in1.tmp", Message("eve@example.org", "Arriving"));
    Write("mail/example.com/john/~spam/a.tmp", Message("x@example.org", "Spam A"));
    Write("mail/example.com/john/~spam/b.imap", Message("y@example.org", "Spam B"));
    Write("mail/example.com/john/~spam/c.txt", "not a message");
    Write("mail/example.com/john/m1.tmp", Message("z@example.org", "Hello"));
    Write("mail/example.com/imap/Work/w1.imap", Message("w@example.org", "Work"));
    Write("outside.tmp", "must stay");
  }
  // Every file below the install folder with its content, by relative path.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Native("")))
      if (entry.is_regular_file() && entry.path().filename() != "users.cfg" &&
          entry.path().string().find("/config/") == std::string::npos &&
          entry.path().string().find("/logs/") == std::string::npos)
        files[std::filesystem::relative(entry.path(), Native("")).string()] = testsupport::TempDir::read(entry.path().string());
    return files;
  }
};


}  // namespace monitortest
