/*
 * Decides whether a message is delivered, held or reported as unscanned after a virus check. The
 * message's parts go into a private scratch folder. Each part is tested against the
 * blocked-extension list, then the engines, then the external scanners, with an optional
 * whole-message copy scanned last. On a find, the message may be quarantined, infected parts are
 * removed, a cleaned whole message is checked again, and notices are sent. Notices come from the
 * templates in the config folder or from a built-in multipart report. The blocked-extension list
 * is a shared snapshot, reloaded only when avfilters.dat changes size or time.
 */
#include "antispam/AntiVirusCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <sstream>
#include <utility>

#include "antispam/AntiVirusEngines.h"
#include "antispam/ScanFilters.h"
#include "foundation/FileUnit.h"
#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/ThreadLimiter.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeDates.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/Attachments.h"
#include "message/BypassLists.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/UserGroups.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr int kNoticeAdmin = 0;
constexpr int kNoticeSender = 1;
constexpr int kNoticeRecipients = 2;
constexpr char kBlockedFileType[] = "Blocked File Type";

// --- the blocked extensions ------------------------------------------------

struct TAVListStamp {
  // The default stamp is also the "no file" state: any real file has Size of 0 or more, so the
  // first file seen always differs from it and gets loaded.
  long long Size = -1, Sec = 0, Nsec = 0;
  bool operator==(const TAVListStamp&) const = default;
};

// Readers copy the pointer under this lock and then walk their snapshot without it. A swap by
// SetBlockedExtensions never changes a vector that is already in use.
std::mutex gBlockedMutex;
std::shared_ptr<const std::vector<std::string>> gBlocked = std::make_shared<std::vector<std::string>>();
// Serialises reload and clear, so that the stamp and the list always change together.
std::mutex gReloadMutex;
TAVListStamp gBlockedStamp;

// Only a regular file gives a stamp. The nanosecond part of the time catches a rewrite of the same
// size within one second.
bool AVListStampOf(const std::string& path, TAVListStamp& stamp) {
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
           static_cast<long long>(st.st_mtim.tv_nsec)};
  return true;
}

// Everything after the last "\" or "/": "a\\b/c.eml" gives "c.eml", and a bare name comes back
// unchanged.
std::string AVFileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing separator, so that a file name can be appended; a path without one gives an
// empty folder.
std::string AVFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// From the last dot on, lower-cased: "Doc.PDF" gives ".pdf", "x.tar.gz" gives ".gz", and a name
// without a dot gives an empty string, which matches no blocked entry.
std::string AVExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCase(name.substr(dot));
}

bool AVFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FirstDomainName() { return GetDomainName(0); }

// The first ";"-separated address of the first domain's administrator field, trimmed; empty when
// that domain record cannot be loaded.
std::string AdministratorAddress() {
  TDomainRecord domain;
  if (!LoadDomainRecordByIndex(domain, 0)) return {};
  return Trim(GetToken(domain.AdministratorEmail(), 0, ';'));
}

