/*
 * Decides for each message whether it is spam by summing points into the connection record's
 * SpamScore, held in hundredths of a point. The points come from charset tests, the Bayesian word
 * database, HTML content tests, the rule engine and the content index; the capped total is then
 * mapped to a spam class. CheckMessageSpam first gathers every skip reason and stops if any
 * applies. Otherwise it scans under the spam thread limiter, decides the class, and may index the
 * message into the word database. Shared state is a few atomics plus the word database, whose
 * pointer is swapped under a mutex while each check holds its own reference.
 */
#include "antispam/check/SpamCheck.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "antispam/BayesDatabase.h"
#include "antispam/SpamAccessMode.h"
#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamContentTests.h"
#include "antispam/SpamRulesLoad.h"
#include "contentfilter/ContentScan.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/ThreadLimiter.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeParts.h"
#include "message/BypassLists.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The limiter id that TLimiterPass enters and leaves.
constexpr int kSpamLimiter = 1;

std::atomic<bool> engineReady{false};
std::atomic<bool> reloadRequested{false};
std::atomic<bool> noAutoLearning{false};
// Messages indexed on the day numbered by learnDay; CheckMessageSpam resets it when the day number
// changes.
std::atomic<std::int32_t> learnedToday{0};
std::atomic<std::int32_t> learnDay{0};

// The current database; the pointer is swapped under this mutex, the
// database itself is shared by every check that holds a copy.
std::mutex databaseMutex;
std::shared_ptr<TDBWordList> database;

std::shared_ptr<TDBWordList> CurrentDatabase() {
  std::lock_guard<std::mutex> lock(databaseMutex);
  return database;
}

// Sums in 64 bits and clamps to the int32 range, so large or negative additions saturate instead
// of wrapping.
void AddPoints(TSMTPConnection& record, std::int64_t hundredths) {
  record.SpamScore = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(record.SpamScore) + hundredths,
                               std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Each recipient is followed by ";", for example "a@x;b@y;".
std::string RecipientList(const TSMTPConnection& record) {
  std::string list;
  for (int i = 0; i < record.RecipientCount; ++i) list += RecipientAt(record.Recipients, i) + ";";
  return list;
}

void AutoLearnMessage(TSMTPConnection& record, const TContentFilterRecord& scan, TDBWordList& db,
                      bool contentFired, const TSpamSettings& s) {
  const bool spam = record.IsSpam;
  const double percent = record.BayesScore / 100.0;
  // BayesScore holds the probability times 10000, so dividing by 100 gives percent. With
  // IndexSpamPercentage 99, a spam message scoring 9950 (99.5%) is learned.
  bool learn = spam ? percent >= s.IndexSpamPercentage : percent < s.IndexGenuinePercentage;
  if (contentFired) learn = true;
  if (!learn) return;
  // Compared before the counter is incremented, and the counter only grows when Index succeeds.
  if (learnedToday.load() > s.MaxIndexMessagesPerDay) return;
  const std::int64_t sp = db.SpamMessages(), g = db.GenuineMessages();
  // How far this kind would outnumber the other after learning. For example, 500 spam and 450
  // genuine gives 51 when learning spam, which a MessageBalance of 100 allows.
  const std::int64_t surplus = spam ? sp + 1 - g : g + 1 - sp;
  if (surplus > s.MessageBalance) return;
  // IndexUsers is held wrapped in ";", so only an exact match of the first recipient passes.
  if (!s.IndexUsers.empty()) {
    const std::string first = ";" + LowerCase(RecipientAt(record.Recipients, 0)) + ";";
    if (s.IndexUsers.find(first) == std::string::npos) return;
  }
  SetMessageHeader(record, "X-AntiSpam-Status: ", spam ? "1" : "0", true, false);
  try {
    // Indexing takes global lock 3, the same lock EnsureWordDatabase and ResetSpamEngine hold
    // while they load or drop the database.
    GlobalLockGuard lock(3);
    db.Index(*scan.WordList, 1, spam);
    ++learnedToday;
  } catch (...) {
    LogCaughtException("Learning a message");
    return;
  }
  if (s.ArchiveIndexedMessages) {
    const std::string file = record.MessageFile;
    const std::size_t slash = file.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    bool ioError = false;
    const std::string text = LoadFileToString(file, false, &ioError);
    if (!ioError && !name.empty())
      SaveStringToFile(text, SpamFolder() + "archive\\" + (spam ? "spam\\" : "genuine\\") + name);
  }
}

// Passes the calling thread through the spam limiter for its lifetime.
class TLimiterPass {
 public:
  // Entering in the constructor and leaving in the destructor releases the slot even when the scan
  // throws; state_ carries the gate's state between the two calls.
  TLimiterPass() { ThreadLimitGate(kSpamLimiter, state_, true); }
  ~TLimiterPass() { ThreadLimitGate(kSpamLimiter, state_, false); }
  TLimiterPass(const TLimiterPass&) = delete;
  TLimiterPass& operator=(const TLimiterPass&) = delete;

 private:
  std::uint32_t state_ = 0;
};

}  // namespace

