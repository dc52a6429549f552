#include "pages/contentfilter/ContentFilterItemForm.h"

// Placeholder until the dialog is built: nothing is edited.
bool EditContentFilter(TContentFilterItem&, bool) { return false; }
