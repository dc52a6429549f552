#pragma once
// The built-in eval tests of the rule engine ("eval:check_bayes(0.9, 1.0)"
// and the like): Bayes probability, message date, MIME structure, HTML tags,
// Subject and To checks, illegal characters, far-away charsets, the address
// lists, SPF and DomainKeys. Arguments are split at ","; each is trimmed
// and one holding "'" loses its first and last character. A missing or
// unreadable argument reads as empty or 0, which usually means no hit.
// SPF and DomainKeys are asked at most once per scored message; SPF uses
// the connection's peer address, never a "[...]" of the header block.
// No test throws.
#include <string>
#include <string_view>
#include <vector>

#include "antispam/SpamAssassinProcessUnit.h"

std::vector<std::string> SpamEvalArguments(const std::string& text);
// Runs the built-in test the rule names; no hit for an unknown name.
bool RunEvalTest(TSAMessageRecord& record, const TSAFilter& rule);
// A block-list query of the relay address (reversed) in the zone, of type A
// or TXT; in URI mode (needs use_surbl instead) the URIs of the message in
// order, each host asked as its reversed address when it is an address,
// else as its first address (resolveHost) or its base domain, up to the
// first URI with answers. True when it was answered and, with a sub-test, an answer equals
// it (letter case ignored) or shares a bit with it when it is a positive
// number. Every answer is remembered for the set when one is named. Needs
// use_rbl; a failed or timed-out query is no hit.
bool RblLookup(TSAMessageRecord& record, bool txt, const std::string& setName, const std::string& zone,
               const std::string& subTest, bool uriMode = false, bool resolveHost = false);
// True when this engine provides the eval tests of the named plug-in, so
// that "ifplugin NAME" and plugin(NAME) hold: the full module name
// ("Mail::SpamAssassin::Plugin::HeaderEval") or its last part.
bool SpamPluginProvided(std::string_view name);
// Fills the rule engine's eval table (RegisterSpamEvalTest) with the
// built-in tests. The program calls it once at start.
void RegisterSpamEvalTests();
