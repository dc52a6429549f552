#pragma once
// The PHP engine of the wizards, embedded (libphp, the embed SAPI): started
// once per program run, on the first request, on a thread of its own that
// runs every request; never stopped before the program ends.
//
// ConfigurePhpScriptEngine names the folder whose "php.ini" the engine reads
// ("" = the system's configuration); it counts only before the first run.
// A php.ini in the working folder is never read.
#include <string>

#include "console/ScriptEngine.h"

IScriptEngine& PhpScriptEngine();
void ConfigurePhpScriptEngine(const std::string& iniFolder);
