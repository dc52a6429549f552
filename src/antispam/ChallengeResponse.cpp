/*
 * Holds mail from unconfirmed senders in per-key folders under the spam folder, mails the sender a
 * confirmation link, and releases the held copies once the key's code is confirmed or the monitor
 * forces it. ChallengeResponse is the per-message entry point: it asks the challenge store about
 * each sender and recipient pair, then either applies the stored decision or holds a copy through
 * CreateChallengeFolder and mails the challenge through SendChallenge. AuthorizeChallenge later
 * reads the folder's record and checks the code. It marks the pair authorized in the store and
 * delivers each held .tmp/.dat pair loaded by LoadHeldMessage. Keys become paths only through
 * ChallengeFolder, which cleans them and refuses any folder that leaves the challenge root. Codes
 * and keys draw on the system's secure random source.
 */
#include "antispam/ChallengeResponse.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <vector>

#include "antispam/SpamAccessMode.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServicePipe.h"

namespace {

constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view kCodeDigits = "23456789";
// Status values written to the store. A new entry starts pending and a confirmed one becomes
// authorized; ChallengeResponse reads the first character of the stored status back.
constexpr char kStatusPending[] = "2";
constexpr char kStatusAuthorized[] = "1";
// Domain types whose recipients are still challenged when they have no account.
constexpr std::uint8_t kBackupDomain = 3;
constexpr std::uint8_t kDistributedDomain = 4;

// Read on each call, so a changed connection setting applies to the next store call.
std::string Connection() { return SpamSettings()->SpamChallengeConnection; }

// Random bytes from the kernel, or OpenSSL's generator where it fails.
bool SecureRandom(std::uint8_t* bytes, std::size_t count) {
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling from where it stopped;
  // an error or a zero return leaves the loop.
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == count) return true;
  // The fallback refills the whole buffer, including any bytes getrandom already wrote.
  return RAND_bytes(bytes, static_cast<int>(count)) == 1;
}

// A uniform number below `below` (at most 256).
unsigned RandomBelow(unsigned below) {
  // Rejection sampling keeps the result uniform. With below 24 the limit is 240: bytes 240–255 are
  // redrawn, so each of the 24 values has exactly 10 bytes. With below 8 the limit is 256 and
  // nothing is redrawn.
  const unsigned limit = 256 - 256 % below;
  for (;;) {
    std::uint8_t byte = 0;
    if (!SecureRandom(&byte, 1)) std::abort();  // no secure source: never fall back to a guessable code
    if (byte < limit) return byte % below;
  }
}

std::string ChallengeRoot() { return SpamFolder() + "challenge\\"; }

// The added slash makes ResolvesUnder compare whole path segments.
std::string WithSlash(const std::string& path) { return !path.empty() && path.back() == '/' ? path : path + "/"; }

// True when the native path, links resolved, lies under the native root.
bool ResolvesUnder(const std::string& root, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists, so a key that is a link
  // out of the root is compared by its target; the folder itself need not exist yet.
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return false;
  const std::string b = WithSlash(base.string());
  const std::string f = WithSlash(full.string());
  // Example: root /s/challenge becomes /s/challenge/, so /s/challenge2/k fails the prefix test.
  // The root itself has equal length and is refused too.
  return f.size() > b.size() && f.compare(0, b.size(), b) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a link is refused even when it points at a regular file.
  return ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithLower(const std::string& name, std::string_view suffix) {
  return name.size() >= suffix.size() && LowerCase(std::string_view(name).substr(name.size() - suffix.size())) == suffix;
}

// The names of the plain files of a folder ending in the suffix, sorted.
std::vector<std::string> FolderFiles(const std::string& folder, std::string_view suffix) {
  std::vector<std::string> names;
  // The unique_ptr closes the directory on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(NativePath(folder).c_str()), ::closedir);
  if (!dir) return names;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (!EndsWithLower(name, suffix)) continue;
    struct stat st{};
    // Each entry is checked relative to the open directory without following links. Links,
    // subfolders and entries removed meanwhile are skipped.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  // Sorting gives releases and GetChallengeMessageFile a fixed name order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    // The search resumes after the inserted text, so a replacement that itself contains what is
    // never replaced again.
    at += with.size();
  }
  return text;
}

