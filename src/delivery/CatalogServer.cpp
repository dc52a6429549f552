#include "delivery/CatalogServer.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "delivery/Delivery.h"
#include "delivery/GeneratedMessages.h"
#include "foundation/DataPackage.h"
#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// How much of a message's text is read for request lines.
constexpr std::size_t kCatalogRequestTextLimit = 65536;
const char* const kCatalogDefaultPackage = "package.qdp";

// The request line's items: runs of blanks are one separator, a blank
// inside double quotes belongs to its item, and the quotes are dropped.
std::vector<std::string> CatalogLineItems(const std::string& line) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  bool blankBefore = false;
  for (char c : line) {
    if (c == ' ') {
      if (blankBefore) continue;
      blankBefore = true;
      if (quoted) {
        current += c;
      } else {
        items.push_back(TrimWhite(current));
        current.clear();
      }
      continue;
    }
    blankBefore = false;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    current += c;
  }
  items.push_back(TrimWhite(current));
  return items;
}

std::string CatalogItemAt(const std::vector<std::string>& items, std::size_t index) {
  return index < items.size() ? items[index] : std::string();
}

// The last component of a server or native path.
std::string CatalogFileName(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string CatalogSlashes(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// The native path resolved through every symbolic link that exists; empty
// when it cannot be had.
std::string CatalogResolved(const std::string& serverPath) {
  std::error_code ec;
  // Absolute first: a path relative to the working folder is never compared.
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(NativePath(serverPath)), ec);
  if (ec) return {};
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  if (ec || !resolved.is_absolute()) return {};
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// True when the path, its links resolved, is the folder or lies below it.
bool CatalogPathInside(const std::string& folder, const std::string& path) {
  if (Trim(folder).empty()) return false;
  const std::string root = CatalogResolved(IncludeSlash(folder, false));
  const std::string full = CatalogResolved(path);
  if (root.empty() || full.empty()) return false;
  if (full == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return full.compare(0, prefix.size(), prefix) == 0;
}

// A requested name that may be looked for below a catalog folder: no way
// up, not absolute (no drive either), no NUL that would cut it short.
bool CatalogPlainName(const std::string& name) {
  return name.find("..") == std::string::npos && !IsAbsolutePath(name) && name.find('\0') == std::string::npos;
}

bool CatalogFileExists(const std::string& path) { return !path.empty() && FileSizeOf(path) >= 0; }

// The text of a header value for one line of a generated header.
std::string CatalogHeaderText(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '"') c = c == '"' ? '\'' : ' ';
  return text;
}

// The lines of the reply's body around its parts; counted as they are
// written, so that the limit holds for what is sent.
std::string CatalogTextHead(const std::string& boundary) {
  return "--" + boundary + "\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
}
std::string CatalogPartHead(const std::string& boundary, const std::string& name) {
  return "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + CatalogHeaderText(name) +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
}
std::string CatalogReplyEnd(const std::string& boundary) { return "\r\n--" + boundary + "--\r\n"; }

// One valid address, bare, from a header value or a request item; empty
// when the text holds none or several.
std::string CatalogReplyAddress(const std::string& text) {
  const std::string bare = Trim(ExtractAddress(CatalogHeaderText(text), true));
  if (bare.empty() || bare.find_first_of(";, \t") != std::string::npos) return {};
  std::string reply;
  return CheckAddressSyntax(bare, reply, false) ? bare : std::string();
}

std::string CatalogPackageName(const std::string& packageName) {
  std::string name = CatalogFileName(Trim(packageName));
  if (name.empty()) return kCatalogDefaultPackage;
  if (name.find('.') == std::string::npos) name += ".qdp";
  return name;
}

// "h:nn AM m/d/yyyy" of a packed file date; empty for none.
std::string CatalogFileTime(const std::string& path) {
  const std::uint32_t packed = static_cast<std::uint32_t>(FileDateOf(path));
  if (packed == 0) return {};
  std::tm t{};
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  t.tm_year = static_cast<int>((date >> 9) + 80);
  t.tm_mon = static_cast<int>(((date >> 5) & 15) - 1);
  t.tm_mday = static_cast<int>(date & 31);
  t.tm_hour = static_cast<int>(time >> 11);
  t.tm_min = static_cast<int>((time >> 5) & 63);
  t.tm_sec = static_cast<int>((time & 31) * 2);
  // The weekday and day of the year, for patterns that want them.
  std::tm normal = t;
  normal.tm_isdst = -1;
  if (std::mktime(&normal) != static_cast<std::time_t>(-1)) {
    t.tm_wday = normal.tm_wday;
    t.tm_yday = normal.tm_yday;
  }
  return FormatDateTimePattern("t ddddd", t);
}

// The answer's text for one result; empty for none.
std::string CatalogAnswer(TCatalogRequest& request, TCatalogResult result, const std::string& itemName,
                          const std::string& path) {
  switch (result) {
    case TCatalogResult::None: return {};
    case TCatalogResult::Send:
      return FormatServerText(ServerTextId::stCatalogFile,
                              {request.PackageName.empty() ? itemName : request.PackageName, CatalogFileName(path),
                               request.Item.Name});
    case TCatalogResult::Listing: {
      std::string saved;
      std::swap(saved, request.ReplyText);
      request.ReplyText = FormatServerText(ServerTextId::stCatalogDir, {request.Item.Name}) + "\r\n";
      const std::string& items = request.Item.Items;
      if (itemName.empty()) {
        std::size_t pos = 0;
        while (pos < items.size()) {
          std::size_t end = items.find('\n', pos);
          if (end == std::string::npos) end = items.size();
          const std::string line = TrimWhite(items.substr(pos, end - pos));
          pos = end + 1;
          const std::size_t bar = line.find('|');
          if (bar == std::string::npos) continue;
          const std::string file = Trim(line.substr(bar + 1));
          if (CatalogFileExists(file)) AddCatalogFileLine(request, Trim(line.substr(0, bar)), file);
        }
      }
      if (request.Item.PathEnabled && !Trim(request.Item.Path).empty()) {
        const std::string folder = IncludeSlash(IncludeSlash(request.Item.Path) + itemName);
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(NativePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          const std::string file = folder + name;
          // Only what a GET could fetch: files that stay inside the catalog.
          if (!CatalogFileExists(file) || !CatalogPathInside(request.Item.Path, file)) continue;
          AddCatalogFileLine(request, name, file);
        }
      }
      std::swap(saved, request.ReplyText);
      // The empty line that ends every answer ends the listing too.
      if (saved.size() >= 2) saved.resize(saved.size() - 2);
      return saved;
    }
    case TCatalogResult::WrongPassword:
    case TCatalogResult::WrongItemPassword: return ServerText(ServerTextId::stCatalogNoPass);
    case TCatalogResult::CatalogNotFound:
      return FormatServerText(ServerTextId::stCatalogNoItem, {path});
    case TCatalogResult::ItemNotFound: return FormatServerText(ServerTextId::stCatalogNoItem, {itemName});
    case TCatalogResult::InsufficientRights: return ServerText(ServerTextId::stCatalogNoRights);
    case TCatalogResult::FileNotFound: return FormatServerText(ServerTextId::stCatalogNoFile, {path});
  }
  return {};
}

// The catalog of that name from the loaded file into request.Item.
bool FindCatalog(TCatalogRequest& request, const std::string& name) {
  XMLSelectElement(request.Catalogs, "CATALOG");
  std::string element;
  while (XMLNextElement(request.Catalogs, element, false, false)) {
    TCatalogItem item;
    ReadCatalogItem(element, item);
    if (SameText(item.Name, name)) {
      // A folder given without its place lies in the config folder, as the
      // catalog file does, never in the working folder of the process.
      const std::string folder = Trim(item.Path);
      if (!folder.empty() && !IsAbsolutePath(folder)) {
        ResolveConfigPath(folder, "", item.Path);
        // Without a config folder it names no folder at all.
        if (!IsAbsolutePath(item.Path)) item.Path.clear();
      }
      request.Item = std::move(item);
      return true;
    }
  }
  return false;
}

// The file of the Items line "name|file" (any case); false without one.
bool FindCatalogItemLine(const TCatalogItem& catalog, const std::string& name, std::string& file) {
  const std::string key = LowerCase(name + "|");
  std::size_t pos = 0;
  while (pos < catalog.Items.size()) {
    std::size_t end = catalog.Items.find('\n', pos);
    if (end == std::string::npos) end = catalog.Items.size();
    const std::string line = TrimWhite(catalog.Items.substr(pos, end - pos));
    pos = end + 1;
    if (LowerCase(line.substr(0, key.size())) == key) {
      file = Trim(line.substr(key.size()));
      return true;
    }
  }
  return false;
}

// True when the address is the catalog's own: the address it was reached
// at, or any alias of its account.
bool IsCatalogOwnAddress(const TCatalogRequest& request, const std::string& address) {
  const std::string bare = LowerCase(ExtractAddress(address, true));
  if (bare == LowerCase(ExtractAddress(request.CatalogAddress, true))) return true;
  TAccountRecord found;
  std::string foundDomain;
  if (!FindAccount(bare, found, true, &foundDomain)) return false;
  std::string alias, domain;
  SplitAddress(ExtractAddress(request.CatalogAddress, true), alias, domain);
  return found.AccountType() == TAccountType::Catalog && found.Aliases() == request.Account.Aliases() &&
         SameText(foundDomain, domain);
}

std::string CatalogReplyRecipient(const TCatalogRequest& request) {
  if (!request.Recipient.empty()) return request.Recipient;
  const TSMTPConnection& record = *request.Connection;
  for (const char* header : {"Reply-To: ", "From: "}) {
    const std::string address = CatalogReplyAddress(DecodeEncodedWords(GetHeaderValue(record.MessageFile, header)));
    if (!address.empty()) return address;
  }
  return CatalogReplyAddress(record.Sender.str());
}

// Writes the reply to the open stream; false when a package could not be
// made or the stream failed.
bool WriteCatalogReply(const TCatalogRequest& request, std::ostream& out, const std::string& recipient) {
  const std::string& boundary = request.Boundary;
  const std::string from = "<" + ExtractAddress(request.CatalogAddress, true) + ">";
  WriteMessageHeaders(out, from, "<" + recipient + ">", false, false, request.Connection->Socket,
                      ServerText(ServerTextId::stCatalogMessage));
  out << kAutoRepliedHeader;
  out << "MIME-Version: 1.0\r\n";
  out << "Content-Type: multipart/mixed; boundary=\"" << boundary << "\"\r\n\r\n";
  out << CatalogTextHead(boundary);
  out << SMTPDataLines(request.ReplyText);
  if (!request.Attachments.empty()) out << "\r\n";
  for (const TCatalogAttachment& attachment : request.Attachments) {
    std::string file = attachment.Path;
    std::string name = CatalogFileName(attachment.Path);
    if (attachment.Package) {
      if (attachment.Built.empty()) return false;
      file = attachment.Built;
      name = attachment.PackageName.empty() ? kCatalogDefaultPackage : attachment.PackageName;
    }
    out << CatalogPartHead(boundary, name);
    Base64EncodeFile(out, NativePath(file));
    out << "\r\n";
  }
  out << CatalogReplyEnd(boundary) << ".\r\n";
  out.flush();
  return static_cast<bool>(out);
}

void SendCatalogReply(TCatalogRequest& request) {
  if (request.Connection == nullptr) return;
  const TSMTPConnection& source = *request.Connection;
  const std::string recipient = CatalogReplyRecipient(request);
  if (recipient.empty() || IsCatalogOwnAddress(request, recipient)) return;

  TSMTPConnection reply;
  reply.Socket = source.Socket;
  reply.Nesting = source.Nesting;
  switch (request.Account.CatalogOriginator()) {
    case 1: reply.Sender = source.Sender.str(); break;
    case 2: reply.Sender = "<" + ExtractAddress(request.CatalogAddress, true) + ">"; break;
    default: reply.Sender = "<>"; break;
  }
  const std::string file = UniqueFileName(ServerSettings().TempPath(), ".tmp");
  if (file.empty()) return;
  bool written = false;
  {
    std::ofstream out(NativePath(file), std::ios::binary | std::ios::trunc);
    written = out && WriteCatalogReply(request, out, recipient);
  }
  if (!written) {
    SaveStringToFile("", file, true);
    return;
  }
  reply.MessageFile = file;
  reply.MessageSize = static_cast<std::uint32_t>(FileSizeOrZero(file));
  reply.MessageId = NewMessageId();
  DeliverMessageTo(reply, "<" + recipient + ">", true);
  // Without a delivery engine the file would stay behind.
  SaveStringToFile("", file, true);
  ResetSMTPConnection(reply, false);
}

// Adds the file (or the package of the current answer) to the reply's
// attachments unless it is there already, its real path compared however
// the request wrote it; false when the answer's text (textBytes) and the
// new part do not fit into what is left of the reply's limit (or a package
// could not be built).
bool AttachCatalogFile(TCatalogRequest& request, const std::string& path, std::uint64_t textBytes) {
  const std::uint64_t limit = CatalogReplyLimit();
  const bool package = !request.PackageName.empty();
  std::string real = CatalogResolved(path);
  if (real.empty()) real = path;
  for (const TCatalogAttachment& known : request.Attachments)
    if (known.Real == real && known.Package == package && known.PackageName == request.PackageName)
      return request.ReplyBytes + textBytes <= limit;
  TCatalogAttachment attachment{path, package, request.PackageName, {}, real};
  const std::string name = package ? request.PackageName : CatalogFileName(path);
  // The part's lines alone: a package that cannot fit is not built.
  const std::uint64_t lines =
      (request.Attachments.empty() ? 2 : 0) + CatalogPartHead(request.Boundary, name).size() + 2;
  if (request.ReplyBytes + textBytes + lines > limit) return false;
  std::int64_t size = 0;
  if (package) {
    attachment.Built = UniqueFileName(GetTempDir(), ".tmp");
    if (attachment.Built.empty()) return false;
    // A folder is packed with its files; a file on its own.
    const std::string source = DirExists(path) ? IncludeSlash(path) : path;
    CreateDataPackage(attachment.Built, source, false, "", true, "", true, 0, 0, false);
    size = FileSizeOf(attachment.Built);
  } else {
    size = FileSizeOf(path);
  }
  const std::uint64_t part = lines + CatalogEncodedSize(size < 0 ? 0 : static_cast<std::uint64_t>(size));
  if (size < 0 || request.ReplyBytes + textBytes + part > limit) {
    if (!attachment.Built.empty()) SaveStringToFile("", attachment.Built, true);
    return false;
  }
  request.ReplyBytes += part;
  request.Attachments.push_back(std::move(attachment));
  return true;
}

}  // namespace

bool LoadCatalogRequest(TCatalogRequest& request, const TAccountRecord& account, const std::string& catalogAddress) {
  request.Account = account;
  request.CatalogAddress = catalogAddress;
  request.ReplyText.clear();
  request.Attachments.clear();
  request.Recipient.clear();
  request.PackageName.clear();
  request.ReplyDue = false;
  request.ReplyFull = false;
  request.Item = TCatalogItem();
  const std::string unique = CatalogFileName(NextUniqueFileName(ServerSettings().TempPath(), ""));
  request.Boundary = "----=_" + CatalogHeaderText(unique);
  request.ReplyBytes = CatalogTextHead(request.Boundary).size() + CatalogReplyEnd(request.Boundary).size();
  std::string file;
  ResolveConfigPath(Trim(account.CatalogFile()), "", file);
  const bool loaded = XMLLoadFile(request.Catalogs, file);
  if (!loaded) XMLFree(request.Catalogs);
  return loaded;
}

void AddCatalogFileLine(TCatalogRequest& request, const std::string& name, const std::string& path) {
  request.ReplyText += FormatServerText(ServerTextId::stCatalogDirItem,
                                        {name, CatalogFileName(path), std::to_string(FileSizeOrZero(path)),
                                         CatalogFileTime(path)}) +
                       "\r\n";
}

TCatalogRequest::~TCatalogRequest() {
  for (const TCatalogAttachment& attachment : Attachments)
    if (!attachment.Built.empty()) SaveStringToFile("", attachment.Built, true);
}

std::uint64_t CatalogReplyLimit() {
  const auto& settings = ServerSettings();
  if (settings.MaxMailSizeActive() && settings.MaxMailSize() > 0)
    return static_cast<std::uint64_t>(settings.MaxMailSize());
  return kCatalogReplyDefaultLimit;
}

std::uint64_t CatalogEncodedSize(std::uint64_t bytes) {
  const std::uint64_t characters = (bytes + 2) / 3 * 4;
  const std::uint64_t lines = (characters + Base64LineLength - 1) / Base64LineLength;
  return characters + 2 * lines;
}

void ProcessCatalogRequest(TCatalogRequest& request, TCatalogResult result, const std::string& itemName,
                           const std::string& path, bool sendNow) {
  if (result != TCatalogResult::None || !sendNow) {
    request.ReplyDue = true;
    if (result != TCatalogResult::None && !request.ReplyFull) {
      // Each answer is followed by an empty line; its bytes count as sent.
      const std::string text = CatalogAnswer(request, result, itemName, path) + "\r\n\r\n";
      const std::uint64_t textBytes = SMTPDataLines(text).size();
      const std::uint64_t limit = CatalogReplyLimit();
      const bool fits = result == TCatalogResult::Send ? AttachCatalogFile(request, path, textBytes)
                                                        : request.ReplyBytes + textBytes <= limit;
      if (fits) {
        request.ReplyText += text;
        request.ReplyBytes += textBytes;
      } else {
        // The answer that would pass the limit is the reply's last; the
        // full line goes in its place when it fits itself.
        request.ReplyFull = true;
        const std::string name = !request.PackageName.empty() ? request.PackageName
                                 : !itemName.empty() || result == TCatalogResult::Send ? itemName
                                                                                       : path;
        const std::string full = FormatServerText(ServerTextId::stCatalogReplyFull, {name}) + "\r\n\r\n";
        const std::uint64_t fullBytes = SMTPDataLines(full).size();
        if (request.ReplyBytes + fullBytes <= limit) {
          request.ReplyText += full;
          request.ReplyBytes += fullBytes;
        }
      }
    }
  }
  if (sendNow && request.ReplyDue) SendCatalogReply(request);
}

void ParseCatalogCommand(TCatalogRequest& request, const std::string& line) {
  const std::vector<std::string> items = CatalogLineItems(line);
  const std::string command = UpperCase(CatalogItemAt(items, 0));
  const bool get = command == "GET";
  const bool dir = command == "DIR";
  const bool sendTo = command == "SENDTO" || command == "MAILTO";
  if (!get && !dir && !sendTo) return;
  // A full reply takes no more answers: nothing to look for.
  if (request.ReplyFull && !sendTo) return;

  TCatalogResult result = TCatalogResult::None;
  std::size_t first = 1;
  const std::string password = request.Account.CatalogPassword();
  if (!password.empty()) {
    if (!ConstantTimeEquals(CatalogItemAt(items, 1), password)) result = TCatalogResult::WrongPassword;
    first = 2;
  }
  const std::string a = CatalogItemAt(items, first);
  std::string b = CatalogItemAt(items, first + 1);
  const std::string c = CatalogItemAt(items, first + 2);
  if ((get && !request.Account.CatalogGet()) || (dir && !request.Account.CatalogDir()) ||
      (sendTo && !request.Account.CatalogSendTo()))
    result = TCatalogResult::InsufficientRights;

  request.PackageName.clear();
  std::string path = a;
  if (result == TCatalogResult::None && sendTo) {
    // One address only: a list would make one request mail many.
    const std::string address = CatalogReplyAddress(a);
    if (!address.empty()) request.Recipient = address;
  } else if (result == TCatalogResult::None) {
    result = TCatalogResult::CatalogNotFound;
    if (FindCatalog(request, a)) {
      const TCatalogItem& catalog = request.Item;
      if (dir) {
        std::string sub;
        b = CatalogSlashes(b);
        if (!b.empty() && catalog.PathEnabled && catalog.Recursive && CatalogPlainName(b))
          sub = b;
        result = TCatalogResult::Listing;
        if (!sub.empty() && !CatalogPathInside(catalog.Path, IncludeSlash(catalog.Path) + sub)) {
          result = TCatalogResult::FileNotFound;
          path = b;
        }
        b = sub;
      } else if (!catalog.Pass.empty() && !ConstantTimeEquals(c, catalog.Pass)) {
        result = TCatalogResult::WrongItemPassword;
      } else if (std::string file; FindCatalogItemLine(catalog, b, file)) {
        // A file that is gone is named by its item: where the administrator
        // keeps it is not the requester's business.
        result = CatalogFileExists(file) ? TCatalogResult::Send : TCatalogResult::FileNotFound;
        path = result == TCatalogResult::Send ? file : b;
      } else if (!catalog.PathEnabled) {
        result = TCatalogResult::ItemNotFound;
      } else {
        result = TCatalogResult::FileNotFound;
        b = CatalogSlashes(b);
        path = b;
        if (CatalogPlainName(b) && (b.find('\\', 1) == std::string::npos || catalog.Recursive)) {
          const std::string full = IncludeSlash(catalog.Path) + b;
          // An answer that finds nothing names the request, never the
          // server's folder or where its links lead.
          if (CatalogPathInside(catalog.Path, full) && (catalog.Package || CatalogFileExists(full))) {
            path = full;
            if (catalog.Package) request.PackageName = CatalogPackageName(catalog.PackageName);
            result = TCatalogResult::Send;
          }
        }
      }
    }
  }
  ProcessCatalogRequest(request, result, b, path, false);
  request.PackageName.clear();
}

std::uint8_t ProcessCatalogMessage(TSMTPConnection& record, const TAccountRecord& account,
                                   const std::string& catalogAddress) {
  TCatalogRequest request;
  request.Connection = &record;
  if (IsAutomaticRequestFile(record.MessageFile)) {
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
             "Catalog " + ExtractAddress(catalogAddress, true) + ": the requests of an automatic message from " +
                 ExtractAddress(record.Sender.str(), true) + " were not run");
    return 1;
  }
  LoadCatalogRequest(request, account, catalogAddress);
  if (account.CatalogCommandInSubject()) {
    ParseCatalogCommand(request, TrimWhite(DecodeEncodedWords(GetHeaderValue(record.MessageFile, "Subject: "))));
  } else {
    std::string text;
    std::size_t position = 0;
    GetMessageText(record.MessageFile, text, kCatalogRequestTextLimit, nullptr, "", position);
    if (text.size() > kCatalogRequestTextLimit) text.resize(kCatalogRequestTextLimit);
    text = TrimWhite(text);
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = TrimWhite(text.substr(pos, end - pos));
      pos = end + 1;
      if (line.empty() || line == ".") break;
      ParseCatalogCommand(request, line);
    }
  }
  ProcessCatalogRequest(request, TCatalogResult::None, "", "", true);
  XMLFree(request.Catalogs);
  return 1;
}
