#pragma once
// The server's domain list: a block of 96-byte TDomainListEntry entries in
// memory with a name index, the lookup of names (bracketed IP literals and
// "subdomains.dat" included), the domains' IP bindings, and the validation
// and IDN conversion of domain names.
//
// Files (config folder = ConfigFolder(), ServerPaths.h):
// - "domains.cfg": the entries one after another, unscrambled, no header.
//   The number of domains is the settings record's count (DomainCount); when
//   it is 0 the file size / 96. The settings save writes the file from
//   DomainListStoredBytes().
// - "settings.cfg" from byte 20,344: where records of the old format kept the
//   list (descrambled from phase 8), read only when "domains.cfg" is missing
//   and the file is of that format (see LoadDomainList).
// - "<name>\bind.dat" in the domain's folder under the config folder: one
//   line, the ";"-separated IP addresses bound to the domain; it exists
//   exactly when the entry's binding flag is 1.
// - "subdomains.dat": lines "pattern=domain" (trimmed, lower-cased; empty
//   lines and lines without "=" skipped), consulted only when the file
//   existed at the last settings load.
//
// Positions are 0-based; position 0 is the primary domain. Names in the list
// are lower case (ASCII letters folded). Invariant: for every position p
// below the count the index maps the name at p to p; the count always equals
// the settings record's DomainCount.
//
// Names. A new name (AddDomainToList, SetDomainName, RenameDomain) must pass
// IsValidDomainName: LDH labels, or a whole bracketed IPv4 literal; at most
// 94 bytes as given and after IDN encoding; otherwise it is refused, never
// cut. A name read from a file or the database is kept as it is, but becomes
// a folder only through DomainConfigFolder, which refuses anything that is
// not a single plain path component.
//
// Database storage mode (settings byte 3633 = 2): the list is read from the
// database library when it holds domains, and binding changes go to it too.
//
// Threads: the list and its index are guarded by global lock 0, which every
// function here takes itself; file reads and database calls run outside it.
// Results are copies owned by the caller. Nothing here throws: failures give
// false, -1 or an empty text.
#include <cstdint>
#include <string>

#include "store/accounts/TDomainListEntry.h"

inline constexpr std::size_t kDomainListEntrySize = TDomainListEntry::kSize;
// Where records of the old format kept the list inside "settings.cfg".
inline constexpr std::size_t kLegacyDomainListOffset = 20344;

// Loads the list (database, "domains.cfg" or the old "settings.cfg") and
// rebuilds the index. True when a list was read from somewhere (an
// installation without any list gives an empty list and false).
bool LoadDomainList();
// Empties the list: capacity and count 0, no index entries.
void FreeDomainList();
// Rebuilds the index from the names below the count, lower-casing them.
void RebuildDomainHash();

// The name at index; empty when the index is outside the block.
std::string GetDomainName(int index);
void GetDomainName(int index, std::string& name);
// Stores a new, valid name at index (below the count), lower-cased, and
// moves its index entry. False (nothing changed) for an invalid name or
// index.
bool SetDomainName(int index, const std::string& name);
// Enlarges the block by grow entries when it is full or grow is not 1; then,
// when name is not empty, appends it lower-cased at the count. False when a
// name is given and is not valid (nothing changed).
bool AddDomainToList(const std::string& name, int grow = 1);
// Removes the entry at index: later entries move down one place with their
// binding flags, and the index is rebuilt. False for an index outside the
// count.
bool RemoveDomainFromList(int index);

// Exchanges the domain at index (above 0, below the count) with domain 0,
// names and binding flags together ("bind.dat" stays in each domain's own
// folder), and tells the database in database mode.
bool MakeDomainPrimary(int index);

// Position of the name (any letter case), else -1. Not found and literals
// allowed (settings byte 155): a name with "[" is tried as an IP literal;
// then "subdomains.dat" when in use.
int LookupDomain(const std::string& name);
// LookupDomain of the lower-cased text finds it; an address (holding "@"
// and no ":") is reduced to its domain first.
bool IsLocalDomain(const std::string& nameOrAddress);
// Position of the name; an unknown name gives -1 with unknownIsMinusOne, else
// 0 (the primary domain).
int GetDomainIndex(const std::string& name, bool unknownIsMinusOne);
int GetDomainCount();

// True when the name can be a domain of the list (see Names above).
bool IsValidDomainName(const std::string& name);
// toASCII: a name holding a non-ASCII byte through IDN "xn--" labels;
// otherwise a name holding "xn--" back to Unicode for display; any other
// name unchanged.
std::string ConvertDomainIDN(const std::string& name, bool toASCII);
// A name beginning with "[" through ResolveIPLiteral when literals are
// allowed; then, when "subdomains.dat" is in use and the domain has no
// "domain.cfg", through ResolveSubdomain.
void NormalizeDomainName(std::string& name);
// "[addr]" or "addr": the first domain bound to the address when domain 0
// has bindings; otherwise the primary domain when the address is one of the
// machine's own. The name becomes the domain's name. -1 when none.
int ResolveIPLiteral(std::string& name);
// The first "subdomains.dat" line whose pattern ("*" and "?") matches the
// name: the name becomes its target and the result is the target's position
// (0 when unknown); -1 when nothing matches or the name is its own target.
int ResolveSubdomain(std::string& name);

// The domain's folder under the config folder (with a trailing "\"); empty
// when the name is empty, ".", "..", or holds a separator, ":", or a byte
// below 32, so a name never reaches outside the config folder.
std::string DomainConfigFolder(const std::string& name);

// Unless listOnly, writes ipList as the one line of the domain's "bind.dat"
// (deleting it for an empty list) and, in database mode, hands the list to
// the database; then sets the entry's binding flag by whether the list is
// empty. False for an index outside the count or a failed file write.
bool SetDomainBinding(int index, const std::string& ipList, bool listOnly = false);
// Empty unless the entry's binding flag is set; else the first line of its
// "bind.dat", trimmed.
void GetDomainBinding(int index, std::string& ipList);
// The first position whose binding shares an item with ipList.
bool FindDomainByBinding(const std::string& ipList, int& index);
// The binding flag of domain 0, read on first use and remembered until
// ForgetDomainIPBinding (which every settings load calls).
bool FirstDomainHasBinding();
void ForgetDomainIPBinding();

// The first count x 96 bytes of the block: what "domains.cfg" receives.
std::string DomainListStoredBytes();
// False after a load found "domains.cfg" (or the old "settings.cfg") but
// could not read it: the settings save then leaves "domains.cfg" alone
// instead of writing the empty list over it.
bool DomainListSaveable();
// Replaces the list by whole entries (a partial last entry is zero-padded)
// and count (capped to the entries given; below 0 means 0), as a list
// fetched from a remote server arrives; rebuilds the index.
void SetDomainListBytes(const std::string& bytes, std::int32_t count);
