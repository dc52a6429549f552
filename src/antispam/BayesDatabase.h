#pragma once
// The Bayesian word database ("spam.db" in the spam folder, with its custom
// companion "spam.db.usr") and the classification of a message's words.
//
// The word file: text lines, fields separated by TAB, each field trimmed.
//   line 1   word count TAB genuine messages TAB spam messages TAB date
//            (year/month/day) TAB version (free text)
//   then     word TAB last day TAB genuine count TAB spam count
// Numbers are whole decimals (a field that is not one, or does not fit,
// reads as 0; the counts are unsigned 32-bit, the last day signed: days
// since 30 December 1899). A line is read up to LF (a CR before it is
// dropped); only its first 255 bytes count, the rest is skipped. Empty
// lines are skipped and do not count. Words are cut to 32 bytes; words are
// the same without regard to ASCII letter case, and a later line of a word
// replaces the earlier one. Reading stops after the number of word lines
// the header announces, or at the end of the file.
//
// Limits and failures: a missing or unreadable file gives an empty
// database (LoadFromFile false). A short, cut or odd file loads what it
// can: the numbers of the load (LastLoad) say what was missing, and a line
// goes to the anti-spam log. A word line without a word is counted and
// skipped. Memory grows with the words in the file only: the announced
// count sizes the table no further than the file's size allows.
//
// This system never writes the file: the server's own service saves and
// compacts it. Learning (Index) changes the database in memory only, and
// with the custom flag it learns into the custom database, so the
// distributed "spam.db" stays as shipped.
//
// Threads: lookups and classifications share the database's lock, learning
// and loading hold it alone; ClassifyWords holds it (and the custom one's)
// for all the lookups of one message, so a message learned meanwhile is
// seen whole or not at all. SetUseCustomDB belongs before the database is
// shared. Nothing throws.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

class IScanWordList;

struct TWordRecord {
  std::string Word;
  std::int32_t LastDay = 0;  // days since 30 December 1899 of the last learning
  std::uint32_t GenuineCount = 0;
  std::uint32_t SpamCount = 0;
};

// What the last load met.
struct TWordFileLoad {
  bool Opened = false;
  bool BadHeader = false;           // no header line, or its numbers are not numbers
  std::int64_t AnnouncedWords = 0;  // the header's word count
  std::int64_t WordLines = 0;       // non-empty word lines read
  std::int64_t OddLines = 0;        // word lines without four fields, a word or numbers
  std::int64_t CutLines = 0;        // lines longer than 255 bytes
  // The file ended before the announced words.
  bool Short() const { return WordLines < AnnouncedWords; }
};

class TDBWordList {
 public:
  TDBWordList();
  ~TDBWordList();
  TDBWordList(const TDBWordList&) = delete;
  TDBWordList& operator=(const TDBWordList&) = delete;

  // Learning and classification take the custom database too (spam.dat's
  // SpamUseCustomDB); a load then reads fileName + ".usr" as well.
  void SetUseCustomDB(bool use) { useCustom_ = use; }
  bool UseCustomDB() const { return useCustom_; }

  // Replaces the contents with the file's (see the top). With headerOnly
  // only the first line is read. True when the file was opened and read.
  // The custom database object exists after any load.
  bool LoadFromFile(const std::string& fileName, bool headerOnly);
  // Frees every word and zeroes the counts.
  void Clear();

  // Learns the words of messageCount messages as spam or genuine (into the
  // custom database with the custom flag): every occurrence counts, new
  // words are added, each word's last day becomes today.
  void Index(const std::vector<std::string>& words, std::uint32_t messageCount, bool spam);
  void Index(const IScanWordList& words, std::uint32_t messageCount, bool spam);

  // The exclusive lock, for callers that change several things at once.
  void Lock();
  void Unlock();

  // Snapshots, each taken under the lock.
  std::optional<TWordRecord> Find(std::string_view word) const;
  std::int64_t WordCount() const;
  std::uint32_t SpamMessages() const;
  std::uint32_t GenuineMessages() const;
  std::uint32_t SpamWordTotal() const;
  std::uint32_t GenuineWordTotal() const;
  std::string DateText() const;
  std::string VersionText() const;
  std::string FileName() const;
  bool HeaderOnly() const;
  TWordFileLoad LastLoad() const;
  // The custom database; nullptr before the first load. Once made it lives
  // as long as this object.
  TDBWordList* Custom() const;

  // The word table (BayesDatabase.cpp); public so that the loader and the
  // classifier there can name it.
  struct TTable;

 private:
  friend double ClassifyWords(const std::vector<std::string>& words, const TDBWordList& database);

  mutable std::shared_mutex lock_;
  std::unique_ptr<TTable> table_;
  std::string fileName_;
  bool headerOnly_ = false;
  std::string dateText_;
  std::string versionText_;
  std::uint32_t spamMessages_ = 0;
  std::uint32_t genuineMessages_ = 0;
  std::uint32_t spamWordTotal_ = 0;
  std::uint32_t genuineWordTotal_ = 0;
  TWordFileLoad lastLoad_;
  bool useCustom_ = false;
  std::unique_ptr<TDBWordList> custom_;
};

// Robinson's estimate of one word's spam probability with strength 0.45 and
// assumed probability 0.5, from its spam and genuine counts and the
// (non-zero) numbers of spam and genuine messages learned.
double WordProbability(double spamCount, double genuineCount, double spamMessages, double genuineMessages);

// The chi-square combination of word probabilities: the (at most) 150
// farthest from 0.5, 0.5 when there are none. Each must lie in (0, 1).
double CombineProbabilities(std::vector<double> probabilities);

// The spam probability (0 to 1) of the words: each occurrence is looked up
// (a custom record wins over the main one); words found nowhere count 0.5,
// or are left out when spam.dat's SpamBayesianIgnoreMissing is on.
double ClassifyWords(const std::vector<std::string>& words, const TDBWordList& database);
double ClassifyWords(const IScanWordList& words, const TDBWordList& database);
