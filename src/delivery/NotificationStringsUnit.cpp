/*
 * Holds the list-server texts and loads replacements for server and list-server texts from
 * strings.dat. The list texts start from their table defaults and sit behind a reader-writer lock,
 * so ListServerText may run on any thread while a load replaces them through SetListServerText. A
 * load builds a lower-case key table over both kinds of text. It decodes each matching value with
 * ParseQuotedLiteral and routes it to SetServerText or SetListServerText, by the kind of text the
 * entry holds.
 */
#include "delivery/NotificationStringsUnit.h"

#include <array>
#include <cassert>
#include <vector>
#include <mutex>
#include <shared_mutex>
#include <variant>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"

namespace {

struct ListTextStore {
  std::shared_mutex mutex;
  std::array<std::string, ListServerTextCount> texts;
  ListTextStore() {
    for (std::size_t i = 0; i < ListServerTextCount; ++i) texts[i] = std::string(ListServerTextTable[i].DefaultText);
  }
};

ListTextStore& ListTexts() {
  // Allocated once and never deleted, so the texts stay usable even while other statics are
  // destroyed at exit; the function-local static makes the first call's construction thread-safe.
  static ListTextStore* const store = new ListTextStore();
  return *store;
}


// The server texts that strings.dat may replace: every keyed server text
// except the console's own (status words and update messages, which only the
// language file replaces).
using S = ServerTextId;
constexpr S kServerNotificationTexts[] = {
    S::stApprovalRequest, S::stDeliveryID, S::stDeliveryNotification, S::stDeliveryTo, S::stRelayed,
    S::stRelayedTo, S::stRelayedText, S::stSystemWarning, S::stDiskSpace, S::stCPUUsage, S::stMemoryUsage,
    S::stRemoteServerMonitorSubject, S::stRemoteServerMonitorSubjectBack, S::stRemoteServerDown,
    S::stRemoteServerDownBack, S::stRemoteServerDownSince, S::stRemoteServerDownSinceBack, S::stReportURL,
    S::stReportURLLastUpdate, S::stReportURLSize, S::stCatalogMessage, S::stCatalogFile, S::stCatalogDir,
    S::stCatalogDirItem, S::stCatalogNoPass, S::stCatalogNoItem, S::stCatalogNoFile, S::stCatalogNoRights,
    S::stCatalogReplyFull,
    S::stDeliveryProblems, S::stUnknownUser, S::stMaxList, S::stMaxSizeString, S::stWarningSpace,
    S::stWarningSpaceText, S::stWarningDomainSpace, S::stWarningDomainSpaceText, S::stReturnedMail,
    S::stResponseError, S::stServerDisconnected, S::stCouldNotSend, S::stInfoMess, S::stMailRejected,
    S::stFollowingAddress, S::stFollowingAddressTransient, S::stOriginalMessageAt, S::stCouldNotSSLVerify,
    S::stTranscript, S::stWhileTalkingTo, S::stConnectionError, S::stWhileMXTo, S::stCouldNotConnectHost,
    S::stCouldNotConnectToDNSServer, S::stTooManyHops, S::stWarningOnlyA, S::stWarningOnlyB, S::stWarnLine,
    S::stWarnLineA, S::stWarnLineB, S::stVirusAlert, S::stVirusError, S::stVirusSystem, S::stVirusResponse,
    S::stVirusName, S::stSenderVirus, S::stRecipientVirus, S::stVirusRemoved, S::stVirusUpdateProblem,
    S::stVirusUpdateProblemBody, S::stMailBoxSize, S::stMailListSize, S::stRRA, S::stRRB, S::stRRC,
};
// Adding a text to either set breaks the build until the count here, and the reserve in
// BuildKeyTable, are updated.
static_assert(std::size(kServerNotificationTexts) + ListServerTextCount == 98, "strings.dat knows 98 texts");

// The key table of one load: lower-case key and the text it replaces.
struct KeyEntry {
  std::string key;
  std::variant<ServerTextId, ListServerTextId> text;
};

// Server texts come first, then the list-server texts in their id order; keys are lowercased here
// once per load.
std::vector<KeyEntry> BuildKeyTable() {
  std::vector<KeyEntry> table;
  table.reserve(98);
  for (const ServerTextId id : kServerNotificationTexts)
    table.push_back({LowerCase(ServerTextTable[static_cast<std::size_t>(id)].Key), id});
  for (std::size_t i = 0; i < ListServerTextCount; ++i)
    table.push_back({LowerCase(ListServerTextTable[i].Key), static_cast<ListServerTextId>(i)});
  return table;
}

}  // namespace

std::string ListServerText(ListServerTextId id) {
  const auto index = static_cast<std::size_t>(id);
  assert(index < ListServerTextCount);
  ListTextStore& store = ListTexts();
  // The string is copied out under the shared lock, so a reader never sees a text that a
  // concurrent load is replacing.
  std::shared_lock lock(store.mutex);
  return store.texts[index];
}

std::string FormatListServerText(ListServerTextId id, std::initializer_list<FormatArg> args) {
  return FormatText(ListServerText(id), args);
}

void SetListServerText(ListServerTextId id, std::string text) {
  const auto index = static_cast<std::size_t>(id);
  assert(index < ListServerTextCount);
  ListTextStore& store = ListTexts();
  std::unique_lock lock(store.mutex);
  store.texts[index] = std::move(text);
}

// Concatenates the quoted pieces and #-codes of a value; anything else between them is skipped.
// For example, 'Hi'#13#10'you' gives "Hi", CR, LF, "you".
std::string ParseQuotedLiteral(std::string_view value) {
  std::string text;
  std::size_t at = 0;
  while (at < value.size()) {
    const char c = value[at];
    if (c == '\'') {
      const std::size_t close = value.find('\'', at + 1);
      if (close == std::string_view::npos) break;  // an unclosed piece is dropped
      text.append(value.substr(at + 1, close - at - 1));
      at = close + 1;
    } else if (c == '#') {
      ++at;
      unsigned code = 0;
      bool digits = false;
      for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        // Codes wrap at 256 (#300 gives character 44); a # without digits, or with code 0, adds
        // nothing.
        code = (code * 10 + static_cast<unsigned>(value[at] - '0')) % 256;
        digits = true;
      }
      if (digits && code != 0) text += static_cast<char>(code);
    } else {
      ++at;
    }
  }
  return text;
}

void LoadNotificationStrings(const std::string& configFolder) {
  if (configFolder.empty()) return;
  bool ioError = false;
  const std::string content = LoadFileToString(IncludeSlash(configFolder) + "strings.dat", false, &ioError);
  // A missing, unreadable or empty file leaves every text as it was.
  if (content.empty() || ioError) return;

  const std::vector<KeyEntry> table = BuildKeyTable();
  for (const std::string& line : SplitLines(content)) {
    // Keys are matched without case, since both this key and the table's are lower case; the first
    // table entry with that key takes the text.
    const std::string key = LowerCase(GetToken(line, 0, '='));
    const std::string value = GetToken(line, 1, '=');
    // Lines without a key or a value, and keys not in the table, change nothing.
    if (key.empty() || value.empty()) continue;
    for (const KeyEntry& entry : table) {
      if (entry.key != key) continue;
      std::string decoded = ParseQuotedLiteral(value);
      if (const auto* server = std::get_if<ServerTextId>(&entry.text))
        SetServerText(*server, std::move(decoded));
      else
        SetListServerText(std::get<ListServerTextId>(entry.text), std::move(decoded));
      break;
    }
  }
}
