/*
 * Keeps encoded images in a vector, and each Add, Replace or Clear bumps generation_ so holders of
 * decoded copies can notice. An out-of-range Replace is ignored, and Image gives a shared empty
 * string for it.
 */
#include "ui/ImageList.h"

#include <fstream>
#include <sstream>

namespace ui {

int TImageList::Add(std::string encoded) {
  images_.push_back(std::move(encoded));
  ++generation_;
  return Count() - 1;
}

int TImageList::AddFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::ostringstream ss;
  ss << in.rdbuf();
  // A read error other than end of file gives -1 and adds nothing.
  if (!in.good() && !in.eof()) return -1;
  return Add(ss.str());
}

const std::string& TImageList::Image(int index) const {
  static const std::string kEmpty;
  if (index < 0 || index >= Count()) return kEmpty;
  return images_[static_cast<size_t>(index)];
}

void TImageList::Replace(int index, std::string encoded) {
  if (index < 0 || index >= Count()) return;
  images_[static_cast<size_t>(index)] = std::move(encoded);
  ++generation_;
}

void TImageList::Clear() {
  images_.clear();
  ++generation_;
}

}  // namespace ui
