#pragma once
// The catalog server: mail to a catalog account (type 5) asks for files by
// request lines, and one "Catalog server response" answers them all, a
// multipart/mixed message with the found files (or data packages of them)
// in base64.
//
// ProcessCatalogMessage(record, account, catalogAddress) answers 1. The
// account's catalog file (CatalogFile, ResolveConfigPath) is read anew for
// every message. With CatalogCommandInSubject the one request is the decoded
// Subject; otherwise the message's text (its first 65,536 bytes) gives one
// request a line, up to the first empty line or ".".
//
// ParseCatalogCommand(request, line): runs of blanks are one blank, blanks
// inside double quotes stay part of an item and the quotes go. Item 0 is
// GET, DIR, SENDTO or MAILTO in any case (other lines are ignored). With a
// CatalogPassword, item 1 must be that password (compared in constant time;
// the following items shift by one), else "Incorrect password"; a command
// its right (CatalogGet, CatalogDir, CatalogSendTo) does not allow answers
// "Insufficient rights" instead. Then A (catalog, or the address of SENDTO
// and MAILTO), B (item, or DIR's sub-folder), C (GET's item password):
//   - SENDTO, MAILTO: the reply goes to A instead, when A is one valid
//     address (no ";" or "," that would make it several); nothing is said.
//   - DIR: the listing of catalog A; B names a sub-folder of its Path only
//     when PathEnabled and Recursive are set and B is neither absolute nor
//     holds "..", else the Path itself is listed. A sub-folder that resolves
//     outside Path (a symbolic link) answers "File B not found".
//   A catalog's Path that is not absolute lies in the config folder, as the
//   catalog file does (ResolveConfigPath; one with ".." names no folder).
//   - GET: a catalog Pass other than C: "Incorrect password". An Items line
//     "B|file" (any case) sends that file (missing: "File B not
//     found"). Else, with PathEnabled, Path + B when B is a plain name or
//     Recursive is set; with Package the folder or file is sent as a data
//     package named by the file name of PackageName (".qdp" added when it
//     has no "."; "package.qdp" when empty), even when nothing of that name
//     exists. Without PathEnabled: "Catalog or item B not found".
// Files of Path come only from inside it: a B that holds "..", is absolute,
// or whose path, made absolute and resolved with its symbolic links, leaves
// the resolved Path answers "File B not found" and attaches nothing. Files named by Items
// lines are the administrator's choice and are not confined.
//
// ProcessCatalogRequest(request, result, itemName, path, sendNow) adds the
// answer of one result to the reply text (each answer followed by an empty
// line, the texts are the replaceable server texts) and makes a reply due;
// with sendNow a due reply is sent. What one request can make the reply
// carry is bounded: a file (or package) asked for again, however its path is
// written (the real paths are compared; hard links stay files of their
// own), is answered again but attached once. Every byte of the reply's body
// counts against CatalogReplyLimit as it is written: the text with its
// listings, each part's boundary and header lines and its base64. The
// answer that would pass the limit becomes "Item %s not sent: the reply is
// full" (stCatalogReplyFull; left out when even that does not fit), and no
// answer follows it. The message's own header lines are not counted.
// Packages are built when their request is answered, to know their size.
// A file not found names the request (or the item), never the server's
// path. AddCatalogFileLine(request, name, path) adds one listing line
// "name, file, size bytes, time date".
//
// The reply goes to the SENDTO/MAILTO address, else Reply-To, else From,
// else the envelope sender (the first of them that is one valid address),
// never to the catalog itself (its address or any alias of the account):
// a forged From cannot make it answer itself. Its envelope sender is "<>",
// the request's sender or the catalog address (CatalogOriginator 0, 1, 2);
// it carries the request's Nesting, so answers between servers end, and
// "Auto-Submitted: auto-replied". A message sent by a program (an
// "Auto-Submitted:" value other than "no", or the Subject of a list or
// catalog server's answer, IsAutomaticRequest) runs no request; the log
// says so. The
// message is written to a new file in TempPath and delivered (delete
// after); a file that cannot be written sends nothing. Packages are built
// in the private temporary folder and deleted once encoded.
//
// Passwords are never written to a reply or a log. Runs on the delivering
// thread; it only reads the catalog file and the offered files and takes
// no lock. Nothing throws.
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/CatalogItem.h"
#include "foundation/XMLUnit.h"
#include "store/accounts/TAccountRecord.h"

struct TSMTPConnection;

enum class TCatalogResult {
  None,
  Send,
  Listing,
  WrongPassword,
  WrongItemPassword,
  CatalogNotFound,
  ItemNotFound,
  InsufficientRights,
  FileNotFound,
};

// One file to attach: a file, or with Package the folder or file to pack
// into a package attached as PackageName, packed into Built (a private
// temporary file, deleted with the request) when the request was answered.
struct TCatalogAttachment {
  std::string Path;
  bool Package = false;
  std::string PackageName;
  std::string Built;
  std::string Real;  // the path resolved, to attach each file once
};

// What one message's requests have gathered. Built packages are deleted
// when it goes.
struct TCatalogRequest {
  TCatalogRequest() = default;
  ~TCatalogRequest();
  TCatalogRequest(const TCatalogRequest&) = delete;
  TCatalogRequest& operator=(const TCatalogRequest&) = delete;

  TAccountRecord Account;
  std::string CatalogAddress;
  TSMTPConnection* Connection = nullptr;  // the request; not owned
  TXMLType Catalogs;                      // the loaded catalog file
  std::string ReplyText;
  std::vector<TCatalogAttachment> Attachments;
  std::string Recipient;    // set by SENDTO or MAILTO, bare
  std::string PackageName;  // of the package being answered
  bool ReplyDue = false;
  TCatalogItem Item;        // the catalog the current line named
  std::string Boundary;     // of the reply's parts
  std::uint64_t ReplyBytes = 0;  // of the reply's body so far, as written
  bool ReplyFull = false;   // the limit was reached: no further answer
};

// The most the body of one reply may hold, as written: the server's maximum
// message size when it is enforced, else this.
inline constexpr std::uint64_t kCatalogReplyDefaultLimit = 100ull * 1024 * 1024;
std::uint64_t CatalogReplyLimit();
// The bytes a file of that size takes in the reply: base64 in lines of 72
// characters, each ended by CR LF.
std::uint64_t CatalogEncodedSize(std::uint64_t bytes);

std::uint8_t ProcessCatalogMessage(TSMTPConnection& record, const TAccountRecord& account,
                                   const std::string& catalogAddress);
void ParseCatalogCommand(TCatalogRequest& request, const std::string& line);
void ProcessCatalogRequest(TCatalogRequest& request, TCatalogResult result, const std::string& itemName,
                           const std::string& path, bool sendNow);
void AddCatalogFileLine(TCatalogRequest& request, const std::string& name, const std::string& path);

// Loads the account's catalog file into request.Catalogs and clears the
// rest of the request; false when the file cannot be read (requests then
// find no catalog).
bool LoadCatalogRequest(TCatalogRequest& request, const TAccountRecord& account, const std::string& catalogAddress);
