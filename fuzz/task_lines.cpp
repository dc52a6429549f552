// "taskschedule.dat": every line of any file, and any message text, reads
// without fault; a line or message made from what was read reads back as
// the same from its first rewritten form on, and a message text never
// holds the "," that would end its field.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/TaskScheduleFile.h"

CORVANE_FUZZ_TARGET(task_lines) {
  const std::string text(fuzz::AsText(data, size));
  for (const std::string& line : DataFileLines(text)) {
    (void)TaskColumns(line);
    const TTaskItem again = ParseTaskLine(TaskLine(ParseTaskLine(line)));
    CORVANE_FUZZ_CHECK(ParseTaskLine(TaskLine(again)) == again);
  }
  const TTaskMessage message = ParseTaskMessage(text);
  const std::string written = TaskMessageText(message);
  CORVANE_FUZZ_CHECK(written.find(',') == std::string::npos);
  CORVANE_FUZZ_CHECK(ParseTaskMessage(written) == message);
  return 0;
}
