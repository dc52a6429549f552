/*
 * Tracks whether the rule set has been loaded, and which host name the next load passes to the
 * engine, in one function-local static guarded by its own mutex. ReloadRulesAfterSettingsRead
 * clears the flag and stores the server's host name. EnsureRulesLoaded holds global lock 3 for its
 * whole run, then loads the rules from SpamRulesFolder, gives them the stored host name, and sets
 * the flag again.
 */
#include "antispam/SpamRulesLoad.h"

#include <mutex>

#include "antispam/SpamAssassinUnit.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "store/settings/ServerSettingsState.h"

namespace {

struct TLoadState {
  std::mutex lock;
  bool loaded = false;
  std::string hostName;
};

TLoadState& State() {
  static TLoadState state;
  return state;
}

// Global lock 3 for the time of one load.
class TLock3 {
 public:
  TLock3() { EnterGlobalLock(3); }
  ~TLock3() { LeaveGlobalLock(3); }
  TLock3(const TLock3&) = delete;
  TLock3& operator=(const TLock3&) = delete;
};

}  // namespace

std::string SpamRulesFolder() {
  const auto settings = SpamSettings();
  if (!settings->SpamAssassinRulesPath.empty()) return IncludeSlash(settings->SpamAssassinRulesPath);
  return SpamFolder() + "rules\\";
}

bool RulesLoaded() {
  TLoadState& state = State();
  std::lock_guard guard(state.lock);
  return state.loaded;
}

void ClearRulesLoaded(const std::string* hostName) {
  TLoadState& state = State();
  std::lock_guard guard(state.lock);
  state.loaded = false;
  if (hostName) state.hostName = *hostName;
}

bool EnsureRulesLoaded() {
  TLock3 lock;
  // Checked only after lock 3 is held, so a thread that waited here sees the flag the loading
  // thread set and returns without loading again.
  if (RulesLoaded()) return true;
  const auto settings = SpamSettings();
  LoadSpamAssassinRules(SpamRulesFolder(), true, settings->SpamAssassinNoCustom);
  std::string hostName;
  {
    TLoadState& state = State();
    std::lock_guard guard(state.lock);
    hostName = state.hostName;
  }
  // SpamAssassinMaxScore is held in hundredths, so the default 1000 reaches the engine as 10.0
  // points.
  SetSpamAssassinEngineValues(hostName, settings->SpamAssassinMaxScore / 100.0, settings->SpamBayesian);
  TLoadState& state = State();
  std::lock_guard guard(state.lock);
  state.loaded = true;
  return true;
}

void ReloadRulesAfterSettingsRead() {
  const std::string hostName = ServerSettings().HostName();
  ClearRulesLoaded(&hostName);
}
