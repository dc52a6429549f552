#pragma once
// The PHP engine of the wizards, embedded (libphp, the embed SAPI): started
// once per program run, on the first request, on a thread of its own that
// runs every request; never stopped before the program ends.
//
// ConfigurePhpScriptEngine names the folder whose "php.ini" the engine reads
// ("" = none: the engine's built-in settings); it counts only before the
// first run. Neither a php.ini in the working folder nor the system's PHP
// configuration folder (and the extensions it loads) is read, unless the
// environment names a scan folder (PHP_INI_SCAN_DIR).
#include <string>

#include "console/ScriptEngine.h"

IScriptEngine& PhpScriptEngine();
void ConfigurePhpScriptEngine(const std::string& iniFolder);
