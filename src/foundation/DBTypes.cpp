/*
 * Sets the defaults; the per-type call leaves type 0 untouched and adds MagicQuotes for type 3.
 */
#include "foundation/DBTypes.h"

bool InitDBOptions(TDBOptions& options) {
  options.MagicQuotes = false;
  options.ODBCCursors = true;
  return true;
}

bool InitDBOptionsForType(int databaseType, TDBOptions& options) {
  if (databaseType == 0) return true;
  InitDBOptions(options);
  if (databaseType == 3) options.MagicQuotes = true;
  return true;
}
