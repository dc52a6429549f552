#pragma once
// Server files over the remote-administration channel: the path encoding
// every command that carries a server path uses, the transfer header of the
// fetch (4117) and store (4118) commands, the fetch and store routines with
// their local temporary copies, and the virtual files (computed content the
// server answers for paths that begin with kVirtualFileMark).
//
// Encoded path: a root code, then the rest of the path. "1" the rest lies
// under the server's config folder, "3" under its mail folder, "2" under its
// install folder, "0" the rest is the whole path. The prefix tests ignore
// letter case and take the most specific folder first (config, then mail,
// then install), so a config folder inside the install folder still encodes
// as "1"; an empty folder never matches. When the settings record's
// slash-paths switch is set every "\" becomes "/" (ApplyServerPathDelimiter).
// An encoded path is at most 255 bytes (EncodeRemotePath cuts a longer one
// on a UTF-8 character boundary), and the transfer header carries at most
// 253. A cut path names another file on the server, so the fetch, store and
// account-data routines refuse a path whose encoded form does not fit their
// field and send nothing.
//
// Fetch results. A fetch is Ok (status 0: the content follows), Missing (the
// server's file-not-found status, kRemoteFileMissingStatus: no such file, an
// empty content) or Failed (no reply, a reply that could not be decoded, a
// reply shorter than its status, any other non-zero status, or a temporary
// copy that could not be written). A failed fetch never yields content, so a
// page cannot mistake it for an empty file; TServerFileEdit keeps a page
// that fetched a file to edit it from storing it after a failed fetch.
//
// Temporary copies go to the console's private temporary folder
// (GetConsoleTempDir, mode 0700) under unique ".tmp" names created mode
// 0600; the caller owns the file and deletes it. A failed fetch in file mode
// leaves the name in the result but no file behind.
//
// Threads: the user-interface thread only, like SendCommand; the exchange
// runs on the command client's worker. Nothing here throws: a reply that
// cannot be decoded runs the command-error hook ("Command error.") and a
// closed connection the disconnect hook, as every exchange does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/FileUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/TFileTransferHeader.h"

// -- Paths ------------------------------------------------------------------

inline constexpr std::size_t kEncodedPathLimit = 255;

// The encoded form of a server path (see above), at most 255 bytes.
std::string EncodeRemotePath(const std::string& path);
// Whether the whole encoded form of the path fits `capacity` bytes.
bool RemotePathFits(const std::string& path, std::size_t capacity);
// The path of an encoded form: "0" drops the code; "1", "2" and "3" put the
// config, install or mail folder in its place; any other text comes back
// unchanged. A "/" is not turned back into "\".
std::string DecodeRemotePath(const std::string& encoded);
// The path with every "\" made "/" while the settings record's slash-paths
// switch is set; unchanged otherwise.
std::string ApplyServerPathDelimiter(const std::string& path);
// A path as the server expects it: ApplyServerPathDelimiter in remote mode,
// unchanged in local mode (the caller passes the console's remote flag).
std::string ServerSidePath(const std::string& path, bool remoteMode);

// -- Fetch and store --------------------------------------------------------

enum class TFetchResult { Ok, Missing, Failed };

// The status with which the server answers a fetch of a file that does not
// exist (the system's file-not-found code).
inline constexpr uint32_t kRemoteFileMissingStatus = 2;

// Fetch modes: the content itself, or a temporary copy.
inline constexpr int kFetchToTempFile = 0;
inline constexpr int kFetchAsText = 1;

// Fetches a server file or virtual file. Mode kFetchAsText: the result is the
// content. Any other mode: the result is the name of a new temporary file
// holding the content (Ok and Missing; an empty file for an empty or missing
// one). `request` is appended after the header when not empty (some virtual
// files read it). On Failed the result is empty in text mode and the
// temporary name, with no file, otherwise. An empty path, or one too long
// for the header, fetches nothing and is Failed with an empty result.
TFetchResult GetRemoteFile(const std::string& path, int mode, const std::string& request, std::string& result);

