// The plug-in list "staticfilters.dat": any bytes as the file, read as the
// console's page reads it (no libraries). Every entry names a library, no
// library is loaded, texts stay within their 255 bytes and the switch is 0
// or 1; the process-wide list is left alone.
//
// The same bytes as a refusing plug-in's reply buffer, with the length the
// plug-in may claim: the whole, the buffer's 1,024, the first four bytes as
// a number, 0. The reading never passes the buffer, gives at most 255 bytes,
// nothing for a length of 0 or less, and the same text every time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/FilterPluginCalls.h"
#include "contentfilter/FilterPlugins.h"

CORVANE_FUZZ_TARGET(filter_plugins) {
  const std::string text(fuzz::AsText(data, size));
  const std::string path = fuzz::WriteScratchFile("staticfilters.dat", text);
  FiltersUnit::TFilterPluginList list;
  LoadFilterPlugins(&list, path, true);
  const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  CORVANE_FUZZ_CHECK(list.Count() <= lines);
  for (int i = 0; i < list.Count(); ++i) {
    const FiltersUnit::TFilterObject& entry = *list[i];
    CORVANE_FUZZ_CHECK(!entry.Path.empty());
    CORVANE_FUZZ_CHECK(!entry.Library && !entry.FilterProc && !entry.FilterProc2);
    for (const std::string* field : {&entry.Title, &entry.Message, &entry.SMTPMessage, &entry.Path})
      CORVANE_FUZZ_CHECK(field->size() <= FiltersUnit::kFilterTextMax);
    CORVANE_FUZZ_CHECK(entry.Enabled <= 1);
  }
  CORVANE_FUZZ_CHECK(!FilterPluginsLoaded());

  std::int32_t claimed = 0;
  if (size >= sizeof claimed) std::memcpy(&claimed, data, sizeof claimed);
  for (const std::int32_t length : {static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                                    std::int32_t{CORVANE_FILTER_REPLY_SIZE}, claimed, std::int32_t{0}}) {
    const std::string reply = FilterReplyText(text, length);
    CORVANE_FUZZ_CHECK(reply.size() <= 255);
    if (length <= 0) CORVANE_FUZZ_CHECK(reply.empty());
    CORVANE_FUZZ_CHECK(FilterReplyText(text, length) == reply);
  }
  return 0;
}
