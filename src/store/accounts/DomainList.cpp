/*
 * Keeps the server's list of local domains, a process-wide block of fixed-size entries with a hash
 * index from lower-case name to list position, together with lookups that map names, IP literals
 * and subdomains to list positions. Every helper ending in Locked expects global lock 0 to be
 * held, and each public function takes that lock around the shared state. Loading prefers the
 * domain database, then "domains.cfg", then the old list inside "settings.cfg", converting 32-byte
 * entries to the current form. The entry count is mirrored into the settings record, and
 * gListUnreadable stops the settings save (via DomainListSaveable) from replacing a list file that
 * could not be read. Binding addresses live in a "bind.dat" file per domain folder, flagged in
 * each entry.
 */
#include "store/accounts/DomainList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/net/IPHelper.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/ObjectCollection.h"
#include "foundation/mime/PunycodeUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/LogUnit.h"
#include "store/data/DomainDatabase.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/accounts/TDomainListEntry.h"

namespace {

// Entries of the oldest list forms.
constexpr std::size_t kShortEntrySize = 32;
// The old list held in the settings record itself has room for at most this many names.
constexpr std::int32_t kLegacyListMax = 100;
constexpr std::size_t kMaxNameLength = TDomainListEntry::kNameCapacity;
// The DNS limit for the length of one label.
constexpr std::size_t kMaxLabelLength = 63;

// The position is boxed so that the hash collection can own it as an object.
struct TPosition {
  int value = 0;
};

// Entries from 0 to count-1 are in use, and the rest up to the block's size are spare zeroed
// capacity. firstHasBinding caches entry 0's binding flag and is reset whenever entry 0 changes.
struct TListState {
  std::vector<TDomainListEntry> block;  // its size is the capacity
  std::int32_t count = 0;
  THashObjectCollection<TPosition> index;
  std::optional<bool> firstHasBinding;
};

// A function-local static, so the state is created on first use by any caller.
TListState& List() {
  static TListState state;
  return state;
}

// The count lives in the settings record too, which the settings save
// writes with the list.
void SetCountLocked(std::int32_t count) {
  List().count = count;
  ServerSettings().SetDomainCount(count);
}

// Empty names are never indexed, so spare zeroed entries cannot be found.
void IndexLocked(const std::string& name, int position) {
  if (name.empty()) return;
  List().index.Add(name, std::make_unique<TPosition>(TPosition{position}));
}

// Also lowers the stored names, so that the index and the entries always agree.
void RebuildIndexLocked() {
  TListState& list = List();
  list.index.FreeObjects();
  for (int p = 0; p < list.count && p < static_cast<int>(list.block.size()); ++p) {
    TDomainListEntry& entry = list.block[static_cast<std::size_t>(p)];
    const std::string name = LowerCase(entry.Name());
    entry.SetName(name);
    // Where a name appears twice the first position wins, as a walk of the
    // list would find it.
    if (!list.index.Find(name)) IndexLocked(name, p);
  }
}

// Expects an already lowered name and returns -1 for an empty or unknown one.
int FindLocked(const std::string& name) {
  if (name.empty()) return -1;
  const TPosition* position = List().index.Find(name);
  return position ? position->value : -1;
}

// Grows the block by `entries` zeroed entries.
void GrowLocked(std::size_t entries) { List().block.resize(List().block.size() + entries); }

// The block grows when it is full or when grow is anything but 1. For example, with capacity 10
// and count 10, grow 1 or 0 adds one entry and grow 5 adds five; a negative grow counts as 0. An
// empty name only grows capacity.
void AppendLocked(const std::string& name, int grow) {
  TListState& list = List();
  const bool full = static_cast<std::size_t>(list.count) >= list.block.size();
  if (full || grow != 1) {
    std::size_t by = grow > 0 ? static_cast<std::size_t>(grow) : 0;
    if (full && by == 0) by = 1;
    GrowLocked(by);
  }
  if (name.empty()) return;
  const std::string lower = LowerCase(name);
  list.block[static_cast<std::size_t>(list.count)].SetName(lower);
  IndexLocked(lower, list.count);
  SetCountLocked(list.count + 1);
}

void ReplaceBlockLocked(std::vector<TDomainListEntry> block, std::int32_t count) {
  TListState& list = List();
  list.block = std::move(block);
  // Keeps the count within the block. For example, 120 with 100 entries gives 100, and a negative
  // count gives 0.
  SetCountLocked(std::clamp<std::int32_t>(count, 0, static_cast<std::int32_t>(list.block.size())));
  list.firstHasBinding.reset();
  RebuildIndexLocked();
}

std::vector<TDomainListEntry> BlockFromBytes(const std::uint8_t* bytes, std::size_t length) {
  // Rounds up, so a partial last entry still gets an entry. With entries of E bytes, 2E+8 bytes
  // give 3 entries, the last overlaid with just 8 bytes.
  std::vector<TDomainListEntry> block((length + kDomainListEntrySize - 1) / kDomainListEntrySize);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::size_t at = i * kDomainListEntrySize;
    block[i].Overlay(std::span<const std::uint8_t>(bytes + at, std::min(kDomainListEntrySize, length - at)));
  }
  return block;
}