// The body as lines of a message file: CR LF ended, a leading "." doubled.
std::string DataLines(const std::string& body) {
  std::string out;
  // A line starting with '.' gets a second dot, e.g. '.' becomes '..', so it is not read as the
  // end-of-data line that SendChallenge appends.
  for (const std::string& line : SplitLines(body)) out += (!line.empty() && line[0] == '.' ? "." : "") + line + "\r\n";
  return out;
}

bool DeleteFolder(const std::string& key) {
  const std::string folder = ChallengeFolder(key);
  // A refused key deletes nothing and gives false.
  return !folder.empty() && DeleteDirTree(folder, "", true);
}

}  // namespace

// ---- Keys, codes and the record ----

std::string ChallengeFolder(const std::string& key) {
  if (key.find('\0') != std::string::npos) return {};
  std::string clean;
  for (const char c : key)
    if (c != '\\' && c != '/') clean += c;
  while (clean.find("..") != std::string::npos) clean = ReplaceAll(clean, "..", ".");
  if (clean.empty() || clean == "." || SpamFolder().empty()) return {};
  const std::string root = ChallengeRoot();
  const std::string folder = root + clean + "\\";
  // The check runs on native paths after the key's name is appended, so a key whose folder is a
  // link leading out of the root gets no folder.
  if (!ResolvesUnder(NativePath(root), NativePath(folder))) return {};
  return folder;
}

std::string NewChallengeKey() {
  std::uint8_t bytes[16];
  // Only the name is used; any file under that name is unlinked again.
  std::string seed = UniqueFileName(GetTempDir(), ".tmp");
  if (!seed.empty()) ::unlink(NativePath(seed).c_str());
  // The unique name makes the key unique; the random bytes make it
  // unguessable to anyone who knows roughly when the message came.
  if (SecureRandom(bytes, sizeof bytes)) seed.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // If the random source fails, only the unique name is hashed.
  return Md5OfString(seed, true);
}

std::string MakeChallengeCode() {
  char code[8];
  // All eight places get letters first; two distinct places are then overwritten with digits.
  for (char& c : code) c = kCodeLetters[RandomBelow(static_cast<unsigned>(kCodeLetters.size()))];
  const unsigned first = RandomBelow(8);
  unsigned second = RandomBelow(7);
  // second is drawn from seven values and shifted past first, so the two places always differ.
  // With first 3, a drawn 3 becomes 4 and a drawn 2 stays 2.
  if (second >= first) ++second;
  code[first] = kCodeDigits[RandomBelow(static_cast<unsigned>(kCodeDigits.size()))];
  code[second] = kCodeDigits[RandomBelow(static_cast<unsigned>(kCodeDigits.size()))];
  // The blank is only for display; NormalizeChallengeCode removes it before any comparison.
  return std::string(code, 4) + " " + std::string(code + 4, 4);
}

std::string NormalizeChallengeCode(const std::string& code) {
  std::string out;
  for (const char c : code)
    if (c != ' ' && c != '-') out += c;
  // Example: 'ABCD-EF2G' and 'abcd ef2g' both become 'abcdef2g'.
  return LowerCase(Trim(out));
}

bool ReadChallengeRecord(const std::string& key, TChallengeRecord& record) {
  try {
    const std::string folder = ChallengeFolder(key);
    if (folder.empty()) return false;
    const std::string file = folder + kChallengeRecordFile;
    // A link or a folder in place of the record is refused.
    if (!IsRegularFile(file)) return false;
    bool ioError = false;
    const std::string bytes = LoadFileToString(file, false, &ioError);
    // A file shorter than the record is refused.
    if (ioError || bytes.size() < TChallengeRecord::kSize) return false;
    TChallengeRecord read;
    read.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The caller's record is assigned only after a full read, so a failure leaves it as it was.
    record = read;
    return true;
  } catch (...) {
    LogCaughtException("Reading a challenge record");
    return false;
  }
}

// ---- Held messages ----

