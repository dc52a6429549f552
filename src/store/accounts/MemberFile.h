#pragma once
// Member files: the text files that list the members of a mailing list, a
// group or a public folder, one member a line. The console's member panel
// and the server's group routines (UserGroups.h) read and write them here
// and nowhere else.
//
// A line is the member alone, or the member, ";", the rights, ";" and the
// parameters:
//   member      an address, "[" group address "]" or "[" domain "]"
//   rights      a decimal code of the list's coding (below); empty means 0
//   parameters  the rest of the line after the second ";" (it may hold ";"
//               itself): pairs of a name, "=", the percent-encoded value and
//               "&"
// Member and rights are read trimmed, the parameters from the start of the
// third field to the end of the line, trimmed. Lines end in CR LF when
// written; a reader takes LF or CR LF, skips blank lines and ignores NUL and
// 8-bit bytes (they stay in the texts). A member whose rights and
// parameters are both empty is written as the member alone.
//
// Rights codings. A mailing list's code is a bit set (1 receive, 2 post, 4
// digest; 0 the list's default rights). A groupware code (groups and public
// folders) is 0 read, 3 read/write, 4 read/write/modify, 1 also delete, 2
// owner; only the low seven bits of a stored code count. The combo rows of
// both codings are tables here, so the member dialog, the group page's
// default rights and the server agree on them.
//
// Files. ReadMemberFile tells a missing file (no members) from one that
// could not be read (Failed: the caller must not write the list back, it
// does not know what the file held). WriteMemberFile replaces the file
// atomically (temporary file, flush, rename); an empty list writes an empty
// file. Nothing here throws or takes a lock; callers that read, change and
// write a file shared with the services hold global lock kListFilesLock (2)
// around it: the console's member panel, the group routines and the list
// thread with its ".rem" and digest files all take that one lock.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The global lock (GlobalLocks.h) of member, ".rem" and digest files.
inline constexpr int kListFilesLock = 2;

struct TMemberLine {
  std::string Line;    // the trimmed line as it stood
  std::string Member;  // field 1, trimmed
  std::string Rights;  // field 2, trimmed; empty when none
  std::string Params;  // field 3 to the end of the line, trimmed, still encoded
};

// One line (without its line end); the fields as above.
TMemberLine ParseMemberLine(std::string_view line);
// The members of a member file's text, in order; blank lines skipped.
std::vector<TMemberLine> ParseMemberLines(const std::string& text);
// A line in the written form: the member alone when rights and encoded
// parameters are both empty, else member ";" rights ";" parameters. No line
// end.
std::string FormatMemberLine(const std::string& member, const std::string& rights, const std::string& params);
// The file text of the lines, each followed by CR LF.
std::string FormatMemberLines(const std::vector<TMemberLine>& lines);

// The parameters field decoded: for each "&"-piece (a final "&" adds no
// empty piece) the trimmed name before its first "=", "=", the trimmed and
// percent-decoded value ("+" a blank) after it, and CR LF.
std::string DecodeMemberParams(std::string_view field);
// The inverse for the dialog's text: lines split at LF, trimmed, blank ones
// dropped; each gives its trimmed name (cut to 255 bytes), "=", its trimmed
// percent-encoded value and "&". A line without "=" is a name with an empty
// value.
std::string EncodeMemberParams(std::string_view text);

// A rights text read as a number: not a number reads as 0.
int MemberRightsCode(const std::string& rights);

// -- Mailing list coding -------------------------------------------------
struct TMailingListRightsRow {
  const char* Caption;
  const char* Code;  // the text written for the row
};
inline constexpr std::array<TMailingListRightsRow, 6> kMailingListRightsRows = {{
    {"Default", ""},
    {"Receive & Post", "3"},
    {"Digest receive & Post", "7"},
    {"Receive only", "1"},
    {"Digest receive only", "5"},
    {"Post only", "2"},
}};
// The row a code selects; nullopt for a code above 7 or below 0 (the combo
// keeps its row). A text that is not a number is code 0.
std::optional<int> MailingListRightsRow(const std::string& rights);

// -- Groupware coding ----------------------------------------------------
struct TGroupwareRightsRow {
  const char* Caption;
  int Code;
};
inline constexpr std::array<TGroupwareRightsRow, 5> kGroupwareRightsRows = {{
    {"Read", 0},
    {"Read, Write", 3},
    {"Read, Write, Modify", 4},
    {"Read, Write, Modify, Delete", 1},
    {"Owner", 2},
}};
// The row of a code after masking to seven bits; nullopt above 4.
std::optional<int> GroupwareRightsRow(const std::string& rights);
// The code text of a row ("0" for row 0 ...); empty for a row outside.
std::string GroupwareRightsCode(int row);

// -- Files ---------------------------------------------------------------
enum class TMemberFileRead { Ok, Missing, Failed };
// Reads the file (a native or server path). Missing and Failed give no lines.
TMemberFileRead ReadMemberFile(const std::string& fileName, std::vector<TMemberLine>& lines);
// Replaces the file with the lines (atomically, SaveListFile); false when it
// could not be written, the old file then stays as it was.
bool WriteMemberFile(const std::string& fileName, const std::vector<TMemberLine>& lines);
// Writes a list file (a member file, a ".rem" file of dead addresses, a
// digest's files): replaces it whole, or appends the text with append (a
// missing folder is created either way). They hold people's addresses, so
// a file this creates is the owner's alone (mode 0600); a file that exists
// keeps the mode it has. False when it could not be written.
bool SaveListFile(const std::string& text, const std::string& fileName, bool append = false);