void InstallDomainListQuery() {
  static std::once_flag once;
  // Runs once per process, registering callbacks for the primary domain (entry 0, or empty when
  // the list is empty) and for the local-domain test.
  std::call_once(once, [] {
    TDomainListQuery query;
    query.PrimaryDomain = [] { return GetDomainCount() > 0 ? GetDomainName(0) : std::string(); };
    query.IsLocalDomain = [](const std::string& domain) { return IsLocalDomain(domain); };
    SetDomainListQuery(std::move(query));
  });
}

enum class TFileRead { Missing, Read, Failed };

// The whole file; Failed when it exists but cannot be read, so a list that
// could not be read is never mistaken for an empty one.
TFileRead ReadWholeFile(const std::string& fileName, std::string& bytes) {
  struct stat st;
  // Only a failing stat counts as Missing. A path that exists but is not a regular file is Failed.
  if (::stat(NativePath(fileName).c_str(), &st) != 0) return TFileRead::Missing;
  bool ioError = false;
  bytes = LoadFileToString(fileName, false, &ioError);
  if (ioError || !S_ISREG(st.st_mode) || (bytes.empty() && st.st_size > 0)) return TFileRead::Failed;
  return TFileRead::Read;
}

// Set when the list file could not be read, and cleared by every successful load or explicit
// replacement.
bool gListUnreadable = false;  // guarded by lock 0

