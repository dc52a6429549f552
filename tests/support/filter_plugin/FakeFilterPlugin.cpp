// A stand-in filter plug-in: exports both entry points; each refuses
// nothing (0). Built a second time without either entry point, as a library
// that is not a filter plug-in.
#include <cstdint>

#ifndef CORVANE_NO_FILTER_ENTRIES
extern "C" __attribute__((visibility("default"))) std::int32_t SolvendFilterProc(void*) { return 0; }

extern "C" __attribute__((visibility("default"))) std::int32_t SolvendFilterProc2(void*, void*, std::int32_t*) {
  return 0;
}
#else
extern "C" __attribute__((visibility("default"))) std::int32_t SomethingElse() { return 0; }
#endif
