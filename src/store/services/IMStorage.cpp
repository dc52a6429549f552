/*
 * Reads and writes a user's IM files: the roster, keyed stores such as the privacy lists, the
 * "last.dat" number and queued offline stanzas, plus the daily IM message log. Line files are
 * split by ForEachLine and their fields by FieldAt, and each field is decoded; writers rebuild the
 * whole file text and save it at once. Read-modify-write updates hold global lock 3 and the
 * folder's file lock around both steps. SaveRoster builds roster push XML with Attribute and
 * Element and queues it to sessions after leaving lock 3, and IsBlockedByPrivacy reads the privacy
 * store and, for subscription rules, the roster.
 */
#include "store/services/IMStorage.h"

#include <ctime>

#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/services/IMJid.h"
#include "store/services/IMSessions.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/TServerSettings.h"

namespace {

constexpr char kRosterFile[] = "roster.dat";
constexpr char kPrivacyFile[] = "privacy.dat";
constexpr char kLastFile[] = "last.dat";
constexpr char kPendingFile[] = "pending.dat";
// The lock file of an IM folder: the console and the IM service both
// rewrite the files there.
constexpr char kLockFile[] = "im.lock";
constexpr int kIMServiceType = 3;
constexpr std::uint32_t kPendingMessageNotice = 1281;

// The lines of a text (LF or CR LF); a final line break opens no line.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Steps past the LF; a last line without one sets end to text.size(), so "a\r\nb" yields "a"
    // then "b", and "a\n" yields only "a".
    start = end + 1;
    // A false from the visitor ends the walk; readers use this to cap entry counts or to take just
    // the first line.
    if (!visit(line)) return;
  }
}

// Field index counts from 0 over ";"-separated text and nothing is decoded here; FieldAt("a;b", 1)
// is "b", and FieldAt("a;b", 2) is empty because the line has too few separators.
std::string FieldAt(std::string_view line, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t semicolon = line.find(';', start);
    if (semicolon == std::string_view::npos) return {};
    start = semicolon + 1;
  }
  const std::size_t end = line.find(';', start);
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool IMStoragePlainName(const std::string& name) {
  // The length 4 keeps the NUL inside the set of rejected characters; a plain C string would end
  // before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string InFolder(const std::string& folder, const std::string& name) { return IncludeSlash(folder) + name; }

std::string LockFileOf(const std::string& folder) { return NativePath(InFolder(folder, kLockFile)); }

// An attribute written only when it has a value.
void Attribute(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += ' ';
  out += name;
  out += "=\"";
  out += XMLEscape(value);
  out += '"';
}

std::string Element(std::string_view name, std::string_view attributes, std::string_view content) {
  std::string out = "<" + std::string(name) + std::string(attributes);
  // Empty content gives a self-closing tag, so Element("x", " a=\"1\"", "") is <x a="1"/>.
  if (content.empty()) return out + "/>";
  return out + ">" + std::string(content) + "</" + std::string(name) + ">";
}

std::string GroupElements(std::string_view groups) {
  std::string out;
  std::size_t start = 0;
  // The <= lets an empty text or one ending in ";;" reach a final empty piece, which is skipped;
  // "a;; ;;b" gives two groups, a and b.
  while (start <= groups.size()) {
    std::size_t end = groups.find(";;", start);
    if (end == std::string_view::npos) end = groups.size();
    const std::string group = Trim(groups.substr(start, end - start));
    if (!group.empty()) out += "<group>" + XMLEscape(group) + "</group>";
    start = end + 2;
  }
  return out;
}

std::string PushItem(const TRosterItem& item) {
  // Conference bookmarks become a <conference> element that carries its type; other entries become
  // <item> without one.
  const bool conference = item.Type == "conference";
  std::string attributes;
  Attribute(attributes, "jid", item.JID);
  Attribute(attributes, "name", item.Name);
  if (conference) Attribute(attributes, "type", item.Type);
  Attribute(attributes, "ask", item.Ask);
  Attribute(attributes, "subscription", item.Removed ? std::string("remove") : SubscriptionText(item.Flags));
  // Extra is stored XML and goes in raw after the escaped groups.
  return Element(conference ? "conference" : "item", attributes, GroupElements(item.Groups) + item.Extra);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TimeText(const std::tm& time, const char* format) {
  char buffer[32];
  // strftime gives 0 when the text would not fit 32 bytes, leaving an empty string; the formats
  // used in this file are shorter.
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &time);
  return std::string(buffer, n);
}

bool XMLName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.' || c == ':'))
      return false;
  // Accepts 1 to 64 ASCII letters, digits, '-', '_', '.' or ':', not starting with a digit, '-' or
  // '.'; "x:y" passes, "1x" does not.
  return !(name[0] >= '0' && name[0] <= '9') && name[0] != '-' && name[0] != '.';
}

