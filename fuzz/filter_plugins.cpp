// The plug-in list "staticfilters.dat": any bytes as the file, read as the
// console's page reads it (no libraries). Every entry names a library, no
// library is loaded, texts stay within their 255 bytes and the switch is 0
// or 1; the process-wide list is left alone.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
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
  return 0;
}
