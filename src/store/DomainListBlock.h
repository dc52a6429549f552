#pragma once
// The domain list as the settings save writes it: a block of 96-byte entries
// and the number of entries in use, kept as raw bytes. The settings load fills
// it from "domains.cfg" and the save writes it back unchanged, so a list the
// program does not interpret yet still survives a load and a save.
//
// Contracts: the count may be larger than the block (a settings count above
// what the file held); the part the save writes is the first Count entries,
// but never more than the block holds. A new installation has an empty block
// and a count of 0. Nothing here interprets the entries.
//
// Threads: the block is shared state of global lock 0; every function here
// takes that lock itself. Results are copies owned by the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kDomainListEntrySize = 96;

struct TDomainListBlock {
  std::vector<std::uint8_t> Bytes;  // whole entries, zero-filled past the loaded part
  std::int32_t Count = 0;           // entries in use
};

// A copy of the list the program holds now.
TDomainListBlock DomainListBlock();
// Replaces the list (a block that is not a whole number of entries is padded
// with zeros to the next entry).
void SetDomainListBlock(TDomainListBlock block);
// The first Count x 96 bytes of the block, at most its size; what
// "domains.cfg" receives.
std::string DomainListStoredBytes();

// Reads "domains.cfg" of the config folder into the list: the count is
// settingsCount when it is above 0, else the file size divided by 96; the
// block is that many zeroed entries with the file's bytes over its start. A
// count far beyond the file is not trusted for the allocation: the block then
// stops at the file's last (partial) entry. A missing file empties the list.
void LoadDomainListBlock(const std::string& configFolder, std::int32_t settingsCount);