bool CreateChallengeFolder(TSMTPConnection& record, const std::string& key, bool newEntry, const std::string& owner) {
  try {
    const std::string folder = ChallengeFolder(key);
    if (folder.empty() || !ForceDirs(folder)) return false;
    const auto settings = SpamSettings();
    const std::string sender = ExtractAddress(record.Sender.str(), true);
    // The message first, whole under its final name, then its ".dat": a
    // held message counts only once its pair is complete, so a process
    // killed midway leaves nothing that a lookup or a release takes up.
    const std::string copy = StoreMessageCopy(folder, ".tmp", record.MessageFile);
    if (copy.empty()) return false;
    // base.tmp becomes base.dat: the last four bytes, '.tmp', are replaced.
    const std::string dat = copy.substr(0, copy.size() - 4) + ".dat";
    const std::string recipients =
        settings->SpamChallengeSeparateUsers ? "<" + owner + ">;\r\n1" : record.Recipients + "\r\n" + std::to_string(record.RecipientCount);
    bool written = SavePrivateStringToFile(sender + "\r\n" + recipients + "\r\n", dat);
    // The record with a fresh code is written only for a new entry; a known key keeps its existing
    // record and code.
    if (written && newEntry) {
      TChallengeRecord challenge;
      challenge.SetSender(sender);
      challenge.SetOwner(ExtractAddress(owner, true));
      challenge.SetCode(MakeChallengeCode());
      challenge.SetRemoteIP(GetRemoteIP(record));
      written = SavePrivateStringToFile(
          std::string(reinterpret_cast<const char*>(challenge.data()), challenge.size()), folder + kChallengeRecordFile);
    }
    // If the .dat or the record could not be written, both files of the pair are removed, and the
    // caller lets the message go on unheld.
    if (!written) {
      ::unlink(NativePath(copy).c_str());
      ::unlink(NativePath(dat).c_str());
    }
    return written;
  } catch (...) {
    LogCaughtException("Creating a challenge folder");
    return false;
  }
}

bool LoadHeldMessage(TSMTPConnection& record, const std::string& folder, const std::string& datName) {
  const std::string path = folder + datName;
  if (!IsRegularFile(path)) return false;
  const std::vector<std::string> lines = SplitLines(LoadFileToString(path));
  // The sender line and the recipient line are required; the count line in the file is not read.
  if (lines.size() < 2) return false;
  const std::string sender = Trim(lines[0]);
  // The count is taken from the list itself, so that a file edited by hand
  // can never make a count that runs past the list.
  SetRecipientList(record, lines[1]);
  record.Sender = sender.empty() ? std::string() : ExtractAddress(sender);
  const std::size_t dot = datName.rfind('.');
  // base.dat pairs with base.tmp in the same folder.
  record.MessageFile = folder + datName.substr(0, dot) + ".tmp";
  const std::int64_t size = FileSizeOf(record.MessageFile);
  // A missing message file gives a negative size, so the load fails. A file larger than 0xFFFFFFFF
  // bytes has its size capped at that value.
  record.MessageSize = size > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF)) : 0;
  return record.RecipientCount > 0 && size >= 0 && !record.Sender.empty();
}

// ---- The challenge mail ----

std::string DefaultChallengeURL() {
  const TServerSettings& settings = ServerSettings();
  const std::uint16_t port = settings.ControlPort();
  // The host name setting may list several names; the first is the server's.
  std::string url = "http://" + Trim(FirstListItem(settings.HostName()));
  // Port 80 and an unset 0 are left out; port 8080 adds ':8080' before '/challenge/'.
  if (port != 80 && port != 0) url += ":" + std::to_string(port);
  return url + "/challenge/";
}

