/*
 * Defines the single process-wide debug record, with an empty text and zeroed bytes.
 */
#include "foundation/DebugUnit.h"

TDebugStruct DebugRecord;
