#include "foundation/ListToken.h"

#include "foundation/StringUnit.h"

std::string GetListToken(const std::string& list, int n) { return GetToken(list, n, ';'); }
