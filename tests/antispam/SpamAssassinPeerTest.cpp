// The rule engine against the peer of its rule-file syntax: the same rule
// file and the same fixture messages, scored by the peer program in one run
// of its mbox mode with network tests off, must give the same rule hits,
// apart from the differences listed below, each one a choice this engine
// makes on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamAssassinUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "support/TempDir.h"

namespace {

using TNames = std::set<std::string>;

const char* const kPeer = "/usr/bin/spamassassin";

std::string Unfolded(const std::string& chunk, const std::string& header) {
  const std::size_t at = chunk.find("\n" + header);
  if (at == std::string::npos) return {};
  std::size_t end = chunk.find('\n', at + 1);
  std::string value = chunk.substr(at + 1 + header.size(), end - at - 1 - header.size());
  while (end != std::string::npos && end + 1 < chunk.size() && (chunk[end + 1] == ' ' || chunk[end + 1] == '\t')) {
    const std::size_t next = chunk.find('\n', end + 1);
    value += chunk.substr(end + 1, next - end - 1);
    end = next;
  }
  std::string clean;
  for (char c : value)
    if (c != '\r' && c != ' ' && c != '\t') clean += c;
  return clean;
}

TNames SplitNames(const std::string& list) {
  TNames names;
  if (list == "none") return names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');)
    if (!name.empty()) names.insert(name);
  return names;
}

// Rule names that hit, by message id, as the peer reports them.
std::map<std::string, TNames> PeerHits(const std::string& output) {
  std::map<std::string, TNames> hits;
  std::size_t at = 0;
  const std::string separator = "\nFrom sender@example.org ";
  const std::string text = "\n" + output;
  while ((at = text.find(separator, at)) != std::string::npos) {
    const std::size_t next = text.find(separator, at + 1);
    const std::string chunk = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    hits[Unfolded(chunk, "Message-Id:")] = SplitNames(Unfolded(chunk, "X-Spam-Tests:"));
    at = at + 1;
  }
  return hits;
}

TNames OurHits(const TSAMessageRecord& record) {
  TNames names;
  for (const std::string& line : SplitLines(record.HitReport))
    if (!line.empty()) names.insert(line.substr(0, line.find('=')));
  return names;
}

struct TKnownDifference {
  const char* MessageId;
  const char* Rule;
  bool PeerOnly;  // hits under the peer only; else under this engine only
  const char* Why;
};

const TKnownDifference kKnownDifferences[] = {
    // "!~" on a header the message lacks: an empty text never hits here,
    // negated or not; the peer matches the empty text and inverts.
    {"<1234@localhost.localdomain>", "CMP_NOT_MAILER", true, "negated test of a missing header"},
    {"<free@example.org>", "CMP_NOT_MAILER", true, "negated test of a missing header"},
    {"<n1@lists.example.net>", "CMP_NOT_MAILER", true, "negated test of a missing header"},
    {"", "CMP_NOT_MAILER", true, "negated test of a missing header"},
};

// Scores every message of the folders with the rule set and with the
// peer (configured from `rulesFolder`), and compares the rule hits.
void ExpectSameHits(const std::shared_ptr<const TSARuleSet>& rules, const std::filesystem::path& rulesFolder,
                    const std::vector<std::filesystem::path>& messageFolders, testsupport::TempDir& dir) {
  // The peer's own configuration: no site rules, an empty user preference
  // file.
  dir.write("site/none.cf", "\n");
  dir.write("prefs", "\n");

  std::string mbox;
  std::map<std::string, TNames> ours;
  std::vector<std::filesystem::path> messages;
  for (const auto& folder : messageFolders)
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".eml") messages.push_back(entry.path());
  ASSERT_FALSE(messages.empty());
  for (const auto& path : messages) {
    // Stored messages end their lines with CR LF.
    std::string text;
    for (const std::string& line : SplitLines(testsupport::TempDir::read(path.string()))) text += line + "\r\n";
    const std::string file = dir.write(path.filename().string(), text);
    TSAMessageRecord record;
    ScoreSpamAssassinWith(rules, file, {}, false, &record);
    EXPECT_EQ(record.UnknownEvalTests, 0);
    ours[Trim(GetRuleHeader(record, "Message-Id"))] = OurHits(record);
    mbox += "From sender@example.org Mon Dec 14 18:30:15 2026\n" + text + "\n";
  }
  const std::string box = dir.write("box.mbox", mbox);

