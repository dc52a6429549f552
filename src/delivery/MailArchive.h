#pragma once
// Copies of delivered messages into plain folders, and the mail archive that
// mirrors every stored message.
//
// CopyToFolder(message file, folder): the message is stored whole under a
// new unique ".tmp" name in the folder (created with its parents when
// missing; StoreMessageCopy, so no half-written file ever counts as a
// message). With the archive on (ArchiveActive) the new file is archived
// too (ArchiveCopy). The answer is whether the copy was stored.
//
// ArchiveCopy(message file, folder it was stored in): the archive mirrors
// the layout below the mail root (MailPath). A folder below the mail root
// is archived as ArchivePath + the rest of the folder after MailPath; with
// ArchiveDomains on, only when the first component after MailPath (the
// domain) is in the archived-domain list ("archivedomains.dat", compared
// exactly). Any other folder is archived below ArchivePath + "special\" +
// the folder with as many leading characters dropped as MailPath has, and
// the domain list is not consulted. The double-quoted date patterns of the
// target folder are expanded with the current time (ExpandDateMacros); the
// file keeps its name. An archive copy replaces a file of that name; a
// failed copy is skipped quietly (the delivery itself is not affected).
//
// IsArchivedDomain(domain): the domain is an entry of the archived-domain
// list as the settings load read it.
//
// Settings read: ArchiveActive, ArchivePath, ArchiveDomains, MailPath, at
// each call. Runs on the caller's thread; nothing throws.
#include <string>

bool CopyToFolder(const std::string& messageFile, const std::string& folder);
void ArchiveCopy(const std::string& messageFile, const std::string& folder);
bool IsArchivedDomain(const std::string& domain);