bool IsBracketedIPv4(const std::string& name) {
  if (name.size() < 9 || name.front() != '[' || name.back() != ']') return false;
  const std::string inner = name.substr(1, name.size() - 2);
  std::vector<std::string> parts;
  SplitToList(inner, '.', parts);
  if (parts.size() != 4 || inner.back() == '.') return false;
  for (const std::string& part : parts) {
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

// Letters, digits and hyphens, 1 to 63 long, with no hyphen at either end.
bool IsLDHLabel(const std::string& label) {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Without a line break the whole text is taken, trimmed.
std::string FirstLine(const std::string& text) { return Trim(text.substr(0, text.find('\n'))); }

// Empty when the name is refused as a folder name.
std::string BindFileOf(const std::string& name) {
  const std::string folder = DomainConfigFolder(name);
  return folder.empty() ? std::string() : folder + "bind.dat";
}

struct TNameAndFlag {
  std::string name;
  bool bound = false;
};

// Copies names and flags so that the binding files can be read after lock 0 is released.
std::vector<TNameAndFlag> SnapshotLocked() {
  std::vector<TNameAndFlag> items;
  const TListState& list = List();
  for (int p = 0; p < list.count && p < static_cast<int>(list.block.size()); ++p) {
    const TDomainListEntry& entry = list.block[static_cast<std::size_t>(p)];
    items.push_back({entry.Name(), entry.BindingFlag() != 0});
  }
  return items;
}

std::string BindingOf(const TNameAndFlag& item) {
  if (!item.bound) return std::string();
  const std::string file = BindFileOf(item.name);
  std::string text;
  // An unreadable binding file is reported; the domain then has no addresses.
  if (file.empty() || !LoadFileOrLogFailure(file, text)) return std::string();
  return FirstLine(text);
}

// Reads the list from the files into block and count. The old list inside
// "settings.cfg" is taken only when the file is an old-format record
// followed by exactly the entries its count describes; a current record
// holds other settings at that offset.
TFileRead ReadListFiles(std::vector<TDomainListEntry>& block, std::int32_t& count, bool& oldSource) {
  const TServerSettings& settings = ServerSettings();
  const std::string config = ConfigFolder();
  // A negative count in the settings is treated as 0.
  const std::int32_t settingsCount = std::max<std::int32_t>(settings.DomainCount(), 0);
  std::string bytes;
  oldSource = false;
  TFileRead read = ReadWholeFile(config + "domains.cfg", bytes);
  if (read == TFileRead::Failed) return read;
  if (read == TFileRead::Read) {
    block = BlockFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto fileEntries = static_cast<std::int32_t>(bytes.size() / kDomainListEntrySize);
    // An entry beyond the file's last one would be a nameless domain.
    count = std::min<std::int32_t>(settingsCount > 0 ? settingsCount : fileEntries,
                                   static_cast<std::int32_t>(block.size()));
    return read;
  }

  // Reached only when "domains.cfg" is missing.
  oldSource = true;
  count = settingsCount;
  block.clear();
  std::string settingsFile;
  read = ReadWholeFile(config + "settings.cfg", settingsFile);
  if (read == TFileRead::Failed) return read;
  const std::size_t width = settings.DomainListCurrentForm() ? kDomainListEntrySize : kShortEntrySize;
  const std::size_t tail = static_cast<std::size_t>(count) * width;
  // For example, 4 entries of 32 bytes need the settings file to be exactly the offset plus 128
  // bytes.
  if (read == TFileRead::Read && count > 0 && settingsFile.size() == kLegacyDomainListOffset + tail) {
    std::vector<std::uint8_t> list(settingsFile.begin() + kLegacyDomainListOffset, settingsFile.end());
    // Unscrambles starting at the table position that matches the list's offset in the file.
    XorScramble(list, kLegacyDomainListOffset % ScrambleTable.size());
    block.resize(static_cast<std::size_t>(count));
    // The entries start at the block's start; 32-byte entries are spread out
    // by the conversion below.
    for (std::size_t at = 0; at < list.size(); at += kDomainListEntrySize) {
      const std::size_t n = std::min(kDomainListEntrySize, list.size() - at);
      block[at / kDomainListEntrySize].Overlay(std::span<const std::uint8_t>(list.data() + at, n));
    }
  } else {
    // No list behind the record: only the rebuild from the record's own
    // list below can give names, and it holds at most 100.
    count = std::min(count, kLegacyListMax);
    block.resize(static_cast<std::size_t>(count));
  }
  return TFileRead::Read;
}

// Spreads 32-byte entries (string[31]) at the start of the block out to
// 96-byte entries, last entry first so that nothing is overwritten before
// it was moved.
void WidenShortEntries(std::vector<TDomainListEntry>& block, std::int32_t count) {
  // Flattens the block to raw bytes so that entries can be moved at byte offsets that cross entry
  // boundaries.
  std::vector<std::uint8_t> raw(block.size() * kDomainListEntrySize);
  for (std::size_t i = 0; i < block.size(); ++i)
    std::memcpy(raw.data() + i * kDomainListEntrySize, block[i].data(), kDomainListEntrySize);
  // With 32-byte short entries and E-byte entries, entry 2 moves from byte 64 to 2E, and its last
  // E-32 bytes are zeroed.
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const std::size_t from = static_cast<std::size_t>(i) * kShortEntrySize;
    const std::size_t to = static_cast<std::size_t>(i) * kDomainListEntrySize;
    std::memmove(raw.data() + to, raw.data() + from, kShortEntrySize);
    std::memset(raw.data() + to + kShortEntrySize, 0, kDomainListEntrySize - kShortEntrySize);
  }
  block = BlockFromBytes(raw.data(), raw.size());
}

}  // namespace

// Returns false when a file could not be read, when an exception was caught, or when the old
// sources gave no entries. The list is replaced in every case except an exception.
bool LoadDomainList() {
  InstallDomainListQuery();
  try {
    TServerSettings& settings = ServerSettings();
    if (DomainDatabaseWanted()) ReloadDatabaseConnection();

    std::int32_t databaseCount = 0;
    std::vector<TDomainListEntry> databaseBlock;
    // The database is used only when it is active, returns its list and has at least one entry;
    // otherwise the files decide.
    if (DomainDatabaseActive() && DomainDatabaseGetList(databaseBlock, databaseCount) && databaseCount > 0) {
      GlobalLockGuard lock(0);
      gListUnreadable = false;
      ReplaceBlockLocked(std::move(databaseBlock), databaseCount);
      return true;
    }

    std::vector<TDomainListEntry> block;
    std::int32_t count = 0;
    bool oldSource = false;
    const TFileRead read = ReadListFiles(block, count, oldSource);
    if (read == TFileRead::Failed) {
      // Keep nothing, and keep the settings save from writing the empty
      // list over the file that could not be read.
      GlobalLockGuard lock(0);
      gListUnreadable = true;
      ReplaceBlockLocked({}, 0);
      return false;
    }

    // The old forms are converted before the list takes the entries.
    if (oldSource) {
      bool rebuilt = false;
      // An old list whose first entry has no name is rebuilt from the names in the settings
      // record. Empty names are skipped, and a blank first name yields an empty list.
      if (count > 0 && (block.empty() || block[0].Name().empty())) {
        count = std::min(count, kLegacyListMax);
        if (!Trim(settings.LegacyDomainList(0)).empty()) {
          std::vector<TDomainListEntry> names;
          for (std::int32_t i = 0; i < count; ++i) {
            const std::string name = settings.LegacyDomainList(i);
            if (name.empty()) continue;
            names.emplace_back().SetName(LowerCase(name));
          }
          block = std::move(names);
          count = static_cast<std::int32_t>(block.size());
          rebuilt = true;
        } else {
          count = 0;
        }
      }
      // Marking the current form means the next load reads full-width entries and does not widen
      // them again.
      if (!settings.DomainListCurrentForm()) {
        // The rebuilt list is in the current form already.
        if (!rebuilt) WidenShortEntries(block, count);
        settings.SetDomainListCurrentForm(true);
      }
    }

    GlobalLockGuard lock(0);
    gListUnreadable = false;
    ReplaceBlockLocked(std::move(block), count);
    return read == TFileRead::Read && (!oldSource || List().count > 0);
  } catch (...) {
    LogCaughtException("Loading the domain list");
    return false;
  }
}

// Drops the capacity as well as the names.
void FreeDomainList() {
  GlobalLockGuard lock(0);
  ReplaceBlockLocked({}, 0);
}

void RebuildDomainHash() {
  GlobalLockGuard lock(0);
  RebuildIndexLocked();
}

// Bounded by capacity, not count, so a spare position returns an empty name.
std::string GetDomainName(int index) {
  GlobalLockGuard lock(0);
  const TListState& list = List();
  if (index < 0 || index >= static_cast<int>(list.block.size())) return std::string();
  return list.block[static_cast<std::size_t>(index)].Name();
}

void GetDomainName(int index, std::string& name) { name = GetDomainName(index); }

// The name is checked and lowered before the lock is taken. Only positions in use can be renamed.
bool SetDomainName(int index, const std::string& name) {
  if (!IsValidDomainName(name)) return false;
  const std::string lower = LowerCase(name);
  GlobalLockGuard lock(0);
  TListState& list = List();
  if (index < 0 || index >= list.count) return false;
  TDomainListEntry& entry = list.block[static_cast<std::size_t>(index)];
  const std::string old = entry.Name();
  // Remove the old name only where it points here: another position may
  // hold the same name for a moment while two names are exchanged.
  if (FindLocked(old) == index) list.index.Remove(old);
  entry.SetName(lower);
  IndexLocked(lower, index);
  if (index == 0) list.firstHasBinding.reset();
  return true;
}

// An empty name is accepted and only grows the block according to grow.
bool AddDomainToList(const std::string& name, int grow) {
  if (!name.empty() && !IsValidDomainName(name)) return false;
  InstallDomainListQuery();
  GlobalLockGuard lock(0);
  AppendLocked(name, grow);
  return true;
}

// Later entries shift down one place and the freed last entry is zeroed. The index is rebuilt
// because every later position has changed.
bool RemoveDomainFromList(int index) {
  GlobalLockGuard lock(0);
  TListState& list = List();
  if (index < 0 || index >= list.count) return false;
  list.index.Remove(list.block[static_cast<std::size_t>(index)].Name());
  // Each entry carries its binding flag; the "bind.dat" files stay in the
  // folders of their domains, which keep their names.
  for (int p = index; p + 1 < list.count; ++p)
    list.block[static_cast<std::size_t>(p)] = list.block[static_cast<std::size_t>(p) + 1];
  list.block[static_cast<std::size_t>(list.count) - 1] = TDomainListEntry();
  SetCountLocked(list.count - 1);
  if (index == 0) list.firstHasBinding.reset();
  RebuildIndexLocked();
  return true;
}

// Position 0 and positions out of range fail. The database is told after lock 0 is released.
bool MakeDomainPrimary(int index) {
  std::string primary;
  {
    GlobalLockGuard lock(0);
    TListState& list = List();
    if (index <= 0 || index >= list.count) return false;
    std::swap(list.block[0], list.block[static_cast<std::size_t>(index)]);
    list.firstHasBinding.reset();
    RebuildIndexLocked();
    primary = list.block[0].Name();
  }
  if (DomainDatabaseActive()) DomainDatabaseMakePrimary(primary);
  return true;
}

// Tries the index first, then an IP literal in brackets when literals are enabled, then the
// subdomain file. Lock 0 is released first because ResolveIPLiteral and ResolveSubdomain take it
// themselves.
int LookupDomain(const std::string& name) {
  if (name.empty()) return -1;
  {
    GlobalLockGuard lock(0);
    const int found = FindLocked(name);
    if (found >= 0) return found;
  }
  std::string work = name;
  if (ServerSettings().DomainLiterals() && name.find('[') != std::string::npos) {
    const int found = ResolveIPLiteral(work);
    if (found >= 0) return found;
  }
  if (SubDomainsFileExists()) {
    work = name;
    return ResolveSubdomain(work);
  }
  return -1;
}

bool IsLocalDomain(const std::string& nameOrAddress) {
  std::string domain = LowerCase(nameOrAddress);
  if (domain.find('@') != std::string::npos && domain.find(':') == std::string::npos) {
    std::string alias;
    SplitAddress(nameOrAddress, alias, domain);
    domain = LowerCase(domain);
  }
  return LookupDomain(domain) >= 0;
}

// An unknown name maps to the primary domain at position 0 unless unknownIsMinusOne is set.
int GetDomainIndex(const std::string& name, bool unknownIsMinusOne) {
  const int found = LookupDomain(LowerCase(name));
  if (found >= 0) return found;
  return unknownIsMinusOne ? -1 : 0;
}

int GetDomainCount() {
  GlobalLockGuard lock(0);
  return List().count;
}

// The length is checked both before and after IDN conversion. A bracketed IPv4 literal is accepted
// as it is, and an empty label such as the one in "a..b" fails the label test.
bool IsValidDomainName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (IsBracketedIPv4(name)) return true;
  const std::string ascii = HasNonAscii(name, 0) ? IDNToASCII(name) : name;
  if (ascii.empty() || ascii.size() > kMaxNameLength) return false;
  std::vector<std::string> labels;
  SplitToList(ascii, '.', labels);
  if (ascii.back() == '.') return false;  // an empty last label
  return std::all_of(labels.begin(), labels.end(), IsLDHLabel);
}

