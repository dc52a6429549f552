// The main window's "Access mode..." buttons.
#include "console/forms/AccessModeForm.h"
#include "console/forms/ConfigForm.h"
#include "foundation/LogUnit.h"

using namespace ui;

// Sender's Tag picks one of three mode and list pairs: 0 GroupWare, 1 IM, 2 SIP. Any other tag
// does nothing. The pair is copied into locals and edited in the dialog. It is written back and
// applied only when EditAccessMode returns true.
void TConfigForm::CalendarModeButtonClick(TComponent* Sender) {
  if (!Sender) return;
  try {
    std::int32_t mode = 0;
    std::string list;
    switch (Sender->Tag) {
      case 0: mode = AccessModes.groupWareMode, list = AccessModes.groupWareList; break;
      case 1: mode = AccessModes.imMode, list = AccessModes.imList; break;
      case 2: mode = AccessModes.sipMode, list = AccessModes.sipList; break;
      default: return;
    }
    // The record keeps 127 bytes of each list.
    if (!EditAccessMode(mode, list, 127)) return;
    // This switch must match the first one so the edited values go back to the pair they were read
    // from. Its default can only be tag 2, because other tags already returned.
    switch (Sender->Tag) {
      // The GroupWare and IM modes are narrowed to a byte when stored back; the SIP mode is
      // assigned without a cast.
      case 0: AccessModes.groupWareMode = static_cast<std::uint8_t>(mode), AccessModes.groupWareList = list; break;
      case 1: AccessModes.imMode = static_cast<std::uint8_t>(mode), AccessModes.imList = list; break;
      default: AccessModes.sipMode = mode, AccessModes.sipList = list; break;
    }
    ApplySettings(true, false);
  } catch (...) {
    LogCaughtException("The access mode dialog");
  }
}