// A header value of the message, decoded, on one line.
std::string OneLineHeader(const std::string& messageFile, const char* name) {
  std::string value = DecodeEncodedWords(GetHeaderValue(messageFile, name));
  // Folded header lines would otherwise break the single-line texts that these values are put
  // into.
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

// --- the scratch folder ----------------------------------------------------------

// A private folder for one check under the server's temp folder, with a
// trailing separator; empty when none could be made.
std::string MakeVirusScratchFolder() {
  // An empty temp setting gives no folder, and the caller then treats the message as not
  // extracted.
  const std::string base = NativePath(IncludeSlash(ServerSettings().TempPath(), false));
  if (base.empty()) return {};
  ForceDirs(base);
  std::string pattern = base + "/av-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the XXXXXX with unique characters and creates the folder for the owner only,
  // so concurrent checks never share a folder.
  if (!::mkdtemp(buffer.data())) return {};
  return std::string(buffer.data()) + "/";
}

void RemoveFileQuietly(const std::string& path) {
  // Errors are ignored, and an empty path does nothing.
  if (!path.empty()) ::unlink(NativePath(path).c_str());
}

// --- scanning ------------------------------------------------------------------

struct TScanOutcome {
  bool Clean = true;
  bool Unscanned = false;  // some file could not be scanned
  std::string VirusName;   // the last one found
};

// Appended to log lines as ", <message id> '<first sender>' '<first recipient>'"; empty when there
// is no connection record.
std::string MessageSuffix(const TSMTPConnection* record) {
  if (!record) return {};
  return FormatText(", %s '%s' '%s'", {record->MessageId.str(), GetToken(record->Sender.str(), 0, ';'),
                                        GetToken(record->Recipients, 0, ';')});
}

// Scans the entries [first, last) of the list into the outcome; stops at
// an infected entry that cannot be removed.
void ScanAttachments(TSMTPConnection* record, TAttachmentList& list, std::size_t first, std::size_t last,
                     std::uint8_t logKind, TScanOutcome& outcome) {
  const TServerSettings& s = ServerSettings();
  const auto blocked = BlockedExtensions();
  // The bound index < list.size() keeps a range past the end harmless.
  for (std::size_t index = first; index < last && index < list.size(); ++index) {
    const auto& entry = list[index];
    try {
      bool infected = false;
      std::string name;
      std::uint32_t flags = 0;
      // The extension test runs only when blocking is on; a matching extension marks the entry as
      // infected under the name "Blocked File Type".
      if (s.AVBlockFiles()) {
        const std::string extension = AVExtensionOf(entry->Name);
        for (const std::string& b : *blocked)
          if (!extension.empty() && b == extension) {
            infected = true;
            name = kBlockedFileType;
          }
      }
      // Entries of size zero are passed over without a log line or a scan.
      if (entry->Size == 0) continue;
      // The engines are skipped once the entry is already marked, and the external scanners are
      // skipped after any earlier find, so each file gets at most one positive verdict.
      if (s.AVEnginesActive() && !infected) {
        const TScanVerdict v = ScanFileWithEngines(entry->ExtractedFile, name, flags);
        if (v == TScanVerdict::Infected) infected = true;
        if (v == TScanVerdict::NotScanned) outcome.Unscanned = true;
      }
      if (!s.AVExternalDisabled() && !infected) {
        std::uint32_t external = 0;
        const TScanVerdict v = ScanWithExternalScanners(logKind, entry->ExtractedFile, name, external);
        // Flags from both scanner kinds are combined, so either one can report a
        // password-protected file.
        flags |= external;
        if (v == TScanVerdict::Infected) infected = true;
        if (v == TScanVerdict::NotScanned) outcome.Unscanned = true;
      }
      if (flags & kEnginePasswordProtected) SetVirusFlag(record, kVirusPasswordProtected);
      // The size is logged in kilobytes with two decimals: 2048 bytes gives "2.00".
      const std::string size = FloatToText(2, entry->Size / 1024.0);
      if (!infected) {
        if (s.AVLogFlags() != 0)
          WriteLog(0, LogAntiVirus, record ? GetRemoteIP(*record) : "SYSTEM", kLogDetail,
                   FormatText("No virus in '%s' (%skB)", {AVFileNameOf(entry->Name), size}) + MessageSuffix(record));
        continue;
      }
      if (record) record->VirusName = name;
      outcome.VirusName = name;
      WriteLog(0, logKind, record ? GetRemoteIP(*record) : "SYSTEM", kLogDetail,
               FormatText("Antivirus - Virus found '%s'", {name}));
      if (s.AVLogFlags() != 0)
        WriteLog(0, LogAntiVirus, record ? GetRemoteIP(*record) : "SYSTEM", kLogSummary,
                 FormatText("Virus '%s' in '%s' (%skB)", {name, AVFileNameOf(entry->Name), size}) + MessageSuffix(record));
      entry->VirusName = name;
      outcome.Clean = false;
      // An entry may be removed only when it is not NotRemovable and the action setting is 2. A
      // successful repair also makes it removable, because the cleaned copy can stand in for it.
      bool removable = !entry->NotRemovable && s.AVAction() == 2;
      if (!entry->NotRemovable && s.AVCleanIfPossible() && RepairFileWithEngines(entry->ExtractedFile)) {
        // The repaired file is copied to a unique temp name and kept as CleanedFile. If the copy
        // fails, the partial file is deleted and the entry is not marked cleaned.
        const std::string copy = UniqueFileName(s.TempPath(), ".tmp");
        if (!copy.empty() && FileCopy(entry->ExtractedFile, copy, false)) {
          entry->Cleaned = true;
          entry->CleanedFile = copy;
          removable = true;
        } else {
          RemoveFileQuietly(copy);
        }
      }
      // A find that cannot be removed ends the loop, and later entries are not scanned; the
      // message is withheld in any case.
      if (!removable) {
        entry->RemoveState = 1;
        break;
      }
      entry->RemoveState = 2;
    } catch (...) {
      LogCaughtException("scanning an attachment for viruses");
      outcome.Unscanned = true;
      break;
    }
  }
}

// The copy of the whole message that allParts adds: the list's last entry,
// under the message's own file name.
TAttachmentObject* WholeMessageCopy(TAttachmentList& list, const std::string& messageFile) {
  // The copy is found only when the last entry is NotRemovable and carries the message's own file
  // name; otherwise there is none.
  if (list.empty() || !list.back()->NotRemovable || list.back()->Name != AVFileNameOf(messageFile)) return nullptr;
  return list.back().get();
}

// The whole-message copy made anew from the message as it is now.
bool RefreshWholeMessageCopy(TAttachmentObject& whole, const std::string& messageFile) {
  // The copy is made again after infected parts have been removed, so the whole-message scan sees
  // the message that will go on.
  if (!FileCopy(messageFile, whole.ExtractedFile, false)) return false;
  const std::int64_t size = FileSizeOrZero(whole.ExtractedFile);
  // The size is clamped to INT32_MAX: a 3 GiB message reads as 2147483647.
  whole.Size = static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
  return true;
}

// --- quarantine and notices ---------------------------------------------------

// A quarantine entry names a folder when it holds a backslash or is an
// absolute path of this system; every other entry is an address.
bool IsQuarantineFolder(const std::string& item) {
  // "D:\\q" and "/srv/q" count as folders; "admin" counts as an address.
  return item.find('\\') != std::string::npos || (!item.empty() && item[0] == '/');
}

void QuarantineMessage(const TSMTPConnection* record, const std::string& messageFile, const TAttachmentList& list) {
  if (!AVFileExists(messageFile)) return;
  const TServerSettings& s = ServerSettings();
  std::string addresses;
  const std::string items = s.AVQuarantineList();
  std::size_t start = 0;
  // The bound start <= size lets an empty final piece be read and skipped; an empty setting yields
  // one empty item and no work.
  while (start <= items.size()) {
    std::size_t end = items.find(';', start);
    if (end == std::string::npos) end = items.size();
    const std::string item = Trim(items.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    if (!IsQuarantineFolder(item)) {
      addresses += item + ";";
      continue;
    }
    const std::string folder = IncludeSlash(item);
    ForceDirs(folder);
    // In files-only mode each extracted file is copied under its own name; otherwise the message
    // file is copied as a whole.
    if (s.AVQuarantineFilesOnly()) {
      for (const auto& entry : list) FileCopy(entry->ExtractedFile, folder + AVFileNameOf(entry->ExtractedFile), false);
    } else {
      FileCopy(messageFile, folder + AVFileNameOf(messageFile), false);
    }
  }
  if (addresses.empty()) return;
  // Address entries receive a new delivery of the message, with the original sender when a record
  // exists and "<>" otherwise.
  TSMTPConnection copy;
  copy.Sender = record ? record->Sender.str() : std::string("<>");
  if (record) copy.MessageId = record->MessageId.str();
  copy.MessageFile = messageFile;
  copy.MessageSize = static_cast<std::uint32_t>(FileSizeOrZero(messageFile));
  DeliverMessageTo(copy, addresses, false);
}

bool NotificationBypassed(const std::string& messageFile, const TSMTPConnection* record, const std::string& bypass) {
  // Without a bypass file the notice is always sent.
  if (!AVFileExists(bypass)) return false;
  TSMTPConnection scratch;
  if (record) {
    scratch.Recipients = record->Recipients;
    scratch.RecipientCount = record->RecipientCount;
    scratch.Sender = record->Sender.str();
    scratch.Socket = record->Socket;
  } else {
    const std::string to = ExtractAddress(GetToken(OneLineHeader(messageFile, "To: "), 0, ','), true);
    if (!to.empty()) SetRecipientList(scratch, to);
    scratch.Sender = "<" + ExtractAddress(OneLineHeader(messageFile, "From: "), true) + ">";
  }
  scratch.MessageFile = messageFile;
  // The list answers true when nothing matched.
  return !CheckBypassList(scratch, bypass, "");
}

// Packs local time in the DOS date and time layout into one signed number. For example, hour 10,
// minute 30 and second 20 give a time part of (10<<11)|(30<<5)|10 = 21450, held in the low 16 bits
// under the date part.
std::string DosDateTimeNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const std::uint32_t date = static_cast<std::uint32_t>(((t.tm_year + 1900 - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return std::to_string(static_cast<std::int32_t>((date << 16) | time));
}

// For 'multipart/mixed; boundary="abc"' this gives abc; an unquoted value ends at ";" or
// whitespace. The match ignores case, and the value keeps its own spelling.
std::string DeclaredBoundary(const std::string& messageFile) {
  const std::string type = GetHeaderValue(messageFile, "Content-Type: ");
  const std::size_t at = LowerCase(type).find("boundary=");
  if (at == std::string::npos) return {};
  std::string value = type.substr(at + 9);
  if (!value.empty() && value[0] == '"') {
    const std::size_t end = value.find('"', 1);
    return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  const std::size_t end = value.find_first_of("; \t\r\n");
  return value.substr(0, end);
}

// SMTP dot-stuffing: ".x" becomes "..x", so a body line cannot end the data early.
std::string StuffDot(std::string line) {
  if (!line.empty() && line[0] == '.') line.insert(0, 1, '.');
  return line;
}

void SendVirusNotification(const std::string& messageFile, TSMTPConnection* record, const std::string& virusName,
                           int kind, std::int32_t code) {
  if (!AVFileExists(messageFile)) return;
  std::string to;
  if (kind == kNoticeAdmin) {
    to = AdministratorAddress();
  } else if (record && kind == kNoticeRecipients) {
    to = record->Recipients;
  } else if (record && kind == kNoticeSender) {
    // A sender that is empty or "<>" gets no notice.
    const std::string sender = Trim(record->Sender.str());
    if (!sender.empty() && sender != "<>") to = sender;
  }
  // Nothing is built when there is no recipient.
  if (ListItems(to).empty()) return;
  // The notice is written next to the message. It is deleted when building it fails, or when
  // delivery does not take it.
  const std::string notice = UniqueFileName(AVFolderOf(messageFile), ".tmp");
  if (notice.empty()) return;
  if (!BuildVirusNotification(messageFile, notice, record, virusName, kind, code)) {
    RemoveFileQuietly(notice);
    return;
  }
  TSMTPConnection generated;
  // The null sender means that a failed notice produces no further bounce.
  generated.Sender = "<>";
  generated.MessageFile = notice;
  generated.MessageSize = static_cast<std::uint32_t>(FileSizeOrZero(notice));
  generated.MessageId = record ? record->MessageId.str() : NewMessageId();
  if (!DeliverMessageTo(generated, to, true)) RemoveFileQuietly(notice);
}

void SendVirusNotifications(const std::string& messageFile, TSMTPConnection* record, const std::string& name,
                            std::int32_t code) {
  const TServerSettings& s = ServerSettings();
  // Admin, recipients and sender are each notified in turn, and each only when its own setting is
  // on.
  if (s.AVNotifyAdmin()) SendVirusNotification(messageFile, record, name, kNoticeAdmin, code);
  if (s.AVNotifyRecipient()) SendVirusNotification(messageFile, record, name, kNoticeRecipients, code);
  if (s.AVNotifySender()) SendVirusNotification(messageFile, record, name, kNoticeSender, code);
}

// Deletes every extracted and cleaned file, ignoring errors, and empties the list.
void FreeAttachmentFiles(TAttachmentList& list) {
  for (const auto& entry : list) {
    RemoveFileQuietly(entry->ExtractedFile);
    if (!entry->CleanedFile.empty()) RemoveFileQuietly(entry->CleanedFile);
  }
  list.clear();
}

}  // namespace

// --- tables ---------------------------------------------------------------------

std::shared_ptr<const std::vector<std::string>> BlockedExtensions() {
  std::lock_guard<std::mutex> guard(gBlockedMutex);
  return gBlocked;
}

void SetBlockedExtensions(std::vector<std::string> extensions) {
  // The new vector is built outside the lock; the lock covers only the pointer swap.
  auto next = std::make_shared<const std::vector<std::string>>(std::move(extensions));
  std::lock_guard<std::mutex> guard(gBlockedMutex);
  gBlocked = std::move(next);
}

// The text " EXE \n.Com\n\n" gives ".exe" and ".com": each line is trimmed and lower-cased, a
// leading dot is added where missing, blank lines are dropped, and each entry is capped at 255
// characters.
std::vector<std::string> ParseBlockedExtensions(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = LowerCase(Trim(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] != '.') line.insert(0, 1, '.');
    out.push_back(line.substr(0, 255));
  }
  return out;
}

void ReloadAntiVirusLists() {
  std::lock_guard<std::mutex> guard(gReloadMutex);
  const std::string config = IncludeSlash(ConfigFolder());
  TAVListStamp stamp;
  // A missing list file clears the snapshot only once, and only when a file had been loaded
  // before.
  if (!AVListStampOf(config + "avfilters.dat", stamp)) {
    if (!(gBlockedStamp == TAVListStamp{})) SetBlockedExtensions({});
    gBlockedStamp = {};
  } else if (!(stamp == gBlockedStamp)) {
    bool ioError = false;
    const std::string text = LoadFileToString(config + "avfilters.dat", false, &ioError);
    // A read error keeps the old list and the old stamp, so the next call tries the file again.
    if (!ioError) {
      SetBlockedExtensions(ParseBlockedExtensions(text));
      gBlockedStamp = stamp;
    }
  }
  // The scan filters are reloaded on every call while scan.dat or scan.cfg exists, and are cleared
  // only when both files are missing.
  if (!AVFileExists(config + "scan.dat") && !AVFileExists(config + "scan.cfg")) {
    if (!ScanFilters()->empty()) ClearScanFilters();
  } else {
    LoadScanFilters("", true);
  }
}

void ClearAntiVirusLists() {
  std::lock_guard<std::mutex> guard(gReloadMutex);
  SetBlockedExtensions({});
  gBlockedStamp = {};
  ClearScanFilters();
}

void SetVirusFlag(TSMTPConnection* record, std::uint8_t bit) {
  if (record) record->VirusFlags |= bit;
}

bool AntiVirusApplies(const TSMTPConnection* record) {
  const TServerSettings& s = ServerSettings();
  const std::uint32_t mode = s.AVAccessMode();
  // With bit 1 of the mode clear, or without a record, every message is checked.
  if ((mode & 1) == 0 || !record) return true;
  try {
    bool result = false;
    std::size_t start = 0;
    const std::string& recipients = record->Recipients;
    // Recipients are walked until one of them calls for a check. The loop stops at RecipientCount
    // entries or at the end of the list, whichever comes first.
    for (int i = 0; i < record->RecipientCount && !result && start < recipients.size(); ++i) {
      std::size_t end = recipients.find(';', start);
      if (end == std::string::npos) end = recipients.size();
      const std::string address = LowerCase(ExtractAddress(recipients.substr(start, end - start), true));
      start = end + 1;
      std::string alias, domain;
      SplitAddress(address, alias, domain);
      // A non-local recipient calls for a check unless outgoing mail is skipped.
      if (!IsLocalDomain(domain)) {
        if (!s.AVSkipOutgoing()) result = true;
        continue;
      }
      TAccountRecord account;
      bool accountMark = false;
      // A local address without an account calls for a check regardless of the mode.
      if (FindAccount(address, account, true)) accountMark = (account.ServiceFlags2() & 1) != 0;
      else result = true;
      TDomainRecord domainRecord;
      LoadDomainRecordByIndex(domainRecord, GetDomainIndex(domain, false));
      const bool domainMark = (domainRecord.DomainServices() & kDomainServiceAntiVirus) != 0;
      // The remaining mode bits choose the test. 0 checks when the domain and account marks agree,
      // 2 when the address is on the access list, 4 on the domain mark alone and 8 on the account
      // mark alone. Any other value adds nothing.
      switch (mode & 0xFE) {
        case 0: result = result || domainMark == accountMark; break;
        case 2: result = result || IsAddressListed(address, s.AVAccessList()); break;
        case 4: result = result || domainMark; break;
        case 8: result = result || accountMark; break;
        default: break;
      }
    }
    return result;
  } catch (...) {
    LogCaughtException("reading the anti-virus access mode");
    // Not knowing whom the message is for, scan it.
    return true;
  }
}

bool BuildVirusNotification(const std::string& messageFile, const std::string& noticeFile,
                            const TSMTPConnection* record, const std::string& virusName, int kind,
                            std::int32_t code) {
  const TServerSettings& s = ServerSettings();
  const std::string from = OneLineHeader(messageFile, "From: ");
  const std::string to = OneLineHeader(messageFile, "To: ");
  static const char* const kBypass[] = {"virusmsgadminbypass.txt", "virusmsgsenderbypass.txt",
                                        "virusmsgrecipientbypass.txt"};
  static const char* const kTemplate[] = {"virusmsgadmin.txt", "virusmsgsender.txt", "virusmsgrecipient.txt"};
  const std::string config = IncludeSlash(ConfigFolder());
  // The kind picks both the bypass file and the template, so a value outside 0 to 2 builds
  // nothing.
  if (kind < 0 || kind > 2) return false;
  if (NotificationBypassed(messageFile, record, config + kBypass[kind])) return false;

  const std::string sender = s.ReportName() + " <" + s.ReportAlias() + "@" + FirstDomainName() + ">";
  TSMTPConnection scratch;
  scratch.MessageFile = messageFile;
  scratch.MessageSize = static_cast<std::uint32_t>(FileSizeOrZero(messageFile));
  scratch.VirusName = virusName;
  if (record) {
    scratch.Socket = record->Socket;
    scratch.MessageId = record->MessageId.str();
  }

  std::string templatePath = config + kTemplate[kind];
  // Falls back to the common virusmsg.txt. A missing or unreadable template leaves no lines, and
  // the built-in text is used instead.
  if (!AVFileExists(templatePath)) templatePath = config + "virusmsg.txt";
  bool ioError = false;
  const std::string templateText = AVFileExists(templatePath) ? LoadFileToString(templatePath, false, &ioError) : "";
  std::vector<std::string> lines;
  if (!templateText.empty() && !ioError) {
    std::size_t start = 0;
    while (start < templateText.size()) {
      std::size_t end = templateText.find('\n', start);
      if (end == std::string::npos) end = templateText.size();
      std::string line = templateText.substr(start, end - start);
      // Lines are split at LF with a trailing CR removed, so templates with either line ending
      // read the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
  }
  bool directive = false;
  // A "$$" anywhere in the template switches to directive mode, in which the template sets the
  // headers itself.
  for (const std::string& line : lines)
    if (line.find("$$") != std::string::npos) directive = true;

  std::ostringstream out;
  const TMessageEngineServices services = MessageEngineServices();
  if (directive) {
    TSMTPConnection composed;
    std::string noticeFrom = sender, noticeTo = to, subject = ServerText(ServerTextId::stVirusError);
    WriteTemplateHeaders(composed, templatePath, &scratch, out, noticeFrom, noticeTo, subject, scratch.Socket, false);
    out << "\r\n";
    std::string last;
    for (const std::string& line : lines) {
      bool keep = true;
      // Lines are dot-stuffed before expansion. ExpandTemplateLine can drop a line by clearing
      // keep, and such a line is left out of the notice.
      const std::string expanded = ExpandTemplateLine(scratch, StuffDot(line), &out, false, false, keep);
      if (!keep) continue;
      out << expanded << "\r\n";
      last = expanded;
    }
    // The data terminator is added only when the template's last kept line is not already ".".
    if (last != ".") out << "\r\n.\r\n";
  } else {
    const std::string name = AVFileNameOf(messageFile);
    // The boundary is the DOS time number, the message file name up to its first dot, "@" and the
    // host name.
    const std::string boundary = DosDateTimeNumber() + name.substr(0, name.find('.')) + "@" + s.HostName();
    if (services.WriteMessageHeaders) services.WriteMessageHeaders(out, sender, to, false, true, scratch.Socket, "");
    out << "Subject: " << ServerText(ServerTextId::stVirusError) << "\r\n";
    out << "Content-Type: multipart/report; report-type=virus-report; boundary=\"" << boundary << "\"\r\n\r\n";
    out << "This is a MIME-encapsulated message\r\n\r\n--" << boundary << "\r\n\r\n";
    if (!lines.empty()) {
      for (const std::string& line : lines) out << StuffDot(ExpandSystemVariables(scratch, line)) << "\r\n";
    } else {
      out << ServerText(ServerTextId::stVirusAlert) << "\r\n" << ServerText(ServerTextId::stVirusError) << "\r\n\r\n";
      out << ServerText(ServerTextId::stVirusSystem) << "\r\n";
      // The reply code is printed only when no virus name is known.
      if (virusName.empty()) out << ServerText(ServerTextId::stVirusResponse) << code << "\r\n";
      out << ServerText(ServerTextId::stVirusAlert) << "\r\n\r\n";
    }
    out << FormatServerText(ServerTextId::stOriginalMessageAt, {RfcDateNow()}) << "\r\n";
    out << ServerText(ServerTextId::stSenderVirus) << from << "\r\n";
    out << ServerText(ServerTextId::stRecipientVirus) << to << "\r\n\r\n";
    if (!virusName.empty()) out << ServerText(ServerTextId::stVirusName) << virusName << "\r\n";
    out << "\r\n--" << boundary << "\r\nContent-Type: message/rfc822\r\n\r\n";
    // The message's header block as it is stored (already dot-stuffed).
    const std::string message = LoadFileToString(messageFile);
    const std::size_t end = message.find("\r\n\r\n");
    const std::size_t endLf = message.find("\n\n");
    // The header ends after the first blank line, CRLF or LF. Without a blank line the whole
    // message counts as header, and a missing final line break gets CRLF.
    std::size_t headerEnd = end != std::string::npos ? end + 4 : (endLf != std::string::npos ? endLf + 2 : message.size());
    std::string header = message.substr(0, headerEnd);
    if (!header.empty() && header.back() != '\n') header += "\r\n";
    out << header;
    const std::string declared = DeclaredBoundary(messageFile);
    // The body is left out, so a multipart boundary that the header declares is closed here to
    // keep the attached part well formed.
    if (!declared.empty()) out << "--" << declared << "--\r\n";
    out << "\r\n\r\n--" << boundary << "--\r\n\r\n.\r\n";
  }
  return SaveStringToFile(out.str(), noticeFile);
}

TVirusCheckResult CheckMessageViruses(TSMTPConnection* record, const std::string& messageFile, std::int32_t code,
                                      std::uint8_t logKind) {
  // A message this server is not asked to check is delivered untouched and gets no flags.
  if (!AntiVirusApplies(record)) return TVirusCheckResult::Deliver;
  SetVirusFlag(record, kVirusScanned);
  const TServerSettings& s = ServerSettings();
  ReloadAntiVirusLists();

  TAttachmentList list;
  const std::string folder = MakeVirusScratchFolder();
  bool extracted = false;
  if (!folder.empty()) {
    std::uint32_t gate = 0;
    // Extraction runs inside the shared thread gate, entered and left around the call.
    ThreadLimitGate(0, gate, true);
    extracted = ExtractAttachments(messageFile, -1, folder, list, s.AVScanAllParts(), false, false);
    ThreadLimitGate(0, gate, false);
  }

  TVirusCheckResult result = TVirusCheckResult::Deliver;
  // A folder that could not be made, or a failed extraction, counts as unscanned.
  bool unscanned = !extracted;
  if (extracted && !list.empty()) {
    TScanOutcome outcome;
    // The copy of the whole message is scanned last. When parts of the
    // message are removed, it is the message without them that goes on, so
    // that is what the whole-message check looks at.
    TAttachmentObject* whole = s.AVScanAllParts() ? WholeMessageCopy(list, messageFile) : nullptr;
    const std::size_t parts = whole ? list.size() - 1 : list.size();
    const bool scanning = s.AVEnginesActive() || !s.AVExternalDisabled();
    // The whole-message copy is scanned only after every part is clean, so a find in a part is
    // never reported twice.
    if (scanning) ScanAttachments(record, list, 0, parts, logKind, outcome);
    if (scanning && whole && outcome.Clean) ScanAttachments(record, list, parts, list.size(), logKind, outcome);
    unscanned = outcome.Unscanned;
    if (outcome.Clean && !unscanned) {
      SetVirusFlag(record, kVirusClean);
    } else if (!outcome.Clean) {
      SetVirusFlag(record, kVirusFound);
      if (s.AVQuarantine()) QuarantineMessage(record, messageFile, list);
      // A failed removal means that infected content remains, so the message is withheld.
      if (!RemoveMarkedAttachments(list, false, false, "")) {
        result = TVirusCheckResult::DoNotDeliver;
      } else if (whole) {
        // Every find was removed: the cleaned message is checked whole.
        TScanOutcome cleaned;
        if (!RefreshWholeMessageCopy(*whole, messageFile)) cleaned.Unscanned = true;
        else ScanAttachments(record, list, parts, list.size(), logKind, cleaned);
        if (!cleaned.Clean) {
          result = TVirusCheckResult::DoNotDeliver;
          outcome.VirusName = cleaned.VirusName;
        }
        unscanned = unscanned || cleaned.Unscanned;
      }
      SendVirusNotifications(messageFile, record, outcome.VirusName, code);
      // A find beside a file nobody could scan: the rest cannot be trusted.
      if (unscanned) result = TVirusCheckResult::DoNotDeliver;
      // Cleared, because a find has already set the result; this keeps the unscanned branch below
      // from running on top of it.
      unscanned = false;
    }
  }
  // With no find and something unscanned, the message is withheld when quarantine is on; otherwise
  // it is reported as not scanned.
  if (unscanned) {
    WriteLog(0, logKind, record ? GetRemoteIP(*record) : "SYSTEM", kLogSummary,
             "Antivirus - message could not be scanned" + MessageSuffix(record));
    if (s.AVQuarantine()) {
      QuarantineMessage(record, messageFile, list);
      result = TVirusCheckResult::DoNotDeliver;
    } else {
      result = TVirusCheckResult::NotScanned;
    }
  }
  // The extracted files and the scratch folder are removed on every path.
  FreeAttachmentFiles(list);
  if (!folder.empty()) DeleteDirTree(folder, std::string(), true);
  return result;
}