void SetSpamEngineReady(bool ready) { engineReady = ready; }
bool SpamEngineReady() { return engineReady; }
void RequestWordDatabaseReload() { reloadRequested = true; }
void SetNoAutoLearning(bool off) { noAutoLearning = off; }
std::int32_t LearnedToday() { return learnedToday; }

// Takes lock 3 before databaseMutex, the same order EnsureWordDatabase uses.
void ResetSpamEngine() {
  GlobalLockGuard lock(3);
  std::lock_guard<std::mutex> guard(databaseMutex);
  database.reset();
  learnedToday = 0;
  learnDay = 0;
  reloadRequested = false;
}

std::shared_ptr<TDBWordList> EnsureWordDatabase() {
  GlobalLockGuard lock(3);
  // exchange clears the request as it reads it, so one request causes one reload.
  if (reloadRequested.exchange(false)) {
    std::lock_guard<std::mutex> guard(databaseMutex);
    database.reset();  // checks that hold it keep it until they end
  }
  // A fresh database is loaded outside databaseMutex but still under lock 3, so only one thread
  // loads at a time while others can still read the pointer.
  if (auto current = CurrentDatabase()) return current;
  auto fresh = std::make_shared<TDBWordList>();
  try {
    fresh->SetUseCustomDB(SpamSettings()->SpamUseCustomDB);
    fresh->LoadFromFile(SpamFolder() + "spam.db", false);
  } catch (...) {
    LogCaughtException("Loading the spam word database");
    // An unreadable database is an empty one.
  }
  std::lock_guard<std::mutex> guard(databaseMutex);
  database = fresh;
  return fresh;
}

// Takes p and t as fractions. At or above the threshold the result runs linearly from 3 to 10
// points; below it, from 0 to 3. With t 0.9: p 0.95 gives 6.5 and p 0.45 gives 1.5. A t of 1 or
// more with p at or above it gives 10.
double BayesPoints(double p, double t) {
  if (!std::isfinite(p) || !std::isfinite(t)) return 0;
  if (p >= t) return 1 - t <= 0 ? 10.0 : 3 + (p - t) * 7 / (1 - t);
  return t <= 0 ? 0 : 3 * p / t;
}

bool CheckBayes(TSMTPConnection& record, const TContentFilterRecord& scan, TDBWordList* db,
                const TSpamSettings& s) {
  if (!scan.WordList || !db) return false;
  const double p = ClassifyWords(*scan.WordList, *db);
  // Clamped to 0..1 and scaled, with NaN giving 0; so 0.9512 is stored as 9512.
  const double scaled = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) * 10000 : 0;
  record.BayesScore = static_cast<std::uint32_t>(scaled);
  return p >= s.SpamPercentage;
}

bool RunSpamRules(TSMTPConnection& record, const TContentFilterRecord& scan, const std::string& charset,
                  const TSpamSettings& s) {
  // The rules are loaded here only when the flag is clear and the engine is enabled.
  if (!RulesLoaded() && s.SpamAssassinEnabled) EnsureRulesLoaded();
  TSAScoreContext context;
  // SpamMaxText is in KiB, clamped to the int32 range; 4 gives 4096 bytes.
  context.MaxBodyBytes = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(s.SpamMaxText) * 1024, 0, std::numeric_limits<std::int32_t>::max()));
  context.BayesProbability = record.BayesScore / 10000.0;
  context.HtmlParts = scan.HtmlPartCount;
  context.TextParts = scan.TextPartCount;
  context.Charset = charset.empty() ? std::string() : NormalizeCharset(charset);
  context.Sender = record.Sender.str();
  context.HostName = record.RemoteHost.str();
  context.PriorScore = record.SpamScore / 100.0;
  context.ReasonFlags = record.SpamFlags;
  context.RelayAddress = GetRemoteIP(record);
  const double total = ScoreSpamAssassin(record.MessageFile, context, s.SpamAssassinReporting);
  // The result is true only when a rule set exists and the total reaches its RequiredHits; the
  // points are added either way.
  AddPoints(record, PointsToHundredths(total));
  const auto rules = SpamAssassinRules();
  return rules && total >= rules->Settings.RequiredHits;
}

