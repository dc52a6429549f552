#pragma once
// When the spam check loads the rule set, and from where: once after each
// read of "spam.dat" (which clears RulesLoaded through the settings' read
// hook), from SpamAssassinRulesPath or, when that is empty, the spam
// folder's "rules\" subfolder, with local.cf's stamp deciding whether the
// files are read again (LoadSpamAssassinRules).
//
// EnsureRulesLoaded runs under global lock 3, so that two message threads
// never load at once; the set they score with is the snapshot of
// SpamAssassinRules(). The server's host name that the rule set gets is the
// one the settings held when spam.dat was last read (the settings record
// belongs to the user-interface thread, so it is not read from here).
// No function throws.
#include <string>

// The rules folder of the current spam settings (server form, trailing "\").
std::string SpamRulesFolder();
bool RulesLoaded();
// Forgets that the rules are loaded; the host name, when given, is the one
// the next load hands to the rule set.
void ClearRulesLoaded(const std::string* hostName = nullptr);
// Loads the rule set when RulesLoaded is clear and gives it the host name,
// the maximum score in points and whether Bayes is used; then RulesLoaded
// is set. Returns RulesLoaded.
bool EnsureRulesLoaded();
// ClearRulesLoaded with the server's host name: what every read of
// "spam.dat" does (TSpamEngineServices.SettingsRead), so that the next
// check loads the rules again from the folder the settings now name.
void ReloadRulesAfterSettingsRead();