// Stores a server file: in text mode `source` is the content, otherwise the
// name of a local file whose whole content is sent (an empty name sends no
// bytes). `deleteFlag` asks the server to delete the file (header byte 258);
// pages set it exactly when the new text is empty. True when the server
// answered status 0. A named local file that cannot be read, or a path too
// long for the header, is not sent (false): neither may become an empty or
// a wrong file on the server.
bool PutRemoteFile(const std::string& path, const std::string& source, bool deleteFlag, bool textMode);

// Command 4121: the user statistics export of the period and filter, written
// to the local file. True when the server answered status 0 and the file was
// written; nothing is written otherwise.
bool GetRemoteToFile(const std::string& startText, const std::string& endText, const std::string& filter, bool flag,
                     const std::string& localFileName);

// Command 4134: deletes an account's data on the server (the mailbox folder
// travels encoded). The reply is not read; false when no reply came or the
// encoded folder is longer than its field (then nothing is sent).
bool DeleteRemoteAccountData(const std::string& mailboxFolder, const std::string& address);

// -- Keeping a failed fetch from becoming a store ---------------------------

// The load state of one server file a page edits. A page records how its
// load went (Fetch does it for a remote fetch, Record for a local read) and
// stores through Put, which refuses while the last load failed: the page
// does not know what the file held, so storing its empty view would erase
// it. A later successful load allows storing again. Missing counts as a
// load: the page starts the file.
class TServerFileEdit {
 public:
  // GetRemoteFile in text mode; records the outcome. `text` is empty unless Ok.
  TFetchResult Fetch(const std::string& path, std::string& text, const std::string& request = {});
  void Record(TFetchResult result) { last_ = result; }
  TFetchResult LastFetch() const { return last_; }
  bool SaveAllowed() const { return last_ != TFetchResult::Failed; }
  // PutRemoteFile in text mode with the delete flag set exactly when the
  // text is empty. False, and nothing sent, while SaveAllowed() is false.
  bool Put(const std::string& path, const std::string& text);

 private:
  TFetchResult last_ = TFetchResult::Ok;
};

// The local counterpart of a fetch: Ok with the file's bytes, Missing when
// there is no such file (or folder on its way), Failed when it exists but
// cannot be read whole (no permission, a folder, a read error).
TFetchResult LoadLocalFile(const std::string& fileName, std::string& text);

// -- Virtual files ----------------------------------------------------------

// A path that begins with this character names a virtual file; the next
// character selects it and the rest (if any) is its request.
inline constexpr char kVirtualFileMark = '\x10';

enum TVirtualFile : char {
  vfLogLines = '0',         // kind,day,from,to,lines shown,session: lines of a service log
  vfTraffic = '1',          // service,category,Base64 start,Base64 end,step: 12-byte traffic samples
  vfQueueFolder = '2',      // folder kind,owner address: the server path of that queue folder
  vfQueueMessage = '/',     // encoded path of a message file: its first 31,744 bytes
  vfQueue = '.',            // "2000",kind,owner: queue entries; store: entries to delete
  vfSessions = '!',         // service type;history flag: the sessions text
  vfChallengeQueue = '7',   // ";" filter ";" maximum count: challenge-response rows
  vfChallengeAction = '8',  // action;first field;second field: the result fields
  vfIMAPFolders = '(',      // mailbox folder: ";"-list of its IMAP folders
  vfGroupMembers = '3',     // group address: member lines
  vfMemberGroups = '>',     // request text: an address, or account;group;0 add / 1 remove
  vfGroupWare = '=',        // request text: GroupWareCallRequest (ServicePipe)
  vfPackage = '-',          // "" the backup package; "config\certs\" the certificates
};

// kVirtualFileMark, the selector and the text.
std::string VirtualFilePath(char selector, std::string_view text = {});


// Size of the head of a queued message that vfQueueMessage returns.
inline constexpr std::size_t kQueueMessageHeadSize = 31744;