// Only names holding an "xn--" label go through the conversion to Unicode.
std::string ConvertDomainIDN(const std::string& name, bool toASCII) {
  if (toASCII) return HasNonAscii(name, 0) ? IDNToASCII(name) : name;
  return name.find("xn--") != std::string::npos ? IDNToUnicode(name) : name;
}

// The subdomain mapping applies only when the name has no "domain.cfg" of its own.
void NormalizeDomainName(std::string& name) {
  if (!name.empty() && name.front() == '[' && ServerSettings().DomainLiterals()) ResolveIPLiteral(name);
  if (!SubDomainsFileExists()) return;
  const std::string folder = DomainConfigFolder(name);
  if (folder.empty() || FileSizeOf(folder + "domain.cfg") < 0) ResolveSubdomain(name);
}

int ResolveIPLiteral(std::string& name) {
  // The brackets are removed from the caller's name even when no domain matches afterwards.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (name.empty() || GetDomainCount() == 0) return -1;
  // When the primary domain has a binding, addresses map through the bound domains. Otherwise any
  // of the machine's local addresses maps to the primary domain.
  if (FirstDomainHasBinding()) {
    int index = -1;
    if (!FindDomainByBinding(name, index)) return -1;
    name = GetDomainName(index);
    return index;
  }
  const std::string local = ";" + GetLocalIPAddresses();
  if (local.find(";" + name + ";") == std::string::npos) return -1;
  name = GetDomainName(0);
  return 0;
}

