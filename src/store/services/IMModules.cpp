/*
 * Keeps the process-wide list of IM module libraries and carries the stanzas they hand back into
 * the IM core. LoadIMModule adds an entry under global lock 0, opens the library, looks up its
 * entry points and runs ModuleInit with IMModuleCallback; the lookups read the same list under the
 * same lock. The callback parses each stanza with FirstElement and drops it when privacy blocks
 * the sender. A "set" stanza becomes a roster update through ApplyRosterPush; any other is
 * archived with LogIMStanza and routed to the user's sessions.
 */
#include "store/services/IMModules.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "platform/DynamicLibrary.h"
#include "store/accounts/AccountLookup.h"
#include "store/services/IMJid.h"
#include "store/services/IMSessions.h"
#include "store/services/IMStorage.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/services/ServiceConfigFile.h"
#include "store/settings/TServerSettings.h"

namespace {

// One loaded or failed module. done and xml are only kept so IMModuleAt can report whether they
// exist.
struct TIMModuleEntry {
  std::string name;
  TDynamicLibrary library;
  TIMModuleInitFunction init = nullptr;
  void* done = nullptr;
  void* xml = nullptr;
};

// Only grown, never freed: a module may call back until the program ends.
std::vector<std::unique_ptr<TIMModuleEntry>>& Modules() {
  static auto* modules = new std::vector<std::unique_ptr<TIMModuleEntry>>;
  return *modules;
}

// The library's server path: relative names under the install folder, and
// never out of it. Empty when the name would leave it.
std::string LibraryPath(const std::string& name) {
  // Checked before resolving, so a name holding NUL never reaches the loader.
  if (name.find('\0') != std::string::npos) return {};
  if (IsAbsolutePath(name)) return name;
  std::string path;
  // Relative names resolve against the install folder with its trailing slash. An empty result is
  // what LoadIMModule reports as outside the install folder.
  ResolveConfigPath(name, IncludeSlash(InstallFolder()), path);
  return path;
}

// Returns the folder part of the native path with its trailing slash: "/opt/im/mod.so" gives
// "/opt/im/", and a bare file name gives "./".
std::string IMModulesNativeFolder(const std::string& serverPath) {
  std::string native = NativePath(serverPath);
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string("./") : native.substr(0, slash + 1);
}

// The first element of a stanza; nullptr when there is none, when the
// parse stopped at the nesting limit, or when the element is cut short (no
// end tag): a stanza that does not parse whole is not acted on.
const TXMLObject* FirstElement(TXMLObject& root, std::string_view stanza) {
  if (!root.LoadFromString(stanza)) return nullptr;
  for (const auto& child : root.Children())
    if (!child->Name().empty()) return XMLRootComplete(stanza, child->Name()) ? child.get() : nullptr;
  return nullptr;
}

}  // namespace

bool LoadIMModule(const std::string& serviceJID, const std::string& libraryPath) {
  if (libraryPath.empty()) return false;
  GlobalLockGuard lock(0);
  // Checked and added within one hold of lock 0, so two loads for the same JID cannot both pass.
  // FindIMModule takes the lock again, which works because it is re-entrant.
  if (FindIMModule(serviceJID) >= 0) return false;
  auto& modules = Modules();
  // The entry is added before the library is opened. A failed load therefore still leaves its name
  // in the list, and a later load for that JID returns false.
  modules.push_back(std::make_unique<TIMModuleEntry>());
  TIMModuleEntry& entry = *modules.back();
  entry.name = serviceJID;
  const std::string path = LibraryPath(libraryPath);
  std::string error;
  if (!path.empty()) entry.library = TDynamicLibrary::Open(NativePath(path), error);
  if (!entry.library.Loaded()) {
    // With no resolved path, the failure is logged under the name as configured.
    LogApiFailure("LoadLibrary", path.empty() ? libraryPath : path, false, ENOENT);
    WriteLog(0, LogError, "IM", kLogDetail,
             "IM module " + serviceJID + ": " + (path.empty() ? std::string("outside the install folder") : error));
    return false;
  }
  entry.init = entry.library.Entry<TIMModuleInitFunction>(CORVANE_IM_MODULE_INIT);
  entry.done = entry.library.Symbol(CORVANE_IM_MODULE_DONE);
  entry.xml = entry.library.Symbol(CORVANE_IM_MODULE_XML);
  std::int32_t result = -1;
  if (entry.init) {
    const std::string paths = IncludeSlash(NativePath(ConfigFolder())) + "|" + IMModulesNativeFolder(path);
    // A throwing ModuleInit is logged and counts as a refusal, because result stays -1.
    try {
      result = entry.init(serviceJID.c_str(), paths.c_str(), &IMModuleCallback);
    } catch (...) {
      LogCaughtException("Starting the IM module " + serviceJID);
    }
  }
  if (result == 0) return true;
  WriteLog(0, LogError, "IM", kLogDetail,
           "IM module " + serviceJID + ": " +
               (entry.init ? "ModuleInit refused the service (" + std::to_string(result) + ")"
                           : std::string("the library has no ModuleInit entry point")));
  // On failure the entry points are cleared and the library released, leaving only the name.
  // IMModuleAt then reports the entry as not loaded and without entry points.
  entry.init = nullptr;
  entry.done = nullptr;
  entry.xml = nullptr;
  entry.library.Release();
  return false;
}