// The first element of a stanza; nullptr when it holds none or nests too deep.
const TXMLObject* IMStorageFirstElement(TXMLObject& root, std::string_view stanza) {
  if (!root.LoadFromString(stanza)) return nullptr;
  // Children without a name are passed over, so only a named element counts as the first.
  for (const auto& child : root.Children())
    if (!child->Name().empty()) return child.get();
  return nullptr;
}

const TXMLObject* FindDescendant(const TXMLObject& element, std::string_view name) {
  // Direct children are checked before any subtree; only then is each child's subtree searched in
  // order.
  if (TXMLObject* child = element.FindChild(name)) return child;
  for (const auto& child : element.Children())
    if (const TXMLObject* found = FindDescendant(*child, name)) return found;
  return nullptr;
}

}  // namespace

std::string IMFolder(const std::string& mailboxPath) {
  // An empty path stays empty so callers can test for a missing folder.
  return mailboxPath.empty() ? std::string() : IncludeSlash(mailboxPath, true, true) + "~im\\";
}

std::string IMFolderOf(const TAccountRecord& account) {
  if (account.MailboxFolder().empty()) return {};
  std::string folder;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  return IMFolder(folder);
}

// ---- roster ---------------------------------------------------------------

TRoster ParseRoster(std::string_view text, std::string_view onlyJID) {
  TRoster roster;
  // The filter compares BareJIDKey of both sides; an empty onlyJID keeps every entry.
  const std::string wanted = onlyJID.empty() ? std::string() : BareJIDKey(onlyJID);
  ForEachLine(text, [&](std::string_view line) {
    TRosterItem item;
    item.JID = PercentDecodeField(FieldAt(line, 0));
    // Only a JID with '@' loses its resource; a server-only JID keeps the text as stored.
    if (item.JID.find('@') != std::string::npos) item.JID = StripResource(item.JID);
    // Blank lines and lines with an empty JID are skipped without counting toward the cap.
    if (item.JID.empty()) return true;
    if (!wanted.empty() && BareJIDKey(item.JID) != wanted) return true;
    item.Name = PercentDecodeField(FieldAt(line, 1));
    item.Groups = PercentDecodeField(FieldAt(line, 2));
    item.Ask = PercentDecodeField(FieldAt(line, 3));
    item.Flags = static_cast<std::int32_t>(StrToNum(FieldAt(line, 4)));
    item.Type = PercentDecodeField(FieldAt(line, 5));
    item.Extra = PercentDecodeField(FieldAt(line, 6));
    // Ask is normalized against the flags: a mutual subscription drops a pending "subscribe", and
    // flags 0 with an empty ask read back as asking "subscribe".
    const int both = kSubscriptionTo | kSubscriptionFrom;
    if (item.Flags == both && SameText(item.Ask, "subscribe")) item.Ask.clear();
    else if (item.Flags == 0 && item.Ask.empty()) item.Ask = "subscribe";
    roster.push_back(std::move(item));
    // Once kIMMaxRosterItems entries are kept, the remaining lines are not read.
    return roster.size() < kIMMaxRosterItems;
  });
  return roster;
}

std::string RosterFileText(const TRoster& roster) {
  std::string out;
  for (const TRosterItem& item : roster) {
    // Flags are the one unencoded field, written as decimal; Removed is never stored, since
    // removed entries leave the list.
    out += PercentEncodeField(item.JID) + ";" + PercentEncodeField(item.Name) + ";" + PercentEncodeField(item.Groups) +
           ";" + PercentEncodeField(item.Ask) + ";" + std::to_string(item.Flags) + ";" +
           PercentEncodeField(item.Type) + ";" + PercentEncodeField(item.Extra) + "\r\n";
  }
  return out;
}