void SendChallenge(TSMTPConnection& record, const std::string& sender, const std::string& key) {
  try {
    const auto settings = SpamSettings();
    // In manual mode the message is still held, but no challenge mail is sent.
    if (settings->SpamChallengeManual) return;
    std::string url = Trim(settings->SpamChallengeURL);
    if (url.empty()) url = DefaultChallengeURL();
    // The key goes into a query parameter after the slash, e.g. '.../challenge/?folder=' followed
    // by the key.
    if (url.back() != '/') url += "/";
    url += FormatText("?folder=%s", {key});

    // The null envelope sender is used unless a challenge envelope sender is configured.
    std::string envelope = "<>";
    if (!Trim(settings->SpamChallengeEmailFrom).empty())
      envelope = ExtractAddress(ExpandSystemVariables(record, settings->SpamChallengeEmailFrom, true));
    const std::string headerFrom = ExpandSystemVariables(record, settings->SpamChallengeMailFrom, true);

    std::string subject(stChallengeSubject);
    std::string body(stChallengeBody);
    const std::string templateFile = SpamFolder() + kChallengeTemplateFile;
    // A challenge.txt in the spam folder replaces the built-in texts: its first line is the
    // subject and the rest is the body. A file without a newline gives an empty body.
    if (FileSizeOf(templateFile) >= 0) {
      const std::string text = LoadFileToString(templateFile);
      const std::size_t end = text.find('\n');
      subject = Trim(text.substr(0, end));
      body = end == std::string::npos ? std::string() : Trim(text.substr(end + 1)) + "\r\n";
    }
    // The administrator's texts: variables only, no includes or commands,
    // since the values come from a message of an unknown sender.
    subject = ExpandSystemVariables(record, subject, true);
    body = ExpandSystemVariables(record, body, true);
    url = ExpandSystemVariables(record, url, true);
    // %s is replaced only after variable expansion, so every %s left in the subject and the body
    // becomes the confirmation link.
    subject = ReplaceAll(subject, "%s", url);
    body = ReplaceAll(body, "%s", url);

    // The header lines and the delivery are the delivery engine's; without
    // it there is no challenge mail, as when it could not be delivered.
    const auto writeHeaders = MessageEngineServices().WriteMessageHeaders;
    if (!writeHeaders) return;
    const std::string file = UniqueFileName(ServerSettings().TempPath().empty() ? GetTempDir() : ServerSettings().TempPath(), ".tmp");
    if (file.empty()) return;
    std::ostringstream out;
    writeHeaders(out, headerFrom, "<" + sender + ">", false, false, nullptr, subject);
    // A body holding both '<' and '</' is marked as HTML.
    if (body.find('<') != std::string::npos && body.find("</") != std::string::npos)
      out << "Content-Type: text/html\r\nMIME-Version: 1.0\r\n";
    out << "\r\n" << DataLines(body) << "\r\n.\r\n";
    if (!SaveStringToFile(out.str(), file)) {
      ::unlink(NativePath(file).c_str());
      return;
    }
    TSMTPConnection challenge;
    challenge.Sender = envelope;
    challenge.MessageFile = file;
    challenge.MessageId = NewMessageId();
    // The size of the file as written, headers and the terminating dot included.
    challenge.MessageSize = static_cast<std::uint32_t>(out.str().size());
    // A failed delivery removes the temporary file; the held message is not affected.
    if (!DeliverMessageTo(challenge, sender, true)) ::unlink(NativePath(file).c_str());
    ResetSMTPConnection(challenge, true);
  } catch (...) {
    LogCaughtException("Sending a challenge");
    // No challenge mail; the message stays held.
  }
}

bool IsAddressBookEmail(const std::string& owner, const std::string& sender, bool perUser) {
  std::string answer;
  return CallGroupWare(answer, "IsAddressBookEmail", owner, LowerCase(sender), perUser ? "1" : "0", "") &&
         Trim(answer) == "1";
}

// ---- The check of a message ----

