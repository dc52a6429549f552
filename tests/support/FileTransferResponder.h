#pragma once
// The server side of the file transfer commands for the fake control
// service: answers a decoded fetch (4117) or store (4118) request against the
// files of a sandbox folder. It reads the request by its own offsets, apart
// from the client's header class, so that each checks the other.
//
// The sandbox is the server's install folder; its config and mail folders
// are "config/" and "mail/" inside it unless the constructor names others.
// Root codes "1", "2" and "3" resolve below those folders; "0" takes an
// absolute path, or a relative one, which the server opens from its working
// folder, the install folder (a CA delete sends "config\certs\" and a name
// so). Whatever the code, the file must lie inside the sandbox. Either
// separator is accepted. A path is refused (kStatusRefused, nothing read or
// written) when it holds NUL or a ".." component, an absolute path follows a
// code other than "0", or the resolved file (symbolic links followed) lies
// outside the sandbox. A delete removes a link itself, never its target.
//
// A store writes the file whole; a file it creates is the owner's alone
// (mode 0600), as the server keeps what a console stores, and one that
// exists keeps its mode.
//
// Replies: the status dword, then for a fetch the content. 0 done;
// kStatusMissing for a fetch of a file that does not exist;
// kStatusFailed for what cannot be done (a folder, an unreadable file, a
// malformed request, a virtual file nothing here computes).
//
// Virtual files answered here: "/" (the first 31,744 bytes of the file its
// encoded path names, confined like any path), "(" (the IMAP folders of the
// mailbox that holds the file it names, confined, with the public folders,
// ListMailboxFolders; a public folder's owner is looked up under the
// account locks, which a console exchange in the same process holds, so a
// test in one process keeps "sharedimap.dat" empty for it), "!" (the service's sessions
// through the local session request), "=" (a GroupWare call through the
// local call), "0" (a day's log excerpt through QueryLogFile on the
// process's log configuration), and "." and "2" (the message queue's listing, actions and
// folders through the queue's routines on the process's installation), "7"
// and "8" (the challenge queue's list and its lookup, delete, authorize and
// held-message requests, ChallengeView.h, through the challenge store: the
// process's own, or the one a test set), "3" (a group's member lines, nested
// groups expanded, IsGroupMember) and ">" (an address's groups,
// ListMemberGroups, and the requests "address;group;0" add and ";1" remove,
// UpdateGroupMember and RemoveGroupMember), the last two through the store
// on the process's installation, and "-" with a folder (the CA folder's
// "config\certs\"): a fetch answers that folder below the install folder
// packed as a configuration backup of that folder alone (an empty package
// when there is none), a store unpacks the package into it (created when
// missing); the folder and its parent, which the unpacking's "..\" names may
// reach, must lie inside the sandbox; and "-" alone, the whole
// configuration: a fetch answers the package CreateBackupPackage made last
// (kStatusFailed when none), a store restores the package as the console
// restores one locally (UnpackConfigBackup, then FinishConfigRestore). The
// rest answer kStatusFailed.
//
// Copyable and const: a dispatcher may register one for both commands and
// call it from its service thread.
#include <cstdint>
#include <memory>
#include <string>

#include "pages/monitor/ChallengeView.h"

namespace testsupport {

class FileTransferResponder {
 public:
  static constexpr uint32_t kStatusFailed = 1;
  static constexpr uint32_t kStatusMissing = 2;
  static constexpr uint32_t kStatusRefused = 5;

  // `sandbox` is a native folder that exists; the folders are native too
  // (empty: the default inside the sandbox).
  explicit FileTransferResponder(const std::string& sandbox, const std::string& configFolder = {},
                                 const std::string& mailFolder = {});

  // The reply to a decoded 4117 or 4118 request.
  std::string Answer(const std::string& request) const;
  std::string operator()(const std::string& request) const { return Answer(request); }

  // Native folders with a trailing "/".
  const std::string& InstallFolder() const { return install_; }
  const std::string& ConfigFolder() const { return config_; }
  const std::string& MailFolder() const { return mail_; }

  // The store "7" and "8" answer from (LocalChallengeStore until set); its
  // calls run on the service's thread.
  void SetChallengeStore(TChallengeStore store) { challenges_ = std::make_shared<const TChallengeStore>(std::move(store)); }

  // The native file that holds the configuration backup package, made by
  // CreateBackupPackage (the backup request, 4133) and handed out by the
  // virtual file "-"; the caller owns the file. Empty: no backups.
  void SetBackupPackage(std::string file) { backupPackage_ = std::move(file); }
  // Packs the configuration into that file as the console packs a local
  // backup (PackConfigBackup with the settings in memory); its size, or -1
  // when it could not be made.
  int32_t CreateBackupPackage() const;

 private:
  std::string install_;  // the sandbox, canonical
  std::string config_;
  std::string mail_;
  std::shared_ptr<const TChallengeStore> challenges_ = std::make_shared<const TChallengeStore>(LocalChallengeStore());
  std::string backupPackage_;
};

}  // namespace testsupport
