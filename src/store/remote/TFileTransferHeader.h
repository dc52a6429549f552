#pragma once
// TFileTransferHeader: the 260-byte header of the fetch (4117) and store
// (4118) commands; the data follows at byte 260. The layout is the table
// below, on the record-layout kit:
//   Command     int32        4117 fetch, 4118 store; the reply's status
//   Path        string[253]  the encoded server path (RemoteFiles.h)
//   DeleteFlag  flag         store: 1 = no data, delete the file; 0 for a fetch
//   reserved    1 byte       zero
//
// Contracts: SetPath cuts at 253 bytes on a character boundary and zeroes
// the bytes after the new path, so a header built over an older one carries
// nothing of the older path. A new header is all zeros. Nothing here
// allocates except the returned texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"

inline constexpr std::size_t kFileTransferHeaderSize = 260;
inline constexpr std::size_t kTransferPathCapacity = 253;

#define CORVANE_FILE_TRANSFER_HEADER_FIELDS(X, R) \
  X(Command, I32(0))                              \
  X(Path, Str(4, kTransferPathCapacity).ClearsTail()) \
  X(DeleteFlag, Flag(258))                        \
  R(259, 1)

namespace FileTransferHeaderLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {
    CORVANE_FILE_TRANSFER_HEADER_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kFileTransferHeaderSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace FileTransferHeaderLayout

enum class TFileTransferFieldId : std::uint16_t {
  CORVANE_FILE_TRANSFER_HEADER_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kFileTransferHeaderFields{FileTransferHeaderLayout::kFields};

class TFileTransferHeader
    : public TTableRecord<kFileTransferHeaderSize, FileTransferHeaderLayout::kFields, TFileTransferFieldId> {
 public:
  std::int32_t Command() const { return Get<FieldId::Command>(); }
  void SetCommand(std::int32_t command) { Set<FieldId::Command>(command); }
  std::string Path() const { return Get<FieldId::Path>(); }
  // Cut to 253 bytes on a character boundary; the rest of the field is zeroed.
  void SetPath(std::string_view encoded) { Set<FieldId::Path>(encoded); }
  bool DeleteFlag() const { return Get<FieldId::DeleteFlag>(); }
  void SetDeleteFlag(bool remove) { Set<FieldId::DeleteFlag>(remove); }
  // The header's bytes, to which a request appends its data.
  std::string Image() const { return std::string(reinterpret_cast<const char*>(data()), size()); }
};