bool LoadRoster(const std::string& folder, TRoster& roster, std::string_view onlyJID) {
  roster.clear();
  const std::string file = InFolder(folder, kRosterFile);
  // An empty folder or missing file (negative size) gives false, as does a read error, each with
  // an empty roster.
  if (folder.empty() || FileSizeOf(file) < 0) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(file, false, &ioError);
  if (ioError) return false;
  roster = ParseRoster(text, onlyJID);
  return true;
}

bool SaveRoster(const std::string& userJID, const std::string& folder, const TRoster& items, bool merge, bool takeAsk,
                const std::string& pushTarget, bool ownFlags) {
  if (folder.empty()) return false;
  const std::string target = pushTarget.empty() ? userJID : pushTarget;
  std::string pushed;
  bool written = false;
  try {
    GlobalLockGuard lock(3);
    // Read and write under one lock: an entry another writer stored between
    // them would be lost otherwise.
    TFileLock fileLock(LockFileOf(folder));
    TRoster stored;
    LoadRoster(folder, stored);
    for (const TRosterItem& given : items) {
      TRosterItem item = given;
      // found stays at stored.size() when no stored JID matches, ignoring case.
      std::size_t found = stored.size();
      for (std::size_t i = 0; i < stored.size(); ++i)
        if (SameText(stored[i].JID, item.JID)) {
          found = i;
          break;
        }
      if (found < stored.size()) {
        const TRosterItem& old = stored[found];
        if (merge) {
          if (item.Groups.empty()) item.Groups = old.Groups;
          if (item.Name.empty()) item.Name = old.Name;
        }
        if (!ownFlags) {
          // With merge the flags are OR-ed, so item 1 and stored 2 give 3; without merge the
          // stored flags replace the item's.
          item.Flags = merge ? (item.Flags | old.Flags) : old.Flags;
          // takeAsk is honored only here, so with ownFlags the item's own ask always stays.
          if (takeAsk) item.Ask = old.Ask;
        }
      }
      // Each given item is pushed as it ends up after merging, including a removal that found no
      // stored entry.
      pushed += PushItem(item);
      if (item.Removed) {
        if (found < stored.size()) {
          // Removal moves the last entry into the gap, so stored order is not kept.
          stored[found] = std::move(stored.back());
          stored.pop_back();
        }
      } else if (found < stored.size()) {
        stored[found] = std::move(item);
      } else {
        stored.push_back(std::move(item));
      }
    }
    // The file is rewritten whole from the merged list, creating the folder first when needed.
    written = ForceDirs(folder) && SaveStringToFile(RosterFileText(stored), InFolder(folder, kRosterFile));
  } catch (...) {
    // After an exception, written stays false while pushed still holds the items handled so far,
    // and the push below is still queued.
    LogCaughtException("Saving a roster");
  }
  const std::string stanza =
      "<iq type=\"set\">" + Element("query", " xmlns=\"jabber:iq:roster\"", pushed) + "</iq>";
  // Lock 0 is taken only after lock 3 and the file lock have been released at the end of the try
  // block.
  GlobalLockGuard lock(0);
  // Every session of the target's bare JID gets the push, whatever its resource.
  for (TIMSession* session : FindIMSessions(target, false)) QueueToSession(*session, stanza);
  return written;
}

// ---- keyed stores -----------------------------------------------------------

TIMStore ParseIMStore(std::string_view text) {
  TIMStore store;
  bool first = true;
  std::string key;
  bool haveKey = false;
  // After the first line, lines alternate key then value; a key with no value line after it is
  // dropped.
  ForEachLine(text, [&](std::string_view line) {
    if (first) {
      store.FirstLine = PercentDecodeField(line);
      first = false;
    } else if (!haveKey) {
      key = PercentDecodeField(line);
      haveKey = true;
    } else {
      store.Pairs.emplace_back(std::move(key), PercentDecodeField(line));
      haveKey = false;
    }
    return store.Pairs.size() < kIMMaxStorePairs;
  });
  return store;
}