  int exitCode = 0;
  std::string output;
  const std::string root = dir.path().string();
  ASSERT_TRUE(RunAndCapture(std::string(kPeer) + " -L --mbox --configpath=\"" + rulesFolder.string() +
                                "\" --siteconfigpath=\"" + root + "/site\" -p \"" + root + "/prefs\" \"" + box + "\"",
                            exitCode, kShowHidden, output, 120000));
  const auto peer = PeerHits(output);
  ASSERT_EQ(peer.size(), ours.size()) << output;

  for (const auto& [id, ourNames] : ours) {
    SCOPED_TRACE(id);
    ASSERT_EQ(peer.count(id), 1u) << output;
    TNames expectedPeer = ourNames;
    for (const TKnownDifference& difference : kKnownDifferences) {
      if (id != difference.MessageId || FindSpamAssassinRule(*rules, difference.Rule) < 0) continue;
      if (difference.PeerOnly)
        expectedPeer.insert(difference.Rule);
      else
        expectedPeer.erase(difference.Rule);
    }
    std::string ourList, peerList;
    for (const auto& name : ourNames) ourList += name + " ";
    for (const auto& name : peer.at(id)) peerList += name + " ";
    EXPECT_EQ(peer.at(id), expectedPeer) << "ours: " << ourList << "\npeer: " << peerList;
  }
}

TEST(SpamAssassinPeer, RuleHitsAgreeWithThePeerOnFixtureMessages) {
  if (!std::filesystem::exists(kPeer)) GTEST_SKIP() << "the peer program is not installed";
  testsupport::TempDir dir;
  const std::filesystem::path data = testsupport::DataPath("spamrules");
  std::filesystem::copy_file(data / "10_compare.cf", dir.path() / "rules" / "10_compare.cf",
                             (std::filesystem::create_directories(dir.path() / "rules"),
                              std::filesystem::copy_options::none));
  // The peer's rule-checking module.
  dir.write("rules/init.pre", "loadplugin Mail::SpamAssassin::Plugin::Check\n");

  auto rules = std::make_shared<TSARuleSet>();
  ASSERT_TRUE(LoadRuleFiles(*rules, (dir.path() / "rules" / "10_compare.cf").string()));
  ApplyLoadDefaults(*rules);
  ExpectSameHits(rules, dir.path() / "rules", {data}, dir);
}

// A folder laid out as the rule package is: plug-ins named in a .pre file,
// conditional blocks, scores in a file read before the rules they score,
// a test rule without a score, a body rule flagged "nosubject".
TEST(SpamAssassinPeer, PackageOrderConditionsAndFlagsAgreeWithThePeer) {
  if (!std::filesystem::exists(kPeer)) GTEST_SKIP() << "the peer program is not installed";
  testsupport::TempDir dir;
  const std::filesystem::path data = testsupport::DataPath("spamrules");
  const std::filesystem::path rulesFolder = dir.path() / "rules";
  std::filesystem::create_directories(rulesFolder);
  for (const auto& entry : std::filesystem::directory_iterator(data / "package"))
    if (entry.path().extension() != ".eml") std::filesystem::copy_file(entry.path(), rulesFolder / entry.path().filename());

  ResetSpamAssassinRules();
  ASSERT_TRUE(LoadSpamAssassinRules(rulesFolder.string(), false, true));
  const auto rules = SpamAssassinRules();
  ResetSpamAssassinRules();
  ExpectSameHits(rules, rulesFolder, {data, data / "package"}, dir);
}

}  // namespace
