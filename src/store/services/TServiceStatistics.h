#pragma once
// TServiceStatistics: the 120-byte counter record a running service returns
// for the statistics pipe command; the monitor page and the services list
// show it. Little-endian; the service fills it, the console only reads it.
//
//   0 uint32 working set size (bytes)      4 reserved (4 bytes)
//   8 date   service start time, 0 = not running
//  16 uint64 server data out   24 server data in   32 client data out
//  40 uint64 client data in    (bytes)
//  48 uint32 server connections now      52 server connections peak
//  56 uint32 client connections now      60 client connections peak
//  64 uint32 working set peak (bytes)    68 page file usage (bytes)
//  72 uint32 connections total   76 messages sent   80 messages received
//  84 uint32 failed deliveries
//  88..116 uint32 messages caught by: greylisting, anti-virus, content
//          filters, external filters, black and white filters, DNS block
//          lists, tarpit; messages marked as spam
//
// A new record is all zeros. The layout is the table below, on the
// record-layout kit. Nothing here allocates.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/RecordLayout.h"

inline constexpr std::size_t kServiceStatisticsSize = 120;

#define CORVANE_SERVICE_STATISTICS_FIELDS(X, R) \
  X(WorkingSetSize, U32(0))                     \
  R(4, 4)                                       \
  X(StartTime, Date(8))                         \
  X(ServerDataOut, U64(16))                     \
  X(ServerDataIn, U64(24))                      \
  X(ClientDataOut, U64(32))                     \
  X(ClientDataIn, U64(40))                      \
  X(ServerConnections, U32(48))                 \
  X(ServerConnectionsPeak, U32(52))             \
  X(ClientConnections, U32(56))                 \
  X(ClientConnectionsPeak, U32(60))             \
  X(WorkingSetPeak, U32(64))                    \
  X(PageFileUsage, U32(68))                     \
  X(ConnectionsTotal, U32(72))                  \
  X(MessagesSent, U32(76))                      \
  X(MessagesReceived, U32(80))                  \
  X(FailedDeliveries, U32(84))                  \
  X(Greylisted, U32(88))                        \
  X(AntivirusCaught, U32(92))                   \
  X(ContentFilterCaught, U32(96))               \
  X(ExternalFilterCaught, U32(100))             \
  X(BlackWhiteCaught, U32(104))                 \
  X(DNSBLCaught, U32(108))                      \
  X(TarpitCaught, U32(112))                     \
  X(SpamMarked, U32(116))

namespace ServiceStatisticsLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {
    CORVANE_SERVICE_STATISTICS_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kServiceStatisticsSize), "statistics fields must tile the record exactly");
static_assert(FieldRowsWellFormed(kFields));
}  // namespace ServiceStatisticsLayout

enum class TServiceStatisticsFieldId : std::uint16_t {
  CORVANE_SERVICE_STATISTICS_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kServiceStatisticsFields{ServiceStatisticsLayout::kFields};

// StartTime is in days since 30 December 1899; 0 when the service is not
// running.
class TServiceStatistics
    : public TTableRecord<kServiceStatisticsSize, ServiceStatisticsLayout::kFields, TServiceStatisticsFieldId> {
 public:
  CORVANE_SERVICE_STATISTICS_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)

  // All 120 bytes zero again.
  void Clear() { Bytes().fill(0); }
};