bool ChallengeResponse(TSMTPConnection& record, bool& consumed, bool& deleteMessage, bool lookupOnly) {
  deleteMessage = false;
  bool result = true;
  bool decided = false;
  bool newEntry = false;
  // CurrentRecipient is changed for the per-recipient checks and restored on every exit after this
  // point.
  const std::uint16_t savedCurrent = record.CurrentRecipient;
  try {
    const std::string sender = LowerCase(ExtractAddress(record.Sender.str(), true));
    // A null sender is never challenged.
    if (sender.empty()) return true;
    const auto settings = SpamSettings();
    const TSpamSettings& s = *settings;
    const bool separate = s.SpamChallengeSeparateUsers;
    // Without a local recipient, the check goes on only when SpamChallengeLocalDomains is
    // positive.
    if (!CheckLocalDomains(record.Recipients, record.RecipientCount, false) && s.SpamChallengeLocalDomains <= 0)
      return true;
    std::string senderAlias, senderDomain;
    SplitAddress(sender, senderAlias, senderDomain);
    // Bit 1 of the access mode limits challenges to recipients that ChallengeAppliesTo accepts.
    const bool restricted = (ServerSettings().ChallengeAccessMode() & 1) != 0;
    // Without separate users, one store entry covers the whole message, keyed by the first
    // recipient only.
    const int count = separate ? record.RecipientCount : std::min<int>(record.RecipientCount, 1);
    for (int i = 0; i < count; ++i) {
      const std::string address = RecipientAt(record.Recipients, i);
      std::string alias, domain;
      SplitAddress(address, alias, domain);
      TAccountRecord account;
      const bool hasAccount = FindAccount(address, account, true);
      if (!hasAccount) {
        TDomainRecord domainRecord;
        LoadDomainRecord(domain, domainRecord);
        // A recipient without an account is skipped unless its domain is a backup or distributed
        // domain.
        if (domainRecord.DomainType() != kBackupDomain && domainRecord.DomainType() != kDistributedDomain) continue;
      }
      // With the setting at 1, a local sender writing to its own domain is not challenged.
      if (record.SenderIsLocal && s.SpamChallengeLocalDomains == 1 && LowerCase(domain) == LowerCase(senderDomain))
        continue;
      record.CurrentRecipient = static_cast<std::uint16_t>(i);
      if (restricted && !ChallengeAppliesTo(record, hasAccount ? &account : nullptr, false, false)) continue;
      const TRecipientStatus before = GetRecipientStatus(record, i);
      // A recipient already marked not spam needs no challenge.
      if (before == TRecipientStatus::NotSpam) continue;
      // A recipient without an account is known to the store by its own
      // local part.
      const std::string owner =
          LowerCase((hasAccount ? FirstListItem(account.Aliases()) : alias) + "@" + domain);
      if (!DatabaseLibraryLoaded()) continue;

      std::string key, status;
      const bool found = DBSenderChallenge(Connection(), sender, owner, key, status);
      bool stop = false;
      if (found) {
        const char code = status.empty() ? '\0' : status[0];
        // Only these statuses are decisions. Any other status, such as pending '2', falls through
        // and holds the message again under the stored key.
        if (code == '0' || code == '1' || code == '3' || code == '4') {
          decided = true;
          // A delete decision wins in both modes and ends the loop.
          if (code == '3') {
            deleteMessage = true;
            record.IsSpam = true;
            stop = true;
          } else if (!separate) {
            // One entry decides the whole message: only '1' clears it, and '4' also sets consumed.
            record.IsSpam = code != '1';
            if (code == '4') consumed = true;
            stop = true;
          } else {
            // With separate users the decision applies to this recipient only and the loop goes
            // on: '0' gives spam, '1' not spam, '4' do not deliver.
            SetRecipientAttribute(record, i,
                                  code == '0'   ? TRecipientStatus::Spam
                                  : code == '1' ? TRecipientStatus::NotSpam
                                                : TRecipientStatus::DoNotDeliver);
          }
          if (stop) break;
          continue;
        }
      } else if (s.SpamChallengeGroupWare && !ServerSettings().GroupWareDisabled() &&
                 IsAddressBookEmail(owner, sender, separate)) {
        record.IsSpam = false;
        decided = true;
        break;
      }
      // With lookupOnly, the decisions above still apply, but nothing is held or mailed.
      if (lookupOnly) continue;

      // Hold the message for this recipient (or for all of them). A stored
      // key that names no usable folder gets a new entry, as a new pair.
      const bool known = found && !ChallengeFolder(key).empty();
      if (!known) key = NewChallengeKey();
      if (!CreateChallengeFolder(record, key, !known, owner)) continue;  // nothing held: the message goes on
      if (!known) {
        if (!DBAddSenderChallenge(Connection(), sender, owner, key, kStatusPending)) {
          // Without an entry nobody could release the copy: it goes, and the
          // message goes on without a challenge mail.
          DeleteFolder(key);
          continue;
        }
        newEntry = true;
      }
      // With separate users, only this recipient is withheld and the message goes on for the
      // others. Otherwise the whole message is held by returning false.
      if (separate)
        SetRecipientAttribute(record, i, TRecipientStatus::DoNotDeliver);
      else
        result = false;
      // With SpamChallengeSendOnce, only a new entry gets a mail; later messages from a pending
      // sender are held without one.
      if (!s.SpamChallengeSendOnce || !known) SendChallenge(record, sender, key);
    }
  } catch (...) {
    LogCaughtException("Checking challenge response");
    record.CurrentRecipient = savedCurrent;
    // After an exception the message goes on.
    return true;
  }
  record.CurrentRecipient = savedCurrent;
  if (newEntry) record.SpamClass = 4;
  return result || decided;
}

