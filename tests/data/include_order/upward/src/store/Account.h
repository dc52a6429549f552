// A store unit that reaches up into the message floor.
#include "message/Record.h"
