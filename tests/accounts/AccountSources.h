#pragma once
// The places the account tests read accounts from: the three local storage
// kinds and a server behind the control channel.
#include "store/data/StorageParam.h"

namespace accounttest {

enum class TSource { Files, Database, Postgres, Remote };

inline const char* SourceText(TSource s) {
  switch (s) {
    case TSource::Files: return "Files";
    case TSource::Database: return "Database";
    case TSource::Postgres: return "Postgres";
    case TSource::Remote: return "Remote";
  }
  return "?";
}

// The local storage a source keeps its accounts in (a server's is files).
inline storetest::TStorage StorageOf(TSource s) {
  switch (s) {
    case TSource::Database: return storetest::TStorage::Database;
    case TSource::Postgres: return storetest::TStorage::Postgres;
    default: return storetest::TStorage::Files;
  }
}

}  // namespace accounttest
