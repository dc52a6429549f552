#pragma once
// One line about the platform layer for the administrator (a feature this
// platform lacks, a refused request). Written to standard error until the
// server log takes these lines. Never pass secrets here.
#include <string>

void WriteSystemNotice(const std::string& text);