int FindIMModule(std::string_view name) {
  GlobalLockGuard lock(0);
  const auto& modules = Modules();
  for (std::size_t i = 0; i < modules.size(); ++i)
    if (SameText(modules[i]->name, name)) return static_cast<int>(i);
  return -1;
}

int IMModuleCount() {
  GlobalLockGuard lock(0);
  return static_cast<int>(Modules().size());
}

TIMModuleInfo IMModuleAt(int index) {
  GlobalLockGuard lock(0);
  const auto& modules = Modules();
  if (index < 0 || static_cast<std::size_t>(index) >= modules.size()) return {};
  const TIMModuleEntry& e = *modules[static_cast<std::size_t>(index)];
  return {e.name, e.library.Loaded(), e.done != nullptr, e.xml != nullptr};
}

std::int32_t IMModuleCallback(std::int32_t reserved, const char* jid, const char* stanza) {
  (void)reserved;
  try {
    // Null pointers from a module are read as empty texts. An empty stanza has no element and is
    // dropped.
    const std::string to = jid ? jid : "";
    const std::string text = stanza ? stanza : "";
    TXMLObject root;
    const TXMLObject* element = FirstElement(root, text);
    if (!element) return 0;
    // The sender is the element's "from" attribute. A blocked stanza is dropped silently, and the
    // callback still returns 0.
    if (IsBlockedByPrivacy(element->GetAttribute("from", true), "", to)) return 0;
    // Any first element typed "set" goes to the roster update and is neither archived nor routed.
    // Every other stanza is archived first and then delivered.
    if (element->GetAttribute("type", true) == "set") {
      ApplyRosterPush(text, to);
      return 0;
    }
    LogIMStanza(text);
    RouteToSessions(to, text);
  } catch (...) {
    LogCaughtException("Handling a stanza from an IM module");
  }
  return 0;
}

void LogIMStanza(std::string_view stanza) {
  if (!ServerSettings().IMArchiving()) return;
  TXMLObject root;
  const TXMLObject* element = FirstElement(root, stanza);
  // Only "message" elements are archived; any other element name is ignored even with archiving
  // on.
  if (!element || element->Name() != "message") return;
  LogIMMessage(stanza, element->GetAttribute("from", true), element->GetAttribute("to", true));
}

void ApplyRosterPush(std::string_view stanza, std::string_view jid) {
  TXMLObject root;
  const TXMLObject* element = FirstElement(root, stanza);
  if (!element) return;
  const TXMLObject* query = element->FindChild("query");
  // Without a query child in the "jabber:iq:roster" namespace, the stanza changes nothing.
  if (!query || query->GetAttribute("xmlns", true) != "jabber:iq:roster") return;
  TRoster items;
  for (const auto& child : query->Children()) {
    if (child->Name() != "item") continue;
    TRosterItem item;
    item.JID = child->GetAttribute("jid", true);
    // Only JIDs holding "@" lose their resource. "host/res" is kept whole.
    if (item.JID.find('@') != std::string::npos) item.JID = StripResource(item.JID);
    item.Name = child->GetAttribute("name", true);
    std::string groups;
    for (const auto& group : child->Children())
      if (group->Name() == "group") groups += (groups.empty() ? "" : ";;") + group->GetText(true);
    item.Groups = groups;
    item.Ask = child->GetAttribute("ask", true);
    item.Type = child->GetAttribute("type", true);
    const std::string subscription = child->GetAttribute("subscription", true);
    // Only "from", "to" and "remove" set Flags. "both", "none" or any other value leave the
    // TRosterItem default.
    if (subscription == "from") item.Flags = kSubscriptionFrom;
    else if (subscription == "to") item.Flags = kSubscriptionTo;
    if (subscription == "remove") {
      item.Removed = true;
      item.Flags = kSubscriptionRemoved;
    }
    items.push_back(std::move(item));
  }
  // The roster belongs to the user's bare JID. An unknown account makes the whole push a no-op.
  const std::string user = StripResource(jid);
  TAccountRecord account;
  if (!FindAccount(user, account, false)) return;
  SaveRoster(user, IMFolderOf(account), items, true, false, "", false);
}
