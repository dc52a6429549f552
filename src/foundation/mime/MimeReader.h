#pragma once
// The line cursor every reader of stored message files goes through, and the
// limits of the mail parsers.
//
// TMessageReader opens a file read-only and hands out its lines one at a
// time, reading the file in chunks so that a large message is never held
// whole. A line ends at CR LF, at a lone CR or at a lone LF; the terminator
// is not part of the line, and the text after the last terminator is a last
// line. Every other byte, NUL and 8-bit bytes included, is line content and
// passes through unchanged.
//
// Limits (the parsers of this unit degrade at each of them, never crash):
// - MimeMaxLineLength: a longer line is handed out in pieces of at most that
//   many bytes; ContinuesLine() tells that a piece carries on the line before
//   it, so that the part walker never takes such a piece for a boundary or a
//   dot line.
// - MimeMaxHeaderBytes and MimeMaxHeaderLines: a header block is read up to
//   this size; what follows is not read as header.
// - MimeMaxDepth: multiparts nested deeper are not opened; their content
//   counts as the body of a part that holds no text.
// - MimeMaxParts: after this many part headers the walk of a message ends as
//   if the file had ended.
//
// A read error after a successful open ends the input as the end of the file
// would; Failed() tells it apart. File names are server paths or native
// paths (turned native by NativePath when the file is opened). A reader is
// used by one thread at a time; different readers are independent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t MimeMaxLineLength = 65536;
inline constexpr std::size_t MimeMaxHeaderBytes = 65535;
inline constexpr std::size_t MimeMaxHeaderLines = 2048;
inline constexpr std::size_t MimeMaxDepth = 100;
inline constexpr std::size_t MimeMaxParts = 10000;

class TMessageReader {
 public:
  static constexpr std::size_t DefaultChunkSize = 65536;

  // chunkSize is the most read from the file at once (at least 1); small
  // sizes let tests split lines and CR LF pairs across reads.
  explicit TMessageReader(const std::string& fileName, std::size_t chunkSize = DefaultChunkSize);
  ~TMessageReader();
  TMessageReader(const TMessageReader&) = delete;
  TMessageReader& operator=(const TMessageReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The next line into line; false (and line empty) at the end of the input.
  bool ReadLine(std::string& line);
  // True when nothing is left to read.
  bool AtEnd();
  // True when the last line handed out is the continuation of an overlong
  // line.
  bool ContinuesLine() const { return continues_; }
  // Bytes consumed so far, terminators included: the file offset of the
  // next line.
  std::uint64_t Offset() const { return offset_; }
  bool Failed() const { return failed_; }

 private:
  bool Fill();
  std::size_t TerminatorOrStop(std::size_t from, std::size_t stop) const;

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t offset_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool continues_ = false;
  bool splitPending_ = false;
};