std::uint16_t DecideSpamAction(TSMTPConnection& record, const TSpamSettings& s) {
  // SpamAssassinMaxScore is in hundredths, so the default 1000 caps the total at 10 points.
  record.SpamScore = std::min(record.SpamScore, s.SpamAssassinMaxScore);
  const double x = record.SpamScore / 100.0;
  std::uint16_t spamClass = 0;
  // The highest enabled class is tried first: delete 3, quarantine 2, score 1.
  if (s.SADelete && x >= s.SADeleteScore) spamClass = 3;
  else if (s.SAQuarantine && x >= s.SAQuarantineScore) spamClass = 2;
  else if (s.SAScore && x >= s.SAScoreValue) spamClass = 1;
  // For a single recipient who is a user, the account's level 1 to 3 picks the Low, Medium or High
  // bound in points. This can only set class 0 or 1, so classes 2 and 3 stay. For example, level 2
  // with bound 6 and a score of 6.5 gives 1.
  if (s.SpamCustomUsers && spamClass <= 1 && (ServerSettings().AntiSpamAccessMode() & 1) &&
      record.RecipientCount == 1) {
    TAccountRecord account;
    const int level =
        FindAccount(RecipientAt(record.Recipients, 0), account, true) && account.IsUser() ? account.AntiSpamLevel() : 0;
    const std::int32_t bounds[] = {s.SpamCustomLow, s.SpamCustomMedium, s.SpamCustomHigh};
    if (level >= 1 && level <= 3) spamClass = x >= bounds[level - 1] ? 1 : 0;
  }
  return spamClass;
}

