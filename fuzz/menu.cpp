// "menu.xml": any file builds the navigation tree without fault, and the
// tree's state text, node lookup and node commands work on what it built.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/NavigationTree.h"
#include "ui/UI.h"

CORVANE_FUZZ_TARGET(menu) {
  static ui::TApplication app;
  const std::string file = fuzz::WriteScratchFile("menu/menu.xml", fuzz::AsText(data, size));
  ui::TTreeView tree{nullptr};
  // Image files are the window's business; a number is an index, as there.
  (void)LoadNavigationMenu(file, tree, [](const std::string& spec, bool) {
    return spec.empty() || spec.size() > 9 ? 0 : std::atoi(spec.c_str());
  });
  const std::string state = CollectTreeState(tree);
  ApplyTreeState(tree, state);
  tree.ForEachNode([&tree](ui::TTreeNode* node) {
    const TNavigationNode* record = NavigationRecord(node);
    if (!record) return;
    CORVANE_FUZZ_CHECK(FindNodeById(tree, record->ID) != nullptr);
    const TNodeFunction function = ParseNodeFunction(record->ID);
    (void)NodeFunctionNumber(function, 0);
    (void)NodeFunctionNumber(function, 1);
  });
  return 0;
}
