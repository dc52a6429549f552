#pragma once
// The standard anti-virus test file (68 bytes), which every scanner reports
// as infected without it being harmful. It is put together at run time from
// reversed pieces, so that no file of the sources or the build holds it
// whole and a scanner on the developer's machine leaves them alone.
#include <string>

std::string EicarTestFile();