// ---- Confirmation and the monitor's operations ----

bool AuthorizeChallenge(const std::string& key, const std::string& code, bool force) {
  // One release at a time, so that a folder confirmed twice at once (the
  // monitor and a code) delivers its messages once.
  static std::mutex releaseMutex;
  try {
    // The lock covers the whole release, from reading the record to deleting the folder.
    const std::lock_guard<std::mutex> release(releaseMutex);
    TChallengeRecord challenge;
    if (!ReadChallengeRecord(key, challenge)) return false;
    // force skips the code check, as the monitor's release does.
    if (!force) {
      const std::string stored = NormalizeChallengeCode(challenge.Code());
      if (stored.empty() || !ConstantTimeEquals(NormalizeChallengeCode(code), stored)) return false;
    }
    const std::string sender = challenge.Sender();
    const std::string owner = challenge.Owner();
    // The store is updated before any delivery; if it refuses, nothing is delivered and the folder
    // stays.
    if (!DBSetSenderChallenge(Connection(), sender, owner, kStatusAuthorized)) return false;
    const std::string folder = ChallengeFolder(key);
    const auto deliver = MessageEngineServices().DeliverMessage;
    bool kept = false;
    for (const std::string& name : FolderFiles(folder, ".dat")) {
      // challenge.dat also ends in .dat but is the record, not a held message.
      if (LowerCase(name) == kChallengeRecordFile) continue;
      TSMTPConnection held;
      const bool loaded = LoadHeldMessage(held, folder, name);
      const std::string message = held.MessageFile.str();
      // The copy stays until the delivery took it, so a failed delivery can
      // be released again.
      const bool delivered = loaded && deliver && deliver(held, false);
      ResetSMTPConnection(held, false);
      // A pair that cannot be loaded is removed as well, since no delivery could take it. Only a
      // failed delivery keeps its pair.
      if (delivered || !loaded) {
        ::unlink(NativePath(message).c_str());
        ::unlink(NativePath(folder + name).c_str());
      } else {
        kept = true;
      }
    }
    // While any pair is kept, the folder stays together with its challenge.dat, so
    // ReadChallengeRecord still finds it on a later release.
    if (!kept) DeleteDirTree(folder, "", true);
    WriteSpamLog(nullptr, FormatText("CR: sender '%s' recipient '%s' authorized", {sender, owner}));
    return true;
  } catch (...) {
    LogCaughtException("Authorizing a challenge");
    return false;
  }
}

bool AuthorizeChallengeFolder(const std::string& folder) {
  if (!DatabaseLibraryLoaded()) return false;
  // force: no code is checked.
  return AuthorizeChallenge(folder, "", true);
}

std::string GetChallengeMessageFile(const std::string& folder) {
  TChallengeRecord challenge;
  if (!ReadChallengeRecord(folder, challenge)) return {};
  const std::string path = ChallengeFolder(folder);
  for (const std::string& name : FolderFiles(path, ".tmp"))
    if (IsRegularFile(path + name.substr(0, name.size() - 4) + ".dat")) return path + name;
  return {};
}

std::string ListChallengeQueue(const std::string& first, const std::string& condition, int maximum) {
  if (!DatabaseLibraryLoaded()) return {};
  std::string list;
  // A store failure gives an empty text, the same as no rows.
  if (!DBChallengeGetList(Connection(), first, condition, maximum, list)) return {};
  return list;
}

bool LookupSenderChallenge(const std::string& sender, const std::string& owner, std::string& status,
                           std::string& folder) {
  // Both outputs are cleared first, so they are empty when the library is not loaded.
  status.clear();
  folder.clear();
  if (!DatabaseLibraryLoaded()) return false;
  return DBSenderChallenge(Connection(), sender, owner, folder, status);
}

bool DeleteSenderChallenge(const std::string& owner, const std::string& sender, const std::string& folder) {
  if (!DatabaseLibraryLoaded()) return false;
  if (!DBChallengeDeleteEmail(Connection(), owner, sender)) return false;
  // The folder is deleted only after the store entry is gone, so a failed store delete keeps the
  // held messages reachable.
  if (!folder.empty()) DeleteFolder(folder);
  return true;
}
