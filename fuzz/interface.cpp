// Interface files: any file hides, shows and moves the components it names
// without fault, and names nothing outside the window it is given.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/InterfaceFiles.h"
#include "ui/UI.h"

CORVANE_FUZZ_TARGET(interface) {
  static ui::TApplication app;
  static ui::TForm* form = [] {
    auto* created = app.CreateForm<ui::TForm>();
    created->SetName("MainForm");
    created->Make<ui::TButton>("ApplyButton", created);
    auto* pages = created->Make<ui::TPageControl>("Pages", created);
    created->Make<ui::TTabSheet>("Sheet", pages);
    created->Make<ui::TMenuItem>("CopyItem");
    return created;
  }();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string file = fuzz::WriteScratchFile("interface/trial.xml", fuzz::AsText(data, size));
  TInterfaceTargets targets;
  targets.FindComponent = [](const std::string& path) { return ui::FindComponentByPath(path, form); };
  targets.SetNodeVisible = [](const std::string& id, bool) { CORVANE_FUZZ_CHECK(!id.empty()); };
  (void)ApplyInterfaceFileAt(file, (selector & 1) != 0, (selector & 2) != 0, targets);
  return 0;
}
