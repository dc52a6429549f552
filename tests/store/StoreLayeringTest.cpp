// The units of the store stand in layers: an include never runs from a lower
// unit back up to one that includes it. A unit is a header with its source
// (and its private "...Internal.h"); a cycle between units fails the test
// and names the units on the first one found. The store's subfolders are
// one library: a unit is named by its file alone, wherever it sits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Graph = std::map<std::string, std::set<std::string>>;

std::string UnitOf(std::string stem) {
  const std::string internal = "Internal";
  if (stem.size() > internal.size() && stem.ends_with(internal)) stem.resize(stem.size() - internal.size());
  return stem;
}

Graph StoreIncludes(const fs::path& folder) {
  Graph graph;
  const std::regex include(R"re(#include\s+"store/(?:[A-Za-z0-9_]+/)*([A-Za-z0-9_]+)\.(h|inc)")re");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp" && extension != ".inc") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const std::string from = UnitOf(entry.path().stem().string());
    graph[from];
    for (std::sregex_iterator it(content.begin(), content.end(), include), end; it != end; ++it) {
      const std::string to = UnitOf((*it)[1].str());
      if (to != from) graph[from].insert(to);
    }
  }
  return graph;
}

// Depth-first search; the first cycle found, as the units along it.
bool FindCycle(const Graph& graph, const std::string& unit, std::map<std::string, int>& state,
               std::vector<std::string>& path) {
  state[unit] = 1;
  path.push_back(unit);
  auto found = graph.find(unit);
  if (found != graph.end()) {
    for (const std::string& next : found->second) {
      if (state[next] == 1) {
        path.push_back(next);
        return true;
      }
      if (state[next] == 0 && FindCycle(graph, next, state, path)) return true;
    }
  }
  state[unit] = 2;
  path.pop_back();
  return false;
}

std::string Describe(const std::vector<std::string>& path) {
  std::string text;
  const std::string& last = path.back();
  bool on = false;
  for (const std::string& unit : path) {
    if (unit == last) on = true;
    if (on) text += (text.empty() ? "" : " -> ") + unit;
  }
  return text;
}

TEST(StoreLayering, NoIncludeRunsBackUpToAUnitThatIncludesIt) {
  const Graph graph = StoreIncludes(fs::path(CORVANE_SOURCE_DIR) / "src" / "store");
  ASSERT_GT(graph.size(), 10u) << "the store's sources were not found";
  std::map<std::string, int> state;
  for (const auto& [unit, includes] : graph) {
    std::vector<std::string> path;
    if (state[unit] == 0 && FindCycle(graph, unit, state, path)) {
      ADD_FAILURE() << "include cycle: " << Describe(path);
      return;  // the search stopped half-way: what it would find next is not a cycle
    }
  }
}

}  // namespace
