#include "pages/contentfilter/ActionValueForms.h"

// The message dialog of these two actions is the anti-spam page's message
// dialog; until it is connected here the actions keep what they hold.
bool EditContentMessageAction(TContentFilterActions&, bool) { return false; }
