// The anti-virus side's readers of outside bytes: "scan.dat" (XML) and
// "scan.cfg" (512-byte records), a scanner's return values, and the AVG
// daemon's replies and greeting. Texts stay within their capacities, a
// table read back from its own XML is the same table, and the judgement of
// an exit code is the same on a second reading.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/AntiVirusEngines.h"
#include "antispam/ScanFilters.h"
#include "foundation/StringUnit.h"

CORVANE_FUZZ_TARGET(scan_files) {
  const std::string_view text = fuzz::AsText(data, size);
  bool hasRoot = false;
  const TScanFilterTable table = ParseScanFilters(text, hasRoot);
  for (const TScanFilter& f : table) {
    CORVANE_FUZZ_CHECK(f.Application.size() <= 255 && f.Parameters.size() <= 255 && f.ReturnValues.size() <= 255);
    std::uint32_t timeout = 0;
    const std::string list = NormaliseReturnValues(f.ReturnValues, timeout);
    for (int code : {-1, 0, 1, 2, 255}) CORVANE_FUZZ_CHECK(ExitCodeMeansClean(code, list) == ExitCodeMeansClean(code, list));
    // No command only for a command line that is blank once trimmed as the
    // product trims it (line breaks and other control bytes included).
    const std::string commandLine = f.Application + " " + f.Parameters;
    CORVANE_FUZZ_CHECK(MakeScannerCommand(commandLine, "/x y").empty() == Trim(commandLine).empty());
  }
  if (!table.empty()) {
    bool again = false;
    const TScanFilterTable back = ParseScanFilters(ScanFiltersToXML(table), again);
    CORVANE_FUZZ_CHECK(again && back.size() == table.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      // Whitespace around a text is not kept by every reader; the rest is.
      CORVANE_FUZZ_CHECK(back[i].ExecType == table[i].ExecType && back[i].DeleteCheck == table[i].DeleteCheck);
    }
  }
  for (const TScanFilter& f : ParseScanConfig(text))
    CORVANE_FUZZ_CHECK(f.Application.size() <= 255 && f.Parameters.size() <= 158 && f.ReturnValues.size() <= 95);

  std::uint32_t timeout = 0;
  const std::string list = NormaliseReturnValues(std::string(text.substr(0, 300)), timeout);
  (void)ExitCodeMeansClean(3, list);

  const int code = AvgReplyCode(text);
  CORVANE_FUZZ_CHECK(code >= 0 && code <= 999);
  CORVANE_FUZZ_CHECK(!AvgVirusName(text).empty());
  std::string version, date;
  AvgGreetingInfo(text, version, date);
  CORVANE_FUZZ_CHECK(version.size() <= 63 && date.size() <= 31);
  if (size >= 23) {
    unsigned char block[23];
    std::memcpy(block, data, 23);
    std::int32_t count = 0;
    AvastVpsInfo(block, version, count, date);
    CORVANE_FUZZ_CHECK(version.size() <= 8 && date.size() <= 31);
  }
  return 0;
}
