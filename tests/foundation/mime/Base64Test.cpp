#include "foundation/mime/Base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string PatternBytes(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return data;
}

TEST(Base64, KnownAnswers) {
  // RFC 4648 section 10.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded) << plain;
    EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteAndLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string data = all.substr(0, n) + all.substr(256 - n % 5);
    const std::string encoded = Base64Encode(data);
    EXPECT_EQ(encoded.size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(encoded), data);
  }
}

TEST(Base64, DecodeSkipsWhatIsNotInTheAlphabet) {
  const std::pair<std::string, std::string> cases[] = {
      {"YW Jj\r\n", "abc"},        // blanks and line breaks
      {"Y\xC3\xA9W\tJ-j!", "abc"},  // 8-bit bytes and foreign punctuation
      {"YQ", "a"},                 // missing padding: two values give one byte
      {"YWI", "ab"},               // three values give two bytes
      {"Y", ""},                   // a single value gives nothing
      {"YQ==YQ==", std::string("a\x06\x10", 3)},  // "=" is not a terminator, just skipped
      {"====", ""},
      // Whole groups first, then a group with something else in it.
      {"YWJjZ GVm", "abcdef"},
      {"YWJjZGVmYQ", "abcdefa"},
      {"YWJjZGVmYQ==YQ==", std::string("abcdefa\x06\x10", 9)},
      {"YWJjZGVm\r\n", "abcdef"},
      {"YWJj\xFFZGVm", "abcdef"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Base64Decode(input), expected) << input;
    // Into a buffer that held a longer text: the result replaces it.
    std::string out(40, '#');
    Base64DecodeTo(input, out);
    EXPECT_EQ(out, expected) << input;
  }
}

TEST(Base64, UuencodeAlphabetDecodes) {
  // The grave accent and the blank are 0, "!" .. "_" are 1 .. 63;
  // lower-case letters are not digits of this alphabet.
  EXPECT_EQ(Base64Decode("0V%T", true), "Cat");
  EXPECT_EQ(Base64Decode("````", true), std::string(3, '\0'));
  EXPECT_EQ(Base64Decode("    ", true), std::string(3, '\0'));
  EXPECT_EQ(Base64Decode(" ` `86)C", true), std::string(3, '\0') + "abc");
  EXPECT_EQ(Base64Decode("0V%Tabc", true), "Cat");
  // Outside uuencode the blank stays no digit.
  EXPECT_EQ(Base64Decode("YW Jj"), "abc");
  EXPECT_EQ(Base64Decode("_____", true).substr(0, 3), "\xFF\xFF\xFF");
}

TEST(Base64EncodeFile, WritesFortyFullLinesPerBlockThenTheRest) {
  testsupport::TempDir dir;
  const std::string data = PatternBytes(Base64FileBlockSize + 1);
  const std::string path = dir.write("attach.bin", data);

  std::ostringstream out;
  ASSERT_TRUE(Base64EncodeFile(out, path));
  const std::vector<std::string> lines = SplitCrLfLines(out.str());
  ASSERT_EQ(lines.size(), 41u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(lines[i].size(), Base64LineLength) << "line " << i;
  EXPECT_EQ(lines[40], Base64Encode(data.substr(Base64FileBlockSize)));
  EXPECT_EQ(lines[40].size(), 4u);

  std::string joined;
  for (const auto& line : lines) joined += line;
  EXPECT_EQ(Base64Decode(joined), data);
}

TEST(Base64EncodeFile, TextAndStreamFormsAgreeAcrossBlockSizes) {
  testsupport::TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{71}, Base64FileBlockSize,
                                 3 * Base64FileBlockSize + 100}) {
    const std::string data = PatternBytes(size);
    const std::string path = dir.write("f" + std::to_string(size), data);
    std::ostringstream stream;
    std::string text = "stale";
    ASSERT_TRUE(Base64EncodeFile(stream, path));
    ASSERT_TRUE(Base64EncodeFile(path, text));
    EXPECT_EQ(text, stream.str()) << size;
    std::string expected;
    const std::string encoded = Base64Encode(data);
    for (std::size_t i = 0; i < encoded.size(); i += Base64LineLength)
      expected += encoded.substr(i, Base64LineLength) + "\r\n";
    EXPECT_EQ(text, expected) << size;
  }
}

TEST(Base64EncodeFile, FailuresAreReported) {
  testsupport::TempDir dir;
  std::ostringstream out;
  std::string text = "stale";
  EXPECT_FALSE(Base64EncodeFile(out, dir.file("missing.bin")));
  EXPECT_FALSE(Base64EncodeFile(dir.file("missing.bin"), text));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(text, "");

  // A folder opens but cannot be read: not a successful empty encoding.
  EXPECT_FALSE(Base64EncodeFile(dir.path().string(), text));

  // An output stream that fails is not success either.
  const std::string path = dir.write("data.bin", PatternBytes(10));
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(Base64EncodeFile(broken, path));
}

}  // namespace
