#pragma once
// An accounts frame stand-in whose fields are edits the test made: the main
// window reads and fills them through the frame's interface, as it does the
// real frame's edits.
#include <map>
#include <string>

#include "console/ShellServices.h"
#include "ui/UI.h"

namespace testsupport {

class TEditFieldsFrame : public IAccountsFrame {
 public:
  // The fields the test made, by what they hold.
  std::map<TFrameField, ui::TEdit*> fields;

  bool FieldText(TFrameField field, std::string& text) const override {
    auto it = fields.find(field);
    if (it == fields.end()) return false;
    text = it->second->Text();
    return true;
  }
  bool SetFieldText(TFrameField field, const std::string& text) override {
    auto it = fields.find(field);
    if (it == fields.end()) return false;
    it->second->SetText(text);
    return true;
  }
};

}  // namespace testsupport
