// Conditions of the challenge list that the server monitor sends to the
// database library: any text becomes a WHERE clause of our own, or is
// refused. What reaches SQL never holds a value of the text: every value is
// a parameter, so the clause has no quote and one "?" per parameter.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "dblib/DbServiceTables.h"

CORVANE_FUZZ_TARGET(challenge_condition) {
  const std::string text(fuzz::AsText(data, size));
  std::vector<TSqlValue> params;
  std::string clause;
  try {
    clause = ChallengeWhereClause(text, params);
  } catch (const std::runtime_error&) {
    return 0;
  }
  CORVANE_FUZZ_CHECK(clause.empty() || clause.rfind(" WHERE ", 0) == 0);
  CORVANE_FUZZ_CHECK(clause.find_first_of("'\";\\") == std::string::npos);
  CORVANE_FUZZ_CHECK(clause.find("--") == std::string::npos && clause.find("/*") == std::string::npos);
  CORVANE_FUZZ_CHECK(static_cast<std::size_t>(std::count(clause.begin(), clause.end(), '?')) == params.size());
  return 0;
}
