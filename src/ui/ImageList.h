#pragma once
// TImageList: a list of images of one size, kept as the encoded bytes of an
// image file (PNG, BMP, ICO, XPM, ...). The model never decodes them; the
// renderer does, once per image. An image that does not decode draws nothing.
#include <string>
#include <vector>

#include "ui/Component.h"

namespace ui {

class TImageList : public TComponent {
 public:
  using TComponent::TComponent;
  UI_CLASS(TImageList)
  int Width = 16;
  int Height = 16;

  int Count() const { return static_cast<int>(images_.size()); }
  // Appends an encoded image; gives its index.
  int Add(std::string encoded);
  // Appends the image file's bytes; -1 (and nothing added) when it cannot be read.
  int AddFromFile(const std::string& path);
  // The encoded bytes of an image; empty for an index out of range.
  const std::string& Image(int index) const;
  void Replace(int index, std::string encoded);
  void Clear();
  // Changes with every change of the list, so renderers can drop cached images.
  unsigned Generation() const { return generation_; }

 private:
  std::vector<std::string> images_;
  unsigned generation_ = 0;
};

}  // namespace ui
