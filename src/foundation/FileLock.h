#pragma once
// An exclusive lock between processes on a lock file: the console in local
// mode and a running service share the server's folders, and a
// read-modify-write of a shared file holds the lock of its folder so that
// neither loses the other's change. Threads of one process still take the
// global lock that guards the file (GlobalLocks.h) as well: the lock file
// is locked per open, so two threads of one process would each get it.
//
// The lock file (a native path) is created when missing, mode 0600, with its
// folder; a symbolic link in its place is not followed (the lock is then not
// held). Blocks until the lock is had; Held() false when the file could not
// be opened or locked, and the caller decides whether to go on without it.
// Released when the object goes. Nothing here throws.
//
// With wait false the lock is only tried: Held() is false at once when
// another holder has it. A lock file that its holder deletes when done may
// be locked by a waiter through the deleted name; NamesFile(path) tells
// whether the locked file is still the one the path names.
#include <string>

#include "foundation/GlobalLocks.h"

class TFileLock {
 public:
  explicit TFileLock(const std::string& nativeLockFile, bool wait = true);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  bool NamesFile(const std::string& nativeLockFile) const;

 private:
  int fd_ = -1;
};

// The lock of one read-modify-write of a shared file (a server or native
// path): the global lock `globalLock` for the threads of this process, then
// a TFileLock on the file's own lock file, its name + ".lck", for the other
// processes (the console in local mode, the services). The lock file is a
// separate file because a whole-file write replaces the file by a rename: a
// lock on the replaced file would no longer exclude anybody. Held() false
// when the lock file could not be had; a caller then leaves the file alone.
class TFileEditLock {
 public:
  TFileEditLock(const std::string& fileName, int globalLock);
  TFileEditLock(const TFileEditLock&) = delete;
  TFileEditLock& operator=(const TFileEditLock&) = delete;
  bool Held() const { return file_.Held(); }

 private:
  GlobalLockGuard global_;  // first: the global lock is always taken before the file lock
  TFileLock file_;
};