// Reads "pattern=target" lines, lowered, and the first line whose wildcard pattern matches
// decides. A target equal to the name fails, and a target not in the list still replaces the name
// but yields position 0.
int ResolveSubdomain(std::string& name) {
  std::string text;
  if (ReadWholeFile(ConfigFolder() + "subdomains.dat", text) != TFileRead::Read) return -1;
  const std::string lower = LowerCase(name);
  std::vector<std::string> lines;
  SplitToList(text, '\n', lines, true);
  for (const std::string& raw : lines) {
    const std::string line = LowerCase(raw);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string pattern = Trim(line.substr(0, eq));
    const std::string target = Trim(line.substr(eq + 1));
    if (!WildcardMatch(lower, pattern)) continue;
    if (lower == target) return -1;
    name = target;
    // The target is looked up in the list only: following it through the
    // file again could chase two lines that name each other for ever.
    GlobalLockGuard lock(0);
    const int found = FindLocked(target);
    return found >= 0 ? found : 0;
  }
  return -1;
}

// Refuses ".", "..", separators, ':' and control characters so that a name cannot point outside
// the configuration folder.
std::string DomainConfigFolder(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::string();
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32) return std::string();
  const std::string config = ConfigFolder();
  if (config.empty()) return std::string();
  return config + name + "\\";
}

