#pragma once
// The IM service's module libraries and the callback through which they
// hand stanzas back: privacy check, roster pushes, archiving and delivery to
// the connected sessions.
//
// Modules are named by the "module" key of a service (IMServices.h) and
// loaded only when services are loaded with modules (never by the console).
// A relative library name lies under the install folder and may not climb
// out of it (a ".." component or a NUL gives no library); an absolute one is
// used as configured. A module is loaded once per service JID (names compared
// without regard to case) and stays until the program ends; its entry is
// kept, without a library, when the library cannot be loaded (a "LoadLibrary"
// failure line is logged), lacks "ModuleInit" or its ModuleInit refuses.
// The entry points are declared in IMModuleContract.h.
//
// Stanzas from a module are parsed with the depth-limited XML tree
// (XMLUnit.h); one without an element, or nested past the limit, is dropped.
//
// Threads: the module list changes under global lock 0, which is held while
// ModuleInit runs (a callback from inside it takes the lock again; locks are
// re-entrant). The callback may run on any thread; it never throws back into
// the module.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/services/IMModuleContract.h"

struct TIMModuleInfo {
  std::string Name;  // the service JID
  bool Loaded = false;
  bool HasDone = false;
  bool HasXML = false;
};

// True when the module's ModuleInit accepted it. False for an empty path, a
// name loaded already, a library that cannot be loaded or lacks ModuleInit,
// and a refusal; the last three keep an entry without a library.
bool LoadIMModule(const std::string& serviceJID, const std::string& libraryPath);
// Position of the module of that name, any case; -1 when none.
int FindIMModule(std::string_view name);
int IMModuleCount();
// The entry at a position; an empty one (Name empty) out of range.
TIMModuleInfo IMModuleAt(int index);

// The function handed to every module. Always 0.
std::int32_t IMModuleCallback(std::int32_t reserved, const char* jid, const char* stanza);

// Writes a "message" stanza to the IM message log (LogIMMessage) with its
// "from" and "to" when IM archiving is on in the settings record.
void LogIMStanza(std::string_view stanza);
// Applies a "jabber:iq:roster" set to the stored roster of the JID's
// account (merged into what is stored) and pushes it to its sessions.
void ApplyRosterPush(std::string_view stanza, std::string_view jid);
