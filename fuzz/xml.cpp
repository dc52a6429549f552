// The XML tree: any text loads without fault, every value decodes, and a
// tree the writer wrote reads back to the same tree.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/XMLUnit.h"

namespace {

// Reads every value of the tree decoded, as the console's readers do.
void DecodeAll(const TXMLObject& element) {
  std::vector<const TXMLObject*> pending{&element};
  while (!pending.empty()) {
    const TXMLObject* node = pending.back();
    pending.pop_back();
    (void)node->GetText(true);
    for (const TXMLAttribute& attribute : node->Attributes()) (void)node->GetAttribute(attribute.Name, true);
    for (const auto& child : node->Children()) pending.push_back(child.get());
  }
}

// The elements of a document as the writer writes them. Text beside the
// top-level elements belongs to no element and is not part of a document
// the program keeps.
std::string SaveElements(const TXMLObject& document) {
  std::string text;
  for (const auto& child : document.Children()) text += child->SaveToString(true, false);
  return text;
}

}  // namespace

CORVANE_FUZZ_TARGET(xml) {
  const std::string_view text = fuzz::AsText(data, size);
  TXMLObject first;
  first.LoadFromString(text);
  DecodeAll(first);
  (void)first.SaveToString(true, true);

  const std::string saved = SaveElements(first);
  TXMLObject second;
  second.LoadFromString(saved);
  CORVANE_FUZZ_CHECK(SaveElements(second) == saved);
  return 0;
}