bool AccessIMStore(const std::string& folder, const std::string& fileName, const std::string& key,
                   std::string& value, bool keepFirstLine, bool lookup, std::string& firstLine,
                   const std::string& newValue) {
  value.clear();
  // Rejects an empty fileName, "." or "..", and any name holding a slash, backslash, colon or NUL.
  if (folder.empty() || !IMStoragePlainName(fileName)) return false;
  const std::string file = InFolder(folder, fileName);
  // Leaves the store empty and returns false when the file is missing or cannot be read.
  auto read = [&](TIMStore& store) {
    if (FileSizeOf(file) < 0) return false;
    bool ioError = false;
    const std::string text = LoadFileToString(file, false, &ioError);
    if (ioError) return false;
    store = ParseIMStore(text);
    return true;
  };
  // Lookup reads without global lock 3 or the file lock; an empty key only fetches the first line.
  if (lookup) {
    TIMStore store;
    const bool opened = read(store);
    firstLine = store.FirstLine;
    if (key.empty()) return opened;
    for (const auto& [k, v] : store.Pairs)
      if (k == key) {
        value = v;
        break;
      }
    return opened;
  }
  try {
    GlobalLockGuard lock(3);
    TFileLock fileLock(LockFileOf(folder));
    TIMStore store;
    // A missing file reads as an empty store, so an update creates the file.
    read(store);
    // With keepFirstLine the caller's firstLine is written; otherwise the stored one is written
    // back and also handed out.
    if (!keepFirstLine) firstLine = store.FirstLine;
    std::string text = PercentEncodeField(firstLine) + "\r\n";
    for (const auto& [k, v] : store.Pairs)
      if (k != key) text += PercentEncodeField(k) + "\r\n" + PercentEncodeField(v) + "\r\n";
    if (!newValue.empty()) text += PercentEncodeField(key) + "\r\n" + PercentEncodeField(newValue) + "\r\n";
    return ForceDirs(folder) && SaveStringToFile(text, file);
  } catch (...) {
    LogCaughtException("Updating an IM store");
    return false;
  }
}

// ---- privacy ------------------------------------------------------------------

bool IsBlockedByPrivacy(std::string_view sender, std::string_view fallbackSender, std::string_view recipient) {
  // Both ends are compared as bare keys, so messages between resources of one user are never
  // blocked.
  const std::string from = BareJIDKey(sender.empty() ? fallbackSender : sender);
  if (from.empty() || recipient.empty()) return false;
  const std::string to = BareJIDKey(recipient);
  if (to == from) return false;
  TAccountRecord account;
  if (!FindAccount(to, account, false)) return false;
  const std::string folder = IMFolderOf(account);
  if (folder.empty() || FileSizeOf(InFolder(folder, kPrivacyFile)) < 0) return false;

  std::string value;
  std::string firstLine;
  // The first lookup wants only the first line, the default list's start tag, whose name attribute
  // names the list to fetch next.
  AccessIMStore(folder, kPrivacyFile, "", value, false, true, firstLine, "");
  const std::string listName = GetTagAttribute(firstLine, "name");
  if (listName.empty()) return false;
  std::string list;
  AccessIMStore(folder, kPrivacyFile, listName, list, false, true, firstLine, "");
  if (list.empty()) return false;

  TXMLObject root;
  if (!root.LoadFromString(list)) return false;
  // The items of the list element, or of the text itself when it holds
  // bare items.
  const TXMLObject* container = &root;
  // The first named child that is not an item is taken as the list element; when every named child
  // is an item, the root holds them.
  for (const auto& child : root.Children())
    if (child->Name() != "item" && !child->Name().empty()) {
      container = child.get();
      break;
    }
  for (const auto& item : container->Children()) {
    if (item->Name() != "item") continue;
    const std::string jid = item->GetAttribute("jid", true);
    // An item without jid applies to every sender; one with a jid applies only when its bare key
    // equals the sender's.
    if (!jid.empty() && BareJIDKey(jid) != from) continue;
    const std::string subscription = item->GetAttribute("subscription", true);
    bool applies = true;
    if (!subscription.empty()) {
      TRoster roster;
      // The sender's roster entry decides subscription rules, with flags 0 when there is none; an
      // unreadable roster or an unknown subscription value leaves the rule applying.
      if (LoadRoster(folder, roster, from)) {
        const std::int32_t flags = roster.empty() ? 0 : roster.front().Flags;
        if (subscription == "both") applies = (flags & 3) == 3;
        else if (subscription == "from") applies = (flags & kSubscriptionFrom) != 0;
        else if (subscription == "to") applies = (flags & kSubscriptionTo) != 0;
      }
    }
    // The first applying item decides: type "deny" blocks, any other type allows; with no applying
    // item the sender is allowed.
    if (applies) return item->GetAttribute("type", true) == "deny";
  }
  return false;
}

