#pragma once
// The content-filter dialog: edits one content filter through its
// hyperlinked description. Callers (the content-filter page, the account
// pages) hand it a copy of a filter, or an emptied one
// (ClearContentFilterItem), and read it back after OK.
#include "contentfilter/ContentFilterUnit.h"

// Shows the dialog modally on `filter`; with conditionsOnly only the
// conditions can be edited. True on OK, and `filter` then holds the result.
bool EditContentFilter(TContentFilterItem& filter, bool conditionsOnly = false);
