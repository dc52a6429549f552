#pragma once
// The scripting engine the wizards run their steps in, seen without any of
// its own headers: a request in, the page and the variables out.
//
// Run executes one program as one fresh request: every variable of
// `Variables` is set in the global scope first (in order; a later one of the
// same name wins; a name that IsSafeScriptVariableName refuses is skipped),
// the program runs from memory under the script name `ScriptPath` (a native
// path: its folder is where its relative includes are looked for) with
// `IncludeFolder` on the include path, and afterwards the variables named in
// `ReadBack` that hold a scalar are given back as texts. The working folder
// of the process is left alone. Errors the program makes are written into
// its output as HTML.
//
// The program is stopped after `TimeLimitSeconds` of processor time (what
// it wrote so far and the engine's error are its output), and output beyond
// kScriptOutputLimit bytes is dropped.
//
// Calls the program makes to its console function ("wizard_function") are
// collected in order in `Calls` (action, argument); the caller acts on them
// after the run, on its own thread.
//
// Run may be called from any thread; requests are run one at a time on the
// engine's own thread, and the caller waits for its result. A result with
// Ran false means that no engine was available (Error tells why): the page
// is empty and no variable is given back.
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TScriptRequest {
  std::string Code;
  std::string ScriptPath;
  std::string IncludeFolder;
  std::vector<std::pair<std::string, std::string>> Variables;
  std::vector<std::string> ReadBack;
  int TimeLimitSeconds = 30;
};

struct TScriptResult {
  bool Ran = false;
  std::string Error;
  std::string Output;
  std::map<std::string, std::string> Variables;
  std::vector<std::pair<std::string, std::string>> Calls;
};

class IScriptEngine {
 public:
  virtual ~IScriptEngine() = default;
  virtual TScriptResult Run(const TScriptRequest& request) = 0;
};

// A name that may become a program variable: an identifier (a letter, "_"
// or a byte of 0x80 and above, then also digits) that is none of the
// engine's own superglobals ("GLOBALS", "_SERVER", "_GET", "_POST",
// "_COOKIE", "_FILES", "_ENV", "_REQUEST", "_SESSION") nor "this", so that a
// form field never replaces the engine's own state.
bool IsSafeScriptVariableName(const std::string& name);

inline constexpr std::size_t kScriptOutputLimit = 8u << 20;
