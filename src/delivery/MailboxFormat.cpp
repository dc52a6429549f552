#include "delivery/MailboxFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "delivery/Delivery.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "store/settings/PathResolution.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// CR LF "." CR LF, the end of a message in SMTP data form.
constexpr std::int64_t kTerminatorSize = 5;

void MailboxFormatRemoveFile(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool HasExtension(const std::string& name, const std::string& extension) {
  return name.size() > extension.size() && LowerCase(name.substr(name.size() - extension.size())) == extension;
}

// The files and the subfolders of a folder, sorted; symbolic links are
// neither converted nor followed.
void ListFolder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(NativePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    const auto status = it->symlink_status(error);
    if (error) break;
    const std::string name = it->path().filename().string();
    if (std::filesystem::is_regular_file(status))
      files.push_back(name);
    else if (std::filesystem::is_directory(status))
      folders.push_back(name);
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
}

// Hidden folders and the mailbox's own ("~sent" and the like) are not
// message folders; the spam folder is.
bool WalkedSubfolder(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] != '.' && name[0] != '~') return true;
  return LowerCase(name) == "~spam";
}

// Converts one message file; the source goes only once its copy is written.
void ConvertFile(const std::string& folder, const std::string& name, bool toPOP3) {
  const std::string source = folder + name;
  std::string target;
  bool ok = false;
  if (toPOP3) {
    std::string base = name.substr(0, name.rfind('.'));
    if (const std::size_t dash = base.rfind('-'); dash != std::string::npos) base.resize(dash);
    target = folder + base + ".tmp";
    // Never write over another message that already has that name.
    const bool taken = base.empty() || FileSizeOf(target) >= 0;
    if (taken)
      ok = !StoreMessageFile(folder, ".tmp", [&source](const std::string& temporary) {
              return AppendTerminatedCopy(source, temporary);
            }).empty();
    else
      ok = AppendTerminatedCopy(source, target);
  } else {
    ok = !StoreMessageFile(folder, ".imap", [&source](const std::string& temporary) {
            return CopyAsIMAPFile(temporary, source);
          }).empty();
  }
  if (ok) MailboxFormatRemoveFile(source);
}

// Returns true when a check-only walk found a file (the walk stops there).
bool ConvertFolder(const std::string& folder, const std::string& extension, bool toPOP3, bool checkOnly,
                   bool allFolders, bool& found) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  ListFolder(folder, files, folders);
  for (const std::string& name : files) {
    if (!HasExtension(name, extension)) continue;
    found = true;
    if (checkOnly) return true;
    ConvertFile(folder, name, toPOP3);
  }
  if (!allFolders) return false;
  for (const std::string& name : folders)
    if (WalkedSubfolder(name) && ConvertFolder(folder + name + "\\", extension, toPOP3, checkOnly, true, found))
      return true;
  return false;
}

// Moves every file with the extension from one folder to another, under a
// new unique name when its own is taken there.
void MoveMessageFiles(const std::string& from, const std::string& to, const std::string& extension) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  ListFolder(from, files, folders);
  for (const std::string& name : files) {
    if (!HasExtension(name, extension)) continue;
    if (FileMove(from + name, to + name)) continue;
    MoveMessageInto(from + name, to, extension);
  }
}

}  // namespace

bool CopyAsIMAPFile(const std::string& target, const std::string& messageFile) {
  const std::string nativeTarget = NativePath(target);
  constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int out = ::open(nativeTarget.c_str(), kCreate, 0600);
  if (out < 0) {
    const std::size_t slash = target.find_last_of("\\/");
    if (slash == std::string::npos || !ForceDirs(target.substr(0, slash + 1))) return false;
    out = ::open(nativeTarget.c_str(), kCreate, 0600);
    if (out < 0) return false;
  }
  bool ok = false;
  const int in = ::open(NativePath(messageFile).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (in >= 0 && ::fstat(in, &info) == 0 && S_ISREG(info.st_mode)) {
    std::int64_t remaining = info.st_size > kTerminatorSize ? info.st_size - kTerminatorSize : info.st_size;
    std::vector<char> block(kBlockSize);
    std::vector<char> plain;
    plain.reserve(kBlockSize);
    // A "." that starts a block after a block that ended with LF is a
    // stuffed dot as well.
    bool afterLF = false;
    ok = true;
    while (ok && remaining > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kBlockSize));
      const ssize_t got = ::read(in, block.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = false;  // a read error, or the file shrank under us
        break;
      }
      plain.clear();
      for (ssize_t i = 0; i < got; ++i) {
        const char c = block[static_cast<std::size_t>(i)];
        if (!(c == '.' && afterLF)) plain.push_back(c);
        afterLF = c == '\n';
      }
      ok = WriteAll(out, plain.data(), plain.size());
      remaining -= got;
    }
  }
  if (in >= 0) ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(nativeTarget.c_str());
  return ok;
}

bool ConvertMailboxFormat(const std::string& mailboxFolder, bool toPOP3, bool checkOnly, bool allFolders) {
  std::string mailbox;
  std::string inbox;
  MailboxPath(mailboxFolder, false, "", mailbox);
  MailboxPath(mailboxFolder, true, "", inbox);
  if (mailbox.empty() || inbox.empty()) return false;
  const std::string extension = toPOP3 ? ".imap" : ".tmp";
  bool found = false;
  ConvertFolder(toPOP3 && !allFolders ? inbox : mailbox, extension, toPOP3, checkOnly, allFolders, found);
  if (checkOnly) return found;
  if (toPOP3) {
    MoveMessageFiles(inbox, mailbox, ".tmp");
  } else {
    ForceDirs(inbox);
    MoveMessageFiles(mailbox, inbox, ".imap");
  }
  return found;
}

bool ResetFlagsFile(const std::string& folder) {
  if (folder.empty()) return false;
  ForceDirs(folder);
  return SaveStringToFile("", IncludeSlash(folder) + "flagsext.dat");
}

std::string IMAPMessageFileName(const std::string& base, bool useBase) {
  if (useBase) return base + ".imap";
  const std::string name = UniqueFileName(base, "");
  return name.empty() ? std::string() : name + ".imap";
}
