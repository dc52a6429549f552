/*
 * Keeps the single domain list block in a function-local static, and every access holds global
 * lock 0. Readers get copies. The loader builds a block from domains.cfg and hands it to the
 * setter, which normalises it before storing.
 */
#include "store/DomainListBlock.h"

#include <algorithm>
#include <utility>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"

namespace {

TDomainListBlock& Block() {
  static TDomainListBlock block;
  return block;
}

// Rounds up to whole entries: 200 bytes leave a rest of 8, so 88 zeros bring it to 288, which is
// three entries.
void PadToWholeEntries(std::vector<std::uint8_t>& bytes) {
  std::size_t rest = bytes.size() % kDomainListEntrySize;
  if (rest != 0) bytes.resize(bytes.size() + kDomainListEntrySize - rest, 0);
}

}  // namespace

TDomainListBlock DomainListBlock() {
  GlobalLockGuard lock(0);
  return Block();
}

// Padding and clamping run before the lock is taken, so the lock only covers the move into the
// static.
void SetDomainListBlock(TDomainListBlock block) {
  PadToWholeEntries(block.Bytes);
  if (block.Count < 0) block.Count = 0;
  GlobalLockGuard lock(0);
  Block() = std::move(block);
}

std::string DomainListStoredBytes() {
  GlobalLockGuard lock(0);
  const TDomainListBlock& block = Block();
  // A Count of 5 over a 288-byte block wants 480 bytes, but only 288 are returned.
  std::size_t wanted = static_cast<std::size_t>(block.Count) * kDomainListEntrySize;
  std::size_t length = std::min(wanted, block.Bytes.size());
  return std::string(reinterpret_cast<const char*>(block.Bytes.data()), length);
}

void LoadDomainListBlock(const std::string& configFolder, std::int32_t settingsCount) {
  std::string file = LoadFileToString(configFolder + "domains.cfg");
  TDomainListBlock block;
  // This rounds a partial trailing entry up, while the fallback count below rounds down. A
  // 200-byte file gives 3 block entries but a count of 2.
  std::size_t fileEntries = (file.size() + kDomainListEntrySize - 1) / kDomainListEntrySize;
  block.Count = settingsCount > 0 ? settingsCount : static_cast<std::int32_t>(file.size() / kDomainListEntrySize);
  std::size_t entries = std::min(static_cast<std::size_t>(block.Count), fileEntries);
  block.Bytes.assign(entries * kDomainListEntrySize, 0);
  // Copies at most what the block holds, so file bytes past the chosen number of entries are
  // dropped.
  std::copy_n(file.begin(), std::min(file.size(), block.Bytes.size()), block.Bytes.begin());
  SetDomainListBlock(std::move(block));
}