// ---- offline messages ---------------------------------------------------------

bool ReadLastIMValue(const std::string& address, TAccountRecord& account, std::string& path, std::int32_t& number) {
  number = 0;
  path.clear();
  // The resource is dropped before the account lookup.
  if (!FindAccount(StripResource(address), account, false)) return false;
  const std::string folder = IMFolderOf(account);
  const std::string file = InFolder(folder, kLastFile);
  if (folder.empty() || FileSizeOf(file) < 0) return false;
  path = folder;
  std::string first;
  // The visitor stops after the first line; an empty file leaves first empty.
  ForEachLine(LoadFileToString(file), [&](std::string_view line) {
    first = std::string(line);
    return false;
  });
  number = static_cast<std::int32_t>(StrToNum(first));
  return true;
}

bool StoreOfflineIMMessage(const std::string& from, const std::string& to, const std::string& subject,
                           const TIMMessageAttributes& attributes, const std::string& elementName,
                           const std::string& extra, const std::string& type, const std::string& body) {
  TAccountRecord account;
  std::string folder;
  std::int32_t number = 0;
  if (!ReadLastIMValue(to, account, folder, number)) return false;
  const std::string name = XMLName(elementName) ? elementName : std::string("message");
  std::string head;
  Attribute(head, "from", from);
  Attribute(head, "to", to);
  Attribute(head, "type", type);
  for (const TIMMessageAttribute& a : attributes)
    if (XMLName(a.Name)) Attribute(head, a.Name, a.Value);
  std::string content;
  if (!subject.empty()) content += "<subject>" + XMLEscape(subject) + "</subject>";
  // The body element is always written, even for an empty body.
  content += "<body>" + XMLEscape(body) + "</body>";
  content += extra;
  std::string delay;
  Attribute(delay, "from", from);
  // The delay stamp is local time in the form yyyymmddThh:mm:ss.
  Attribute(delay, "stamp", TimeText(LocalNow(), "%Y%m%dT%H:%M:%S"));
  Attribute(delay, "xmlns", "jabber:x:delay");
  content += "<x" + delay + "/>";
  const std::string stanza = Element(name, head, content);
  // The stanza is appended to "pending.dat" with no separator and no lock.
  if (!SaveStringToFile(stanza, InFolder(folder, kPendingFile), false, true)) return false;
  // A number of 0 sends no notice, though the message is still stored and true returned.
  if (number != 0) NotifyService(kIMServiceType, kPendingMessageNotice, number, 0);
  return true;
}

// ---- the IM log -----------------------------------------------------------------

std::string IMLogFolder() {
  std::string logs = ServerSettings().LogsPath();
  // A relative logs path is resolved against the install folder.
  if (!IsAbsolutePath(logs)) logs = IncludeSlash(InstallFolder()) + logs;
  return IncludeSlash(logs) + "im\\";
}

bool LogIMMessage(std::string_view stanza, std::string_view sender, std::string_view recipient) {
  TXMLObject root;
  const TXMLObject* element = IMStorageFirstElement(root, stanza);
  // A stanza that does not parse or holds no element is not logged.
  if (!element) return false;
  const TXMLObject* bodyElement = FindDescendant(*element, "body");
  const TXMLObject* subjectElement = FindDescendant(*element, "subject");
  const std::string body = bodyElement ? IMTextForLog(bodyElement->GetText(false)) : std::string();
  // The subject, like the body, stays on its one line.
  const std::string subject = subjectElement ? IMTextForLog(XMLEscape(subjectElement->GetText(true))) : std::string();
  if (body.empty() && subject.empty()) return false;
  // One moment names the line's time and the day's file.
  const std::tm now = LocalNow();
  // Sender and recipient appear as bare JIDs, for example "[09:15] <a@x> <b@y> [Hi] hello".
  std::string line = "[" + TimeText(now, "%H:%M") + "] <" + StripResource(sender) + "> <" + StripResource(recipient) + "> ";
  if (!subject.empty()) line += "[" + subject + "] ";
  line += body + "\r\n";
  try {
    GlobalLockGuard lock(3);
    const std::string folder = IMLogFolder();
    return ForceDirs(folder) && SaveStringToFile(line, folder + TimeText(now, "%Y%m%d") + ".log", false, true);
  } catch (...) {
    LogCaughtException("Writing the IM log");
    return false;
  }
}
