#pragma once
// Main menu, popup menus, menu items, actions and action lists.
//
// Menu items are components (found by name, translated by class name
// "TMenuItem") arranged in a tree under the menu's root item. Items can be
// added and removed at run time; deleting an item deletes its sub-items.
// A radio item (RadioItem true) unchecks the other radio items of its parent
// with the same GroupIndex when it is checked. An AutoCheck item flips its
// check mark when clicked, before OnClick.
//
// Shortcuts of the main menu's items and of the form's actions run from the
// form's keyboard handling (TForm::IsShortCut) while the menu is closed.
#include <memory>
#include <string>
#include <vector>

#include "ui/Backend.h"
#include "ui/Component.h"
#include "ui/Types.h"

namespace ui {

class TForm;
class TImageList;
class TMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  UI_CLASS(TMenuItem)

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string c);
  bool IsLine() const { return caption_ == "-"; }
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string h) { hint_ = std::move(h); }
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool RadioItem = false;
  int GroupIndex = 0;
  bool AutoCheck = false;
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  int HelpContext = 0;
  TNotifyEvent OnClick;

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  int IndexOf(const TMenuItem* item) const;
  TMenuItem* Parent() const { return parent_; }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out of this menu without freeing it.
  void Remove(TMenuItem* item);
  // Frees the sub-item at `index` (and its sub-items).
  void Delete(int index);
  void Clear();
  // The menu this item belongs to, through its parents; nullptr when none.
  TMenu* Menu() const;

  // Runs the item: AutoCheck, then OnClick. Does nothing while disabled.
  void Click();

 private:
  friend class TMenu;
  void NotifyChanged();
  void NotifyStructure();
  std::string caption_;
  std::string hint_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  TShortCut shortCut_ = scNone;
  int imageIndex_ = -1;
  TMenuItem* parent_ = nullptr;
  TMenu* menu_ = nullptr;  // set on the root item only
  std::vector<TMenuItem*> items_;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem* Items() const { return root_; }
  TImageList* Images = nullptr;
  IMenuBackend* Backend() const { return backend_.get(); }
  void DestroyHandle() { backend_.reset(); }
  // Every item with a shortcut, depth first.
  void CollectShortCuts(std::vector<TShortCut>& out) const;
  // Clicks the first enabled, visible item with the shortcut; true when one ran.
  bool RunShortCut(TShortCut sc);

 protected:
  friend class TMenuItem;
  virtual void ItemChanged(TMenuItem* item, bool structure, bool shortcut);
  std::unique_ptr<IMenuBackend> backend_;

 private:
  TMenuItem* root_;
};

class TMainMenu : public TMenu {
 public:
  using TMenu::TMenu;
  UI_CLASS(TMainMenu)
  // The form that shows this menu (TForm::SetMenu); nullptr when none.
  TForm* Form() const { return form_; }
  void HandleNeeded();

 protected:
  void ItemChanged(TMenuItem* item, bool structure, bool shortcut) override;

 private:
  friend class TForm;
  TForm* form_ = nullptr;
};

class TPopupMenu : public TMenu {
 public:
  using TMenu::TMenu;
  UI_CLASS(TPopupMenu)
  // Fires OnPopup, then shows the menu at the screen point; at the mouse
  // pointer when both are negative.
  void Popup(int x, int y);
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
};

// Shows the sub-items of `item` (and theirs, as sub-menus) as a pop-up menu
// at the screen point (at the mouse pointer when both are negative), each as
// it is now: caption, enabled, shown, checked, shortcut, image. Nothing runs
// while the menu is open: the item chosen is returned once it has closed
// (nullptr when none was), for the caller to run (TMenuItem::Click) when it
// is ready.
TMenuItem* PopupSubItems(TMenuItem& item, int x, int y);

class TActionList;

class TAction : public TComponent {
 public:
  using TComponent::TComponent;
  ~TAction() override;
  UI_CLASS(TAction)
  std::string Caption;
  std::string Hint;
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s);
  bool Enabled = true;
  bool Checked = false;
  bool Visible = true;
  int ImageIndex = -1;
  TNotifyEvent OnExecute;
  TActionList* ActionList() const { return list_; }
  void SetActionList(TActionList* list);
  // Runs OnExecute when enabled; true when it ran.
  bool Execute();

 private:
  friend class TActionList;
  TShortCut shortCut_ = scNone;
  TActionList* list_ = nullptr;
};

class TActionList : public TComponent {
 public:
  using TComponent::TComponent;
  ~TActionList() override;
  UI_CLASS(TActionList)
  TImageList* Images = nullptr;
  int Count() const { return static_cast<int>(actions_.size()); }
  TAction* Actions(int i) const { return actions_.at(static_cast<size_t>(i)); }
  // Creates an action owned by this list's owner and placed in this list.
  TAction* AddAction(const std::string& name, TShortCut sc, TNotifyEvent onExecute);
  bool RunShortCut(TShortCut sc);

 private:
  friend class TAction;
  std::vector<TAction*> actions_;
};

}  // namespace ui
