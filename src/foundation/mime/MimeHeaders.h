#pragma once
// Header fields of stored messages: reading them from a message file or a
// header text, rewriting a message file's header block into a copy, folding,
// the uuencode "begin" line, and the address helpers.
//
// A stored message is a header block, an empty line, then the body. Header
// lines that begin with a blank or a TAB continue the header before them.
// Files are read through TMessageReader (MimeReader.h): lines end at CR LF,
// CR or LF, NUL and 8-bit bytes are ordinary content, and a header block is
// read up to MimeMaxHeaderBytes characters and MimeMaxHeaderLines lines.
//
// Header names are given with their colon and usually a blank ("Subject: ");
// they are trimmed and compared without regard to ASCII letter case, at the
// start of a line. An empty name matches nothing.
//
// Reading (no function throws; a file that cannot be opened reads as empty):
// - GetHeaderValueEx returns whether the header was found and fills value:
//   hmFirst the first occurrence, hmLast the last, hmAll every occurrence as
//   the name as written + the value with its line breaks + byte 255,
//   hmCount the number of occurrences in decimal ("0" when none). In hmFirst
//   and hmLast the value loses blanks, TABs, CRs and LFs at its ends and a
//   continuation line is joined without its first character and without a
//   separator (folded encoded words join as they should; folded plain words
//   lose the blank between them). Lines come from text when it is not empty
//   (split at LF, each line without trailing blanks, TABs, CRs and LFs),
//   otherwise from the file. With a marker, only lines after the first line
//   that starts with the marker are searched.
// - GetTextHeaderValue finds the name anywhere in a response head and gives
//   the trimmed rest of its line; empty when no LF follows.
// - GetParamValue gives the value of name=value in a separated text (quotes
//   removed, trimmed, letter case kept); with wordStart the name must start
//   the text or follow an LF, blank, ",", ":" or ";".
// - ReadHeaderBlock gives the header lines, each followed by CR LF; false
//   when the file cannot be opened.
//
// Rewriting (AddHeaderToFile, SetHeaderInFile, RemoveHeaderFromFile) writes a
// copy of the message with the new header block to targetName, or to the
// file name + ".tmp" when targetName is empty; the message file itself is
// never changed, the caller swaps the copy in when it wants to. The copy is
// written to a temporary file in its folder and renamed into place, so a
// reader never sees half of it (WriteFileWithHead). A value written by these
// functions never carries a line break into the message: its ends are
// trimmed, a line break followed by a blank or TAB is unfolded, and any other
// CR or LF run becomes a blank. SetHeaderInFile removes every occurrence of
// the header with its continuation lines, then writes one line at the end of
// the header block (unless in remove mode; a missing header only with
// addIfMissing). The result is true and outputName set when the copy was
// written; false and outputName empty when the message could not be opened
// or the copy not written. The body is copied byte for byte from where the
// header block ended in the file, whatever its line ends. When the header
// block reaches the header limit, the new block is written in front of the
// lines that were not read, which stay header lines.
//
// Addresses: ExtractAddress gives at most 255 bytes (cut on a UTF-8 character
// boundary).
//
// Results are new strings owned by the caller; no state, safe from any
// thread. File names are server paths or native paths (NativePath).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum THeaderMode : int {
  hmFirst = 0,
  hmLast = 1,
  hmAll = 2,
  hmCount = 3,
};

// Ends each occurrence in hmAll results.
inline constexpr char HeaderOccurrenceEnd = '\xFF';

bool GetHeaderValueEx(const std::string& fileName, std::string_view headerName, std::string& value,
                      std::string_view text = {}, std::string_view marker = {}, int mode = hmFirst);
std::string GetHeaderValue(const std::string& fileName, std::string_view headerName, int mode = hmFirst,
                           std::string_view text = {}, std::string_view marker = {});
std::string GetFileHeaderValue(const std::string& fileName, std::string_view headerName);
std::string GetTextHeaderValue(std::string_view text, std::string_view headerName);
std::string GetParamValue(std::string_view name, std::string_view text, char separator, bool wordStart);

bool ReadHeaderBlock(const std::string& fileName, std::string& header);

bool AddHeaderToFile(const std::string& fileName, std::string_view headerName, std::string_view value, bool atTop,
                     const std::string& targetName, std::string& outputName);
bool SetHeaderInFile(const std::string& fileName, std::string_view headerName, std::string_view value,
                     bool removeMode, const std::string& targetName, bool addIfMissing, std::string& outputName);
bool RemoveHeaderFromFile(const std::string& fileName, std::string_view headerName, const std::string& targetName,
                          std::string& outputName);

// Writes head, then the source from byte offset skip to its end, as the new
// content of target (replaced atomically). True when the source could be
// opened and everything was written; when the source cannot be opened the
// target holds the head alone and the result is false; when writing fails
// the target is left as it was.
bool WriteFileWithHead(const std::string& sourceName, const std::string& targetName, std::uint64_t skip,
                       std::string_view head);

// Breaks a line longer than width: from every width characters on, the next
// blank becomes CR LF + foldChar. A stretch without a blank stays whole.
void FoldHeader(std::string& line, char foldChar, std::size_t width);

// True for "begin " (any case) + three octal digits + a file name; fileName
// gets the name up to its first blank (empty on false).
bool ParseUUBegin(std::string_view line, std::string& fileName);

// The address of a field such as ‘Name <a@b>’ in angle brackets ("<>" when
// a "<" has no ">" after it); without brackets with noBrackets; comments in
// parentheses and blanks removed with stripComments.
std::string ExtractAddress(std::string_view field, bool noBrackets = false, bool stripComments = false);
std::string StripAddressComments(std::string_view text);
// The lower-cased part after the first "@" of the bare address; empty
// without "@".
std::string GetAddressDomain(std::string_view address);
// The part before the first "@" of the bare address, case kept; the whole
// bare address without "@".
std::string GetAddressLocalPart(std::string_view address);
