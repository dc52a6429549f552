#pragma once
// The folder rules of an IMAP mailbox: "rules.dat" in the account's mailbox
// folder, one rule a line, "target folder;condition". Comments are stripped
// and lines trimmed as in the black and white lists (PrepareRuleLine); empty
// lines, lines without ";" and lines with an empty target are skipped. The
// condition is a prefixed rule condition (ParseRuleCondition), evaluated as
// a string-field content condition on a copy of the message record; all
// content conditions of the file share one scan of the message.
//
// The file lies in the user's own mailbox and is written by the user, so a
// target holding a ".." component, beginning with a separator or naming a
// drive ("x:") is skipped as if the line were not there.
//
// The first rule that holds decides:
//   - mailbox folder + target exists as a folder: that folder + "\", true;
//   - the target is a public folder (ResolveSharedFolder): its path, true;
//     the path is emptied when the address has rights recorded on the
//     folder and they lack "p" (post);
//   - otherwise false with the mailbox folder; later rules are not tried.
// No rule holds, no file, or rules switched off (the second ";"-item of the
// account's IMAPRules holds "!"): false with the mailbox folder.
//
// Reads files only; never throws; the caller's record is left unchanged.
#include <string>

#include "store/accounts/TAccountRecord.h"

struct TSMTPConnection;

bool ApplyFolderRules(const TAccountRecord& account, const TSMTPConnection& record, const std::string& address,
                      std::string& folder);
