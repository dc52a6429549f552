// The lock between processes on a lock file: held, tried, and told apart
// from a lock on a file that no longer carries the name.
#include "foundation/FileLock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

TEST(FileLockTest, ATriedLockIsRefusedWhileHeldAndKnowsItsFile) {
  TempDir dir;
  const std::string name = dir.file("locks/run.lck");
  {
    TFileLock first(name, false);
    ASSERT_TRUE(first.Held()) << "the folder and the file are made";
    EXPECT_TRUE(first.NamesFile(name));
    // Every open is its own holder, within one process as between two.
    TFileLock second(name, false);
    EXPECT_FALSE(second.Held());
    EXPECT_FALSE(second.NamesFile(name));

    // Its holder removed the file and another took the name: the lock no
    // longer guards what the name stands for.
    ASSERT_EQ(::unlink(name.c_str()), 0);
    TFileLock third(name, false);
    EXPECT_TRUE(third.Held());
    EXPECT_FALSE(first.NamesFile(name));
    EXPECT_TRUE(third.NamesFile(name));
  }
  TFileLock again(name, false);
  EXPECT_TRUE(again.Held()) << "released with its holder";
}

}  // namespace
