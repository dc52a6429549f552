/*
 * Translates local paths into the server's encoded form and moves file contents over the remote
 * channel. A leading config, mail or install folder is replaced by a one-character prefix ('1',
 * '3', '2', or '0' for none), and DecodeRemotePath reverses that mapping. Every path is measured
 * uncut against its field capacity before a request goes out. GetRemoteFile and PutRemoteFile
 * build a transfer header, append the content and exchange it with ExchangePayload, reading a
 * 4-byte little-endian status first; the other helpers send record commands and read local files,
 * keeping Missing apart from Failed.
 */
#include "store/remote/RemoteFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/mime/Base64.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Folds one character for the prefix test: '/' becomes '\' and letters go to lower case, so
// "C:/Mail" matches "c:\mail".
char FoldForPrefix(char c) { return c == '/' ? '\\' : LowerCase(c); }

// Whether the path begins with the folder, ignoring letter case; "/" and "\"
// count as the same separator, since a folder from the command line or
// "path.dat" may spell it either way.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  // An empty folder never matches; otherwise an unset folder would claim every path.
  if (folder.empty() || path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (FoldForPrefix(path[i]) != FoldForPrefix(folder[i])) return false;
  return true;
}

// The encoded form before any cut.
std::string EncodeWhole(const std::string& path) {
  const std::string config = ConfigFolder();
  const std::string mail = ServerSettings().MailPath();
  const std::string install = InstallFolder();
  std::string encoded;
  // The order decides nested folders: config is tested first, then mail, then install, so a mail
  // folder inside the install folder still yields prefix "3".
  if (StartsWithFolder(path, config)) {
    encoded = "1" + path.substr(config.size());
  } else if (StartsWithFolder(path, mail)) {
    encoded = "3" + path.substr(mail.size());
  } else if (StartsWithFolder(path, install)) {
    encoded = "2" + path.substr(install.size());
  } else {
    encoded = "0" + path;
  }
  // Separators are converted after the prefix is chosen, so the prefix test always sees the local
  // spelling.
  return ApplyServerPathDelimiter(encoded);
}

// The outcome of a fetch reply: the status first, then the content.
TFetchResult FetchOutcome(bool exchanged, const std::string& reply) {
  // A reply shorter than 4 bytes cannot hold a status and counts as Failed.
  if (!exchanged || reply.size() < 4) return TFetchResult::Failed;
  const uint32_t status = GetLE32(reply.data());
  if (status == 0) return TFetchResult::Ok;
  if (status == kRemoteFileMissingStatus) return TFetchResult::Missing;
  return TFetchResult::Failed;
}

std::string TransferRequest(int32_t command, const std::string& path, bool deleteFlag) {
  TFileTransferHeader header;
  header.SetCommand(command);
  header.SetPath(EncodeRemotePath(path));
  header.SetDeleteFlag(deleteFlag);
  return header.Image();
}

void RemoveLocalFile(const std::string& fileName) { ::unlink(NativePath(fileName).c_str()); }

}  // namespace

// -- Paths ---------------------------------------------------------------------

