/*
 * Each owner keeps the components it owns as unique_ptrs in creation order. A constructor adds the
 * new component to its owner, and a destructor removes it again. An owner that is destroyed
 * deletes its components from last to first, after clearing their owner so they do not call back
 * into it.
 */
#include "ui/Component.h"

#include <algorithm>
#include <cctype>

namespace ui {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->Adopt(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Reverse creation order: later components may refer to earlier ones.
  while (!components_.empty()) {
    std::unique_ptr<TComponent> child = std::move(components_.back());
    components_.pop_back();
    // With owner_ cleared, the child's destructor does not call Release on this owner while its
    // list is being emptied.
    child->owner_ = nullptr;
    child.reset();
  }
  if (owner_) owner_->Release(this);
}

void TComponent::Adopt(TComponent* child) { components_.emplace_back(child); }

void TComponent::Release(TComponent* child) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [child](const std::unique_ptr<TComponent>& p) { return p.get() == child; });
  if (it != components_.end()) {
    // release() gives up ownership without deleting, since the child is already in its own
    // destructor; deleting here would destroy it twice.
    it->release();  // the child is being deleted by its own destructor
    components_.erase(it);
  }
  // Notification is skipped while this owner is being destroyed.
  if (!destroying_) Notification(child);
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  for (int i = 0; i < owner_->ComponentCount(); ++i) {
    if (owner_->Components(i) == this) return i;
  }
  return -1;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // An empty name never matches, not even components whose name is empty.
  if (name.empty()) return nullptr;
  std::string n(name);
  for (const auto& c : components_) {
    if (SameText(c->Name(), n)) return c.get();
  }
  return nullptr;
}

void TComponent::LoadedTree() {
  // loaded_ makes Loaded() run at most once, even when LoadedTree is called again on an owner.
  if (!loaded_) {
    loaded_ = true;
    Loaded();
  }
  // Components may create further components while loading; index loop.
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->LoadedTree();
}

void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

}  // namespace ui
