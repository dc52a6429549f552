/*
 * Chooses the delivery folder for a message from the user's own rules file. It loads rules.dat
 * from the mailbox folder and splits each line into a target and a condition. The conditions are
 * then tested in file order against a copy of the message record. ReadFolderRules parses the file
 * and UnsafeTarget screens targets; ApplyFolderRules sets up one rule evaluation whose Lines point
 * at every condition, so the content scan started by the first content condition covers them all.
 * The first rule whose condition holds ends the search, even when it finds neither a local nor a
 * shared folder.
 */
#include "contentfilter/FolderRules.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "contentfilter/FilterRules.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "message/SMTPConnection.h"
#include "store/accounts/SharedFolders.h"
#include "store/settings/PathResolution.h"

namespace {

// One parsed line: Target is the trimmed text before the first ';', Condition the trimmed text
// after it.
struct TFolderRule {
  std::string Target;
  std::string Condition;
};

// A target that could leave the mailbox: absolute, a drive, or a ".."
// component anywhere.
bool UnsafeTarget(const std::string& target) {
  // The caller has already turned '/' into '\\', so a leading separator of either kind counts as
  // absolute. Any ':' refuses, which covers drive letters.
  if (target.empty() || target.front() == '\\') return true;
  if (target.find(':') != std::string::npos) return true;
  std::size_t start = 0;
  // The test is <= so the last component, after the final separator, is compared too: "a\\..\\b"
  // yields "a", "..", "b", and ".." refuses. Empty components from doubled or trailing separators
  // pass.
  while (start <= target.size()) {
    std::size_t end = target.find('\\', start);
    if (end == std::string::npos) end = target.size();
    if (target.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

std::vector<TFolderRule> ReadFolderRules(const std::string& text) {
  std::vector<TFolderRule> rules;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = PrepareRuleLine(raw);
    // Only the first ';' splits, so a condition may itself hold ';'.
    const std::size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) continue;
    TFolderRule rule;
    rule.Target = Trim(std::string_view(line).substr(0, semicolon));
    rule.Condition = Trim(std::string_view(line).substr(semicolon + 1));
    // A line with only a condition is dropped here; an empty condition is kept and skipped later
    // in ApplyFolderRules.
    if (rule.Target.empty()) continue;
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace

bool ApplyFolderRules(const TAccountRecord& account, const TSMTPConnection& record, const std::string& address,
                      std::string& folder) {
  // Returns before MailboxPath leave folder empty; returns after it leave the mailbox path, the
  // base that rulesFile and every local target are joined to.
  folder.clear();
  if (account.MailboxFolder().empty()) return false;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  if (folder.empty()) return false;
  // A '!' anywhere in the second ';'-separated item of the account's IMAP rules turns folder rules
  // off.
  if (GetToken(account.IMAPRules(), 1, ';').find('!') != std::string::npos) return false;
  const std::string rulesFile = folder + "rules.dat";
  std::error_code error;
  // A missing file and a failed filesystem query both mean no rules; passing error keeps
  // is_regular_file from throwing.
  if (!std::filesystem::is_regular_file(NativePath(rulesFile), error)) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(rulesFile, false, &ioError);
  if (ioError) return false;
  const std::vector<TFolderRule> rules = ReadFolderRules(text);
  if (rules.empty()) return false;

  // The conditions alone, for the one content scan the first content rule
  // starts.
  std::vector<std::string> conditions;
  conditions.reserve(rules.size());
  for (const TFolderRule& rule : rules) conditions.push_back(rule.Condition);

  // Conditions are evaluated on a copy, so the caller's record stays as it came.
  TSMTPConnection work = record;
  TRuleEvaluation evaluation;
  BeginRuleEvaluation(evaluation, work, rulesFile, true);
  // Lines must point at the conditions before the first EvaluateRuleCondition; conditions lives in
  // this scope, so it outlives the loop.
  evaluation.Lines = &conditions;
  for (const TFolderRule& rule : rules) {
    std::string target = rule.Target;
    // The file may use either separator; normalising first lets one safety test and one path join
    // serve both.
    for (char& c : target)
      if (c == '/') c = '\\';
    if (UnsafeTarget(target)) continue;
    if (rule.Condition.empty()) continue;
    if (!EvaluateRuleCondition(work, rule.Condition, evaluation)) continue;
    // With folder "mail\\bob\\" and target "Work", local is "mail\\bob\\Work" plus a separator
    // from IncludeSlash.
    std::string local = IncludeSlash(folder + target);
    if (DirExists(local)) {
      folder = local;
      return true;
    }
    TAccountRecord owner;
    std::string line, shared;
    // Reached only when no local folder of that name exists; owner and line are filled by the
    // lookup but not used here.
    if (ResolveSharedFolder(target, owner, line, shared) && !shared.empty()) {
      std::string rights;
      // When rights are recorded for the address and lack 'p', the result is still true but with
      // an empty path. Without a rights record the shared path is used as is.
      if (GetSharedFolderRights(target, address, rights) && rights.find('p') == std::string::npos)
        shared.clear();
      folder = shared;
      return true;
    }
    // A holding rule whose target matches no folder ends the search, leaving the mailbox folder.
    return false;
  }
  return false;
}
