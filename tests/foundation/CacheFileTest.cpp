/*
 * Tests TCacheFile, which opens a named file, reads up to a given number of bytes and rewrites the
 * text in place. A missing file is made empty, and a shorter rewrite cuts the file to the new
 * length. Anything but a regular file (a symlink, a folder, a fifo, a path under a missing folder
 * or an empty name) is refused, and its target is left untouched.
 */
#include "foundation/CacheFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

using testsupport::TempDir;

TEST(CacheFileTest, RewritesInPlaceAndCutsToTheNewText) {
  TempDir dir;
  const std::string name = dir.file("count");
  {
    TCacheFile file(name);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Read(256), "");  // made empty
    ASSERT_TRUE(file.Rewrite("12345\r\n678\r\n"));
  }
  EXPECT_EQ(TempDir::read(name), "12345\r\n678\r\n");
  // The same file, not a new one: a hard link sees every rewrite.
  const std::string link = dir.file("link");
  // A hard link shares the file itself, so the link shows the new text only if Rewrite writes into
  // the same file rather than replacing it.
  ASSERT_EQ(::link(name.c_str(), link.c_str()), 0);
  const struct {
    const char* text;
  } cases[] = {{"9\r\n1\r\n"}, {"10\r\n1\r\n"}, {"10\r\n2\r\n"}, {"123456\r\n78\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TCacheFile file(name);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.Rewrite(c.text));
    EXPECT_EQ(TempDir::read(link), c.text);
  }
  TCacheFile file(name);
  // Read(4) gives only the first four bytes; Read(100) then returns the whole file.
  EXPECT_EQ(file.Read(4), "1234");  // no more than asked for
  EXPECT_EQ(file.Read(100), "123456\r\n78\r\n");
}

TEST(CacheFileTest, OpensNothingButARegularFile) {
  TempDir dir;
  const std::string victim = dir.write("victim", "keep");
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "folder", "fifo", "missing/count", ""}) {
    SCOPED_TRACE(name);
    TCacheFile file(*name ? dir.file(name) : std::string());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Rewrite("x"));
    EXPECT_EQ(file.Read(10), "");
  }
  // The symlink's target keeps its text, because no open or rewrite went through the link.
  EXPECT_EQ(TempDir::read(victim), "keep");
  // A path under a missing folder must not create that folder.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}