void CheckMessageSpam(TSMTPConnection& record, std::unique_ptr<TContentFilterRecord>& scan,
                      const TSpamCheckOptions& options) {
  // The outputs are cleared first, so an early return leaves no scan and a score of 0.
  scan.reset();
  record.SpamScore = 0;
  record.SpamSkipReasons = 0;
  const std::shared_ptr<const TSpamSettings> settings = SpamSettings();
  const TSpamSettings& s = *settings;
  const std::uint8_t accessMode = ServerSettings().AntiSpamAccessMode();
  bool mayLearn = s.AutoIndexing;
  std::uint16_t reasons = 0;
  std::int64_t bayesPart = 0;
  bool contentFired = false;

  // Every condition is tested, so SpamSkipReasons records all reasons that apply, not just the
  // first; SpamFlags bit 512 marks the message as skipped.
  std::uint16_t skip = 0;
  if (!SpamEngineReady()) skip |= 1;
  if (record.SpamChecked) skip |= 2;
  if (s.BypassLocalIPs && (record.TrustedIP || record.SmtpAuth)) skip |= 4;
  if (s.OutgoingRules == 1 && !CheckLocalDomains(RecipientList(record), record.RecipientCount, false)) skip |= 8;
  // The size is compared in KiB; with 96, messages of 96 KiB and larger are skipped.
  if (s.IgnoreMessagesLarger > 0 && record.MessageSize / 1024 >= static_cast<std::uint32_t>(s.IgnoreMessagesLarger))
    skip |= 16;
  if (!CheckBypassList(record, SpamFolder() + "spambypass.dat", "")) skip |= 32;
  if (s.SpamBypassNonUsers && record.RecipientCount == 1 && record.RecipientNotUser) skip |= 64;
  if ((accessMode & 1) && !AntiSpamAppliesTo(record, nullptr, true, false)) skip |= 128;
  if (skip) {
    record.SpamSkipReasons = skip;
    record.SpamFlags |= 512;
    return;
  }

  // Declared outside the limiter's scope, so the database stays alive through auto-learning after
  // the limiter slot is released.
  std::shared_ptr<TDBWordList> db;  // held until the check ends
  {
    TLimiterPass pass;
    try {
      scan = std::make_unique<TContentFilterRecord>();
      scan->AllFilters = ServerSettings().ContentFilterActive() ? 1 : 0;
      scan->CollectWords = 1;
      const auto add = [&record](double points) { AddPoints(record, PointsToHundredths(points)); };
      std::string charset;
      // Names are compared case-insensitively with ";" on both sides, so only a whole charset name
      // in the list makes the word list links only.
      if (!s.SkipIndexingForCharsets.empty()) {
        scan->WordList = MakeScanWordList();
        charset = GetMessageCharset(record.MessageFile);
        if (!charset.empty() && scan->WordList &&
            (";" + LowerCase(s.SkipIndexingForCharsets) + ";").find(";" + LowerCase(charset) + ";") !=
                std::string::npos)
          scan->WordList->SetLinksOnly();
      }
      // Tested here and again after the words are collected, so a list that only then reports
      // links only still scores; the check on reasons bit 8 keeps it from scoring twice.
      if (s.CharsetSpam && scan->WordList && scan->WordList->LinksOnly()) {
        mayLearn = false;
        reasons |= 8;
        add(s.CharsetSpamScore);
        record.SpamInfo |= 256;
      }
      MatchContentCondition(record, cfCollectWords, 0, *scan, "", 0);
      if (s.SpamBayesian) {
        db = EnsureWordDatabase();
        // Points are added only above the threshold and when tagging is on; bayesPart keeps the
        // amount so it can be taken off again below.
        if (CheckBayes(record, *scan, db.get(), s) && !s.SpamBayesianNoTag) {
          reasons |= 2;
          bayesPart = PointsToHundredths(BayesPoints(record.BayesScore / 10000.0, s.SpamPercentage));
          AddPoints(record, bayesPart);
        }
      }
      if (s.CharsetSpam && scan->WordList && scan->WordList->LinksOnly()) {
        mayLearn = false;
        if (!(reasons & 8)) {
          reasons |= 8;
          add(s.CharsetSpamScore);
          record.SpamInfo |= 256;
        }
      }
      if (s.MissingCharset && scan->WordList && scan->WordList->MissingCharset()) {
        mayLearn = false;
        reasons |= 8;
        add(s.MissingCharsetScore);
        record.SpamInfo |= 512;
      }
      if ((scan->HtmlPartCount > 0 || s.SpamBlankMail) &&
          CheckHtmlContent(record, scan->HtmlPartCount, scan->TextPartCount, scan->BodyHasWords != 0, s)) {
        contentFired = true;
        reasons |= 4;
      }
      // The rules run when SpamAssassinMarked is set, or while the score so far (in hundredths) is
      // below SAScoreValue in points. Bayes points are removed first, because the rules receive
      // the Bayes probability through their context.
      if (s.SpamAssassinEnabled && (s.SpamAssassinMarked || s.SAScoreValue * 100 > record.SpamScore)) {
        if (s.SpamBayesian) AddPoints(record, -bayesPart);
        if (RunSpamRules(record, *scan, charset, s)) reasons |= 1;
      }
      // Consulted only while the record's SpamClass is 0; a zero options.Now means the current
      // time.
      if (record.SpamClass == 0 && s.SpamHashActive &&
          CheckContentIndex(record, s, options.Now ? options.Now : std::time(nullptr)))
        reasons |= 1024;
    } catch (...) {
      LogCaughtException("Checking a message for spam");
      // The points added so far stay; the class is still decided.
    }
  }
  // Only the low 7 bits of the decided class are kept.
  record.SpamClass = DecideSpamAction(record, s) & 0x7F;
  record.IsSpam = record.SpamClass != 0;
  record.SpamFlags |= reasons;

  // A day number from options or the whole part of the local date-time. The first check on a new
  // day resets the learn counter.
  const std::int32_t today =
      options.Today ? options.Today : static_cast<std::int32_t>(std::floor(LocalDateTimeNow()));
  if (learnDay.exchange(today) != today) learnedToday = 0;
  // Learning needs a loaded database (Bayes on), a word list, AutoIndexing with no charset test
  // fired, and auto-learning not switched off.
  if (db && scan && scan->WordList && mayLearn && !noAutoLearning)
    AutoLearnMessage(record, *scan, *db, contentFired, s);
  // The word list is dropped, but the scan record stays with the caller.
  if (scan) scan->WordList.reset();
}
