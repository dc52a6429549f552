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
// A new record is all zeros. Nothing here allocates.
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/RecordImage.h"

class TServiceStatistics : public RecordImage<120> {
 public:
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
  };
  // Every field in record order, the reserved stretch included.
  static constexpr std::array<Field, 25> kFields{{
      {"WorkingSetSize", 0, 4},       {"Reserved", 4, 4},          {"StartTime", 8, 8},
      {"ServerDataOut", 16, 8},       {"ServerDataIn", 24, 8},     {"ClientDataOut", 32, 8},
      {"ClientDataIn", 40, 8},        {"ServerConnections", 48, 4}, {"ServerConnectionsPeak", 52, 4},
      {"ClientConnections", 56, 4},   {"ClientConnectionsPeak", 60, 4}, {"WorkingSetPeak", 64, 4},
      {"PageFileUsage", 68, 4},       {"ConnectionsTotal", 72, 4}, {"MessagesSent", 76, 4},
      {"MessagesReceived", 80, 4},    {"FailedDeliveries", 84, 4}, {"Greylisted", 88, 4},
      {"AntivirusCaught", 92, 4},     {"ContentFilterCaught", 96, 4}, {"ExternalFilterCaught", 100, 4},
      {"BlackWhiteCaught", 104, 4},   {"DNSBLCaught", 108, 4},     {"TarpitCaught", 112, 4},
      {"SpamMarked", 116, 4},
  }};

  std::uint32_t WorkingSetSize() const { return GetUInt32(0); }
  // Days since 30 December 1899; 0 when the service is not running.
  double StartTime() const { return GetDate(8); }
  std::uint64_t ServerDataOut() const { return GetUInt64(16); }
  std::uint64_t ServerDataIn() const { return GetUInt64(24); }
  std::uint64_t ClientDataOut() const { return GetUInt64(32); }
  std::uint64_t ClientDataIn() const { return GetUInt64(40); }
  std::uint32_t ServerConnections() const { return GetUInt32(48); }
  std::uint32_t ServerConnectionsPeak() const { return GetUInt32(52); }
  std::uint32_t ClientConnections() const { return GetUInt32(56); }
  std::uint32_t ClientConnectionsPeak() const { return GetUInt32(60); }
  std::uint32_t WorkingSetPeak() const { return GetUInt32(64); }
  std::uint32_t PageFileUsage() const { return GetUInt32(68); }
  std::uint32_t ConnectionsTotal() const { return GetUInt32(72); }
  std::uint32_t MessagesSent() const { return GetUInt32(76); }
  std::uint32_t MessagesReceived() const { return GetUInt32(80); }
  std::uint32_t FailedDeliveries() const { return GetUInt32(84); }
  std::uint32_t Greylisted() const { return GetUInt32(88); }
  std::uint32_t AntivirusCaught() const { return GetUInt32(92); }
  std::uint32_t ContentFilterCaught() const { return GetUInt32(96); }
  std::uint32_t ExternalFilterCaught() const { return GetUInt32(100); }
  std::uint32_t BlackWhiteCaught() const { return GetUInt32(104); }
  std::uint32_t DNSBLCaught() const { return GetUInt32(108); }
  std::uint32_t TarpitCaught() const { return GetUInt32(112); }
  std::uint32_t SpamMarked() const { return GetUInt32(116); }

  // All 120 bytes zero again.
  void Clear() { Bytes().fill(0); }

 private:
  std::uint64_t GetUInt64(std::size_t offset) const { return static_cast<std::uint64_t>(GetInt64(offset)); }
};

static_assert(FieldsTileRecord(TServiceStatistics::kFields, TServiceStatistics::kSize),
              "statistics fields must tile the record exactly");