// The name is read under the lock and the file is written outside it. The count is checked again
// afterwards because the list may have shrunk in between.
bool SetDomainBinding(int index, const std::string& ipList, bool listOnly) {
  std::string name;
  {
    GlobalLockGuard lock(0);
    if (index < 0 || index >= List().count) return false;
    name = List().block[static_cast<std::size_t>(index)].Name();
  }
  if (!listOnly) {
    const std::string file = BindFileOf(name);
    if (file.empty()) return false;
    if (ipList.empty()) {
      // An empty list writes an empty file and clears the entry's flag.
      SaveStringToFile(std::string(), file, true);  // false only when there was none
    } else if (!SaveStringToFile(ipList + "\r\n", file)) {
      return false;
    }
    if (DomainDatabaseActive()) DomainDatabaseSetIP(name, ipList);
  }
  GlobalLockGuard lock(0);
  TListState& list = List();
  if (index >= list.count) return false;
  list.block[static_cast<std::size_t>(index)].SetBindingFlag(!ipList.empty());
  if (index == 0) list.firstHasBinding.reset();
  return true;
}

// An out-of-range position, an unset flag or an unreadable file all give an empty list.
void GetDomainBinding(int index, std::string& ipList) {
  TNameAndFlag item;
  {
    GlobalLockGuard lock(0);
    if (index < 0 || index >= List().count) {
      ipList.clear();
      return;
    }
    const TDomainListEntry& entry = List().block[static_cast<std::size_t>(index)];
    item = {entry.Name(), entry.BindingFlag() != 0};
  }
  ipList = BindingOf(item);
}

// Walks a snapshot in list order. The first bound domain whose ';'-separated addresses share one
// with ipList wins.
bool FindDomainByBinding(const std::string& ipList, int& index) {
  std::vector<TNameAndFlag> items;
  {
    GlobalLockGuard lock(0);
    items = SnapshotLocked();
  }
  for (std::size_t p = 0; p < items.size(); ++p) {
    if (!items[p].bound) continue;
    if (ListsIntersect(BindingOf(items[p]), ipList, ';')) {
      index = static_cast<int>(p);
      return true;
    }
  }
  return false;
}

// Computed from entry 0 on first use and cached until an operation resets it.
bool FirstDomainHasBinding() {
  GlobalLockGuard lock(0);
  TListState& list = List();
  if (!list.firstHasBinding)
    list.firstHasBinding = list.count > 0 && !list.block.empty() && list.block[0].BindingFlag() != 0;
  return *list.firstHasBinding;
}

void ForgetDomainIPBinding() {
  GlobalLockGuard lock(0);
  List().firstHasBinding.reset();
}

// Only the entries in use are written, each at its full entry size, in list order.
std::string DomainListStoredBytes() {
  GlobalLockGuard lock(0);
  const TListState& list = List();
  std::string bytes;
  const auto entries = std::min(static_cast<std::size_t>(list.count), list.block.size());
  bytes.reserve(entries * kDomainListEntrySize);
  for (std::size_t i = 0; i < entries; ++i)
    bytes.append(reinterpret_cast<const char*>(list.block[i].data()), kDomainListEntrySize);
  return bytes;
}

bool DomainListSaveable() {
  GlobalLockGuard lock(0);
  return !gListUnreadable;
}

// An explicitly supplied list replaces the current one and clears the unreadable mark, so it may
// be saved.
void SetDomainListBytes(const std::string& bytes, std::int32_t count) {
  InstallDomainListQuery();
  auto block = BlockFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  GlobalLockGuard lock(0);
  gListUnreadable = false;
  ReplaceBlockLocked(std::move(block), count);
}
