#pragma once
// TComponent: the root of everything a form holds. A component has a Name,
// a Tag and an owner; the owner frees the components it owns (in reverse
// creation order) and lists them in creation order. Names are found without
// regard to ASCII case. ClassName() gives the class name that language and
// interface files key on ("TButton", "TConfigForm").
//
// Ownership: a component created with an owner belongs to that owner. Create
// components with Make<T>() (or `new T(owner)`), never on the stack with an
// owner. Deleting a component removes it from its owner. Components without
// an owner belong to whoever made them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Types.h"

namespace ui {

class TWinControl;

// Declares the class name of a component class; put it in every form class.
#define UI_CLASS(Name) \
  const char* ClassName() const override { return #Name; }

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  virtual const char* ClassName() const { return "TComponent"; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int Tag = 0;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)).get(); }
  // The index of this component among its owner's components, -1 without owner.
  int ComponentIndex() const;

  // A component this one owns, by name (ASCII case ignored); nullptr if none.
  TComponent* FindComponent(std::string_view name) const;
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindComponent(name));
  }

  // Creates a component owned by this one, names it (an empty name keeps the
  // one its constructor gave) and, for a control, places it on `parent`; then
  // runs AfterConstruction(). Defined in Control.h.
  template <class T>
  T* Make(std::string name, TWinControl* parent = nullptr);

  // Called once after the owning form (or the application) finished creating
  // its components, in creation order; then the form's OnCreate runs.
  virtual void Loaded() {}
  bool IsLoaded() const { return loaded_; }
  void LoadedTree();  // Loaded() on this and every owned component, once

  // Runs BeforeDestruction() (a form's OnDestroy) and deletes the component.
  void Free();
  // Run by Make() once the component is named and placed (a form loads its
  // components and runs OnCreate here).
  virtual void AfterConstruction() {}

 protected:
  virtual void BeforeDestruction() {}
  // Owners that remember components by pointer forget them here.
  virtual void Notification(TComponent* removed) { (void)removed; }

 private:
  void Adopt(TComponent* child);
  void Release(TComponent* child);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
  bool destroying_ = false;
  bool loaded_ = false;
};

}  // namespace ui
