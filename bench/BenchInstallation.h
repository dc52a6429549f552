#pragma once
// What the account benchmarks share. Each file keeps its installation (a
// testsupport::TestInstallation) in a static of its own, made on first use;
// the benchmarks of every file run in one program, so each file's
// Installation() calls Use() on it, which points the server's folders,
// settings and domain list at it again when another one was in use.
#include <string>

#include "support/TestInstallation.h"

// The plain user account the enumeration benchmarks list.
inline void FillPlainUser(TAccountRecord& record, const std::string& n) {
  record.SetAliases("user" + n);
  record.SetFullName("User Number " + n);
  record.SetMailbox("user" + n);
}