std::string ApplyServerPathDelimiter(const std::string& path) {
  // Only when the server settings ask for slash paths; for example "1\data\a.dat" becomes
  // "1/data/a.dat".
  if (!ServerSettings().SlashPaths()) return path;
  std::string result = path;
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

std::string ServerSidePath(const std::string& path, bool remoteMode) {
  return remoteMode ? ApplyServerPathDelimiter(path) : path;
}

std::string EncodeRemotePath(const std::string& path) {
  std::string encoded = EncodeWhole(path);
  // Callers first check RemotePathFits, so this cut changes only paths whose fit was never tested.
  encoded.resize(Utf8CutLength(encoded, kEncodedPathLimit));
  return encoded;
}

bool RemotePathFits(const std::string& path, std::size_t capacity) { return EncodeWhole(path).size() <= capacity; }

// Decoding "1x.dat" gives ConfigFolder() + "x.dat". An unknown first character returns the text
// unchanged. Separators are not converted back.
std::string DecodeRemotePath(const std::string& encoded) {
  if (encoded.empty()) return encoded;
  const std::string rest = encoded.substr(1);
  switch (encoded[0]) {
    case '0': return rest;
    case '1': return ConfigFolder() + rest;
    case '2': return InstallFolder() + rest;
    case '3': return ServerSettings().MailPath() + rest;
    default: return encoded;
  }
}

// -- Fetch and store -------------------------------------------------------------

TFetchResult GetRemoteFile(const std::string& path, int mode, const std::string& request, std::string& result) {
  result.clear();
  // A cut path would name another file on the server.
  if (path.empty() || !RemotePathFits(path, kTransferPathCapacity)) return TFetchResult::Failed;
  // kFetchAsText returns the content in result; any other mode stores it in a temporary file and
  // returns that file's name.
  const bool toFile = mode != kFetchAsText;
  if (toFile) {
    // The name is taken (the file created empty, 0600) before the exchange, so
    // two fetches never share a copy.
    result = UniqueFileName(GetConsoleTempDir(), ".tmp");
    if (result.empty()) return TFetchResult::Failed;
  }

  std::string payload = TransferRequest(kCmdGetFile, path, false);
  payload += request;
  std::string reply;
  const bool exchanged = ExchangePayload(payload, reply);
  TFetchResult outcome = FetchOutcome(exchanged, reply);
  if (outcome == TFetchResult::Ok) {
    // The 4-byte status is dropped so that only the content remains.
    reply.erase(0, 4);
  } else {
    // Whatever follows a failure status is not the file.
    reply.clear();
  }

  if (!toFile) {
    if (outcome == TFetchResult::Ok) result = std::move(reply);
    return outcome;
  }
  // A Missing file still leaves an empty temporary file and returns its name. Only a Failed fetch
  // or save removes the file.
  if (outcome != TFetchResult::Failed && !SaveStringToFile(reply, result)) outcome = TFetchResult::Failed;
  if (outcome == TFetchResult::Failed) RemoveLocalFile(result);
  return outcome;
}

bool PutRemoteFile(const std::string& path, const std::string& source, bool deleteFlag, bool textMode) {
  if (!RemotePathFits(path, kTransferPathCapacity)) return false;
  std::string payload = TransferRequest(kCmdPutFile, path, deleteFlag);
  // In text mode source is the content itself. Otherwise source names a local file, and an empty
  // source sends the header alone.
  if (textMode) {
    payload += source;
  } else if (!source.empty()) {
    std::string content;
    if (LoadLocalFile(source, content) != TFetchResult::Ok) return false;
    payload += content;
  }
  std::string reply;
  if (!ExchangePayload(payload, reply) || reply.size() < 4) return false;
  return GetLE32(reply.data()) == 0;
}

bool GetRemoteToFile(const std::string& startText, const std::string& endText, const std::string& filter, bool flag,
                     const std::string& localFileName) {
  TCommandRecord record(kCmdExportUserStatistics);
  record.Set(ExportUserStatisticsCommand::PeriodStart, startText);
  record.Set(ExportUserStatisticsCommand::PeriodEnd, endText);
  record.Set(ExportUserStatisticsCommand::Filter, filter);
  record.Set(ExportUserStatisticsCommand::ReportFlag, flag ? 1 : 0);
  // The request is the record's bytes. After SendCommand the first 4 bytes of buffer are the
  // status and the remainder is written to localFileName.
  std::string buffer(reinterpret_cast<const char*>(record.Bytes().data()), record.Bytes().size());
  if (!SendCommand(kCmdExportUserStatistics, buffer, buffer.size()) || buffer.size() < 4) return false;
  if (GetLE32(buffer.data()) != 0) return false;
  return SaveStringToFile(buffer.substr(4), localFileName);
}

bool DeleteRemoteAccountData(const std::string& mailboxFolder, const std::string& address) {
  // Cut, the folder could name a parent of the account's folder.
  if (!RemotePathFits(mailboxFolder, kEncodedPathLimit)) return false;
  TCommandRecord record(kCmdDeleteAccountData);
  // The fit test above ran with the same limit, so this encoding is never cut.
  record.Set(DeleteAccountDataCommand::MailboxFolder, EncodeRemotePath(mailboxFolder));
  record.Set(DeleteAccountDataCommand::Address, address);
  return record.Send();
}

// -- TServerFileEdit ---------------------------------------------------------------

TFetchResult TServerFileEdit::Fetch(const std::string& path, std::string& text, const std::string& request) {
  // last_ keeps the outcome of the latest fetch.
  last_ = GetRemoteFile(path, kFetchAsText, request, text);
  return last_;
}

bool TServerFileEdit::Put(const std::string& path, const std::string& text) {
  if (!SaveAllowed()) return false;
  // Empty text raises the delete flag, so saving an empty edit deletes the server file instead of
  // writing it empty.
  return PutRemoteFile(path, text, text.empty(), true);
}

TFetchResult LoadLocalFile(const std::string& fileName, std::string& text) {
  text.clear();
  if (fileName.empty()) return TFetchResult::Failed;
  const std::string native = NativePath(fileName);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TFetchResult::Missing : TFetchResult::Failed;
  // A directory, a device or an unreadable file is Failed rather than Missing.
  if (!S_ISREG(info.st_mode) || ::access(native.c_str(), R_OK) != 0) return TFetchResult::Failed;
  bool ioError = false;
  text = LoadFileToString(fileName, false, &ioError);
  // An empty text from a file that had bytes is a read that did not happen.
  if (ioError || (text.empty() && info.st_size > 0)) {
    text.clear();
    return TFetchResult::Failed;
  }
  return TFetchResult::Ok;
}

// -- Virtual files -----------------------------------------------------------------

std::string VirtualFilePath(char selector, std::string_view text) {
  // The path is kVirtualFileMark, then the selector, then the text; for example, selector 'u' with
  // "abc" gives the mark followed by "uabc".
  std::string path;
  path.reserve(2 + text.size());
  path += kVirtualFileMark;
  path += selector;
  path.append(text);
  return path;
}
