// The Bayesian word database "spam.db" (and its custom companion) from any
// bytes: the load keeps what it can and never holds more words than lines
// it read; the same bytes tokenised as message text give words of 3 to 32
// bytes; classifying them gives a probability between 0 and 1.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/BayesDatabase.h"
#include "antispam/BayesWordList.h"

CORVANE_FUZZ_TARGET(bayes_db) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::string file = fuzz::WriteScratchFile("spam.db", bytes);
  fuzz::WriteScratchFile("spam.db.usr", bytes);

  TDBWordList db;
  db.SetUseCustomDB(true);
  db.LoadFromFile(file, false);
  const TWordFileLoad load = db.LastLoad();
  CORVANE_FUZZ_CHECK(load.Opened);
  CORVANE_FUZZ_CHECK(db.WordCount() <= load.WordLines);
  CORVANE_FUZZ_CHECK(load.WordLines <= load.AnnouncedWords);
  CORVANE_FUZZ_CHECK(db.Custom() && db.Custom()->WordCount() == db.WordCount());

  TWordList words;
  words.AddWords(bytes);
  for (const std::string& w : words.Words()) CORVANE_FUZZ_CHECK(w.size() >= 3 && w.size() <= kMaxWordLength);
  const double p = ClassifyWords(words, db);
  CORVANE_FUZZ_CHECK(p >= 0 && p <= 1);
  db.Index(words, 1, true);
  CORVANE_FUZZ_CHECK(db.Custom()->SpamMessages() == db.SpamMessages() + 1);

  TDBWordList header;
  header.LoadFromFile(file, true);
  CORVANE_FUZZ_CHECK(header.WordCount() == 0);
  CORVANE_FUZZ_CHECK(header.SpamMessages() == db.SpamMessages());
  return 0;
}
