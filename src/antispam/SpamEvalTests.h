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
#include <vector>

#include "antispam/SpamAssassinProcessUnit.h"

std::vector<std::string> SpamEvalArguments(const std::string& text);
// Runs the built-in test the rule names; no hit for an unknown name.
bool RunEvalTest(TSAMessageRecord& record, const TSAFilter& rule);
// Fills the rule engine's eval table with the built-in tests. The program
// calls it once at start.
void ConnectSpamEvalTests();
