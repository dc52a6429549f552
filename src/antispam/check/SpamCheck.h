#pragma once
// The spam check of one received message (CheckMessageSpam): whether it is
// checked at all, then the charset tests, the Bayesian classifier, the
// content tests, the rule engine and the content index, their points added
// into SpamScore (hundredths), the spam class, and the learning of the
// message into the word database.
//
// Skip reasons (SpamSkipReasons), collected independently of each other:
// 1 the engine is not ready; 2 SpamChecked; 4 BypassLocalIPs with a trusted
// or authenticated session; 8 OutgoingRules 1 and not every recipient local;
// 16 the size limit (MessageSize div 1024 >= IgnoreMessagesLarger > 0);
// 32 listed in "spambypass.dat"; 64 one recipient that is no user with
// SpamBypassNonUsers; 128 a restricted anti-spam access mode that applies to
// none of the recipients. Any of them: SpamFlags gets 512, nothing else
// changes and no content-filter record is handed out.
//
// Reason bits (SpamFlags), OR-ed in at the end: 1 the rules reached their
// required score; 2 Bayes said spam; 4 a content test fired; 8 a charset
// test fired; 1024 the content index fired. Class (SpamClass): 0 none,
// 1 spam, 2 quarantine, 3 delete, by the score capped at
// SpamAssassinMaxScore (and for a single recipient of a restricted access
// mode, the account's own anti-spam level with SpamCustomUsers).
//
// One read of the message: the one-pass content scan runs once, here, and
// its record is handed out (`scan`) for the content filters to reuse; the
// content tests and the rules read the message again, each within its own
// limit (64 KiB per text part; SpamMaxText KiB per part for the rules).
//
// Bayes points: with p = BayesScore / 10,000 and t = SpamPercentage,
// 3 + (p - t) x 7 / (1 - t) when p >= t (10 when t is 1 or more, so a
// percentage of 100 scores certainty as certainty), else 3 x p / t; never
// an infinity or NaN turned into a number.
//
// The word database: loaded on first need from SpamFolder() + "spam.db"
// under global lock 3, reloaded on request (RequestWordDatabaseReload). A
// check holds the database it started with until it ends, so a reload meanwhile
// never frees a database that is being classified with or learned into.
//
// Engine state: the readiness flag belongs to the host that runs the
// engine; this program never sets it, so every check it runs is skipped
// with reason 1 until a host does. Threads: any; at most SpamMaxThreads
// checks run steps 4 to 11 at once (thread limiter 1). Nothing throws: an
// exception inside the tests ends them, and the class is still decided.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "antispam/SpamSettingsUnit.h"

struct TSMTPConnection;
struct TContentFilterRecord;
class TDBWordList;

void SetSpamEngineReady(bool ready);
bool SpamEngineReady();
void RequestWordDatabaseReload();
void SetNoAutoLearning(bool off);
// Messages learned today, and the day they count for (days since
// 1899-12-30).
std::int32_t LearnedToday();
// Forgets the loaded database and today's learning count (tests, a second
// installation).
void ResetSpamEngine();

// The loaded word database, loading it first when needed; null only when it
// cannot be made.
std::shared_ptr<TDBWordList> EnsureWordDatabase();

double BayesPoints(double p, double t);

// Classifies the scan's word list with the database; sets BayesScore and
// answers p >= SpamPercentage. False without a word list or a database.
bool CheckBayes(TSMTPConnection& record, const TContentFilterRecord& scan, TDBWordList* database,
                const TSpamSettings& settings);
// Scores with the rule set; adds Trunc(total x 100) to SpamScore; true
// when the total reached the rule set's required score.
bool RunSpamRules(TSMTPConnection& record, const TContentFilterRecord& scan, const std::string& charset,
                  const TSpamSettings& settings);
// Caps SpamScore, then the class 0..3.
std::uint16_t DecideSpamAction(TSMTPConnection& record, const TSpamSettings& settings);

struct TSpamCheckOptions {
  std::time_t Now = 0;  // 0: the clock
  std::int32_t Today = 0;  // days since 1899-12-30; 0: the clock
};

void CheckMessageSpam(TSMTPConnection& record, std::unique_ptr<TContentFilterRecord>& scan,
                      const TSpamCheckOptions& options = {});
