#pragma once
// The storage statistics record: what the mail store holds, for the server,
// one domain and one account. It answers command 4138 and shows on the
// monitor's volume panel. Sizes are bytes, file counts include sub-folders;
// symbolic links are neither counted nor followed out of the tree
// (GetFolderSize). Folders that cannot be read count 0.
#include <cstdint>
#include <span>
#include <string>

#include "foundation/RecordLayout.h"

#define CORVANE_STORAGE_STATISTICS_FIELDS(X, R) \
  X(DomainCount, I32(0))                        \
  X(UserCount, I32(4))                          \
  X(MailFiles, I32(8))                          \
  X(QueueFiles, I32(12))                        \
  X(MailSize, U64(16))                          \
  X(FreeSpace, U64(24))                         \
  X(QueueSize, U64(32))                         \
  X(DomainUsers, I32(40))                       \
  X(DomainFiles, I32(44))                       \
  X(DomainSize, U64(48))                        \
  X(DomainMailSize, U64(56))                    \
  X(AccountFiles, I32(64))                      \
  X(AccountSize, U64(68))                       \
  X(AccountDomainSize, U64(76))

namespace StorageStatisticsLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_STORAGE_STATISTICS_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 84));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace StorageStatisticsLayout

enum class TStorageStatisticsFieldId : std::uint16_t {
  CORVANE_STORAGE_STATISTICS_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

inline constexpr std::span<const TRecordField> kStorageStatisticsFields{StorageStatisticsLayout::kFields};

class TStorageStatistics
    : public TTableRecord<84, StorageStatisticsLayout::kFields, TStorageStatisticsFieldId> {
 public:
  CORVANE_STORAGE_STATISTICS_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// Fills the record from zero: the domain and user counts, the free space of
// the mail folder's disk, size and files of the mail folder and of the
// outgoing queue folder. With a domain: its user count and the size and
// files of its folder under the mail folder (DomainMailSize repeats the
// mail folder's size). With an address: AccountDomainSize repeats the domain
// folder's size (without a domain, that of the address's own domain) and,
// when the account is found, the size and files of its mailbox folder. A
// domain name that is not one path component gives no domain folder
// figures. Always 1.
int GetStorageStatistics(TStorageStatistics& record, const std::string& domain, const std::string& address);
