#pragma once
// An account picker that answers every request with one chosen text and
// keeps each request as "domain|current value|multi or single|kinds".
#include <string>
#include <vector>

#include "console/ShellServices.h"

namespace testsupport {

class TRecordingPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multiSelect, int kinds) override {
    Calls.push_back(domain + "|" + value + "|" + (multiSelect ? "multi" : "single") + "|" + std::to_string(kinds));
    value = Choice;
    return true;
  }
  std::string Choice;
  std::vector<std::string> Calls;
};

}  // namespace testsupport
