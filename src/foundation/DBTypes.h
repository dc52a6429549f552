#pragma once
// The database options record and its defaults per database type.
// The two flags keep this order; the record is two bytes, one per flag.
// Both functions change the caller's record in place and always return true.

struct TDBOptions {
  bool MagicQuotes = false;
  bool ODBCCursors = false;
  bool operator==(const TDBOptions&) const = default;
};
static_assert(sizeof(TDBOptions) == 2, "TDBOptions is two one-byte flags");

// MagicQuotes off, ODBCCursors on.
bool InitDBOptions(TDBOptions& options);

// Type 0 leaves the record as it is (the values read from a file stay); any
// other type resets it to the defaults, and type 3 then turns MagicQuotes on.
bool InitDBOptionsForType(int databaseType, TDBOptions& options);
