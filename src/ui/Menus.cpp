/*
 * Implements the menu item tree, the menus that pass item changes on to a backend widget, shortcut
 * lookup, actions with their action lists, and a pop-up built from copies of sub-items. Items hold
 * raw pointers to their children and their parent, and only the root item knows its menu, so every
 * change walks up the parents to find the TMenu. The item then reports whether its look, the
 * tree's structure or a shortcut changed. The main menu also tells its form when shortcuts change.
 * An action sits in at most one action list, and the list clears the actions' back pointers when
 * it is destroyed.
 */
#include "ui/Menus.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Form.h"

namespace ui {

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Each child's parent_ is cleared before it is deleted, so its destructor does not call Remove on
// this item while items_ is being emptied. This item then takes itself out of its own parent,
// which notifies that menu.
TMenuItem::~TMenuItem() {
  while (!items_.empty()) {
    TMenuItem* c = items_.back();
    items_.pop_back();
    c->parent_ = nullptr;
    delete c;
  }
  if (parent_) parent_->Remove(this);
}

void TMenuItem::NotifyChanged() {
  if (TMenu* m = Menu()) m->ItemChanged(this, false, false);
}

void TMenuItem::NotifyStructure() {
  if (TMenu* m = Menu()) m->ItemChanged(this, true, false);
}

void TMenuItem::SetCaption(std::string c) {
  if (c == caption_) return;
  caption_ = std::move(c);
  NotifyChanged();
}

void TMenuItem::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  NotifyChanged();
  // Siblings get checked_ written directly rather than through SetChecked, so no sibling starts a
  // group scan of its own. The scan only runs for an item that already has a parent.
  if (c && RadioItem && parent_) {
    for (TMenuItem* s : parent_->items_) {
      if (s != this && s->RadioItem && s->GroupIndex == GroupIndex && s->checked_) {
        s->checked_ = false;
        s->NotifyChanged();
      }
    }
  }
}

void TMenuItem::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  NotifyChanged();
}

void TMenuItem::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  NotifyChanged();
}

void TMenuItem::SetShortCut(TShortCut s) {
  if (s == shortCut_) return;
  shortCut_ = s;
  // Shortcut flag true, so TMainMenu can tell its form to gather shortcuts again.
  if (TMenu* m = Menu()) m->ItemChanged(this, false, true);
}

void TMenuItem::SetImageIndex(int i) {
  if (i == imageIndex_) return;
  imageIndex_ = i;
  NotifyChanged();
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  // Null and self are ignored. An item that already has a parent is removed from it first. The
  // index is clamped: Insert(10, x) with 3 children puts x at 3.
  if (!item || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  // The shortcut flag is set because the moved sub-tree may carry shortcuts.
  if (TMenu* m = Menu()) m->ItemChanged(this, true, true);
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  if (TMenu* m = Menu()) m->ItemChanged(this, true, true);
}

void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The destructor's call to parent_->Remove erases the pointer, so Clear's loop shrinks items_ by
  // one each time.
  delete items_[static_cast<size_t>(index)];  // removes itself from this item
}

void TMenuItem::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// A sub-tree that is not attached to a menu's root gives nullptr, so its changes reach no backend.
TMenu* TMenuItem::Menu() const {
  const TMenuItem* i = this;
  while (i->parent_) i = i->parent_;
  return i->menu_;
}

void TMenuItem::Click() {
  if (!enabled_) return;
  // The check mark flips before the handler runs, so the handler sees the new state.
  if (AutoCheck) SetChecked(!checked_);
  // The handler may delete this item (a menu rebuilt from its own command):
  // it runs from a copy.
  if (TNotifyEvent handler = OnClick) handler(this);
}

// ---------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), root_(new TMenuItem(this)) { root_->menu_ = this; }

TMenu::~TMenu() {
  backend_.reset();
  // Items changed after this point find no menu, so they do not call into a destroyed one.
  root_->menu_ = nullptr;
}

void TMenu::ItemChanged(TMenuItem* item, bool structure, bool) {
  // Without a backend, changes are dropped. The shortcut flag is unused at this level.
  if (!backend_) return;
  if (structure) backend_->Rebuild();
  else backend_->ItemChanged(item);
}

namespace {

void Collect(const TMenuItem* item, std::vector<TShortCut>& out) {
  for (int i = 0; i < item->Count(); ++i) {
    const TMenuItem* c = item->Items(i);
    // Disabled and hidden items are collected too, unlike in FindShortCut.
    if (c->ShortCut() != scNone) out.push_back(c->ShortCut());
    Collect(c, out);
  }
}

TMenuItem* FindShortCut(TMenuItem* item, TShortCut sc) {
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* c = item->Items(i);
    // A disabled or hidden item is skipped together with its whole sub-tree. The search is depth
    // first, so the first match in menu order wins.
    if (!c->Enabled() || !c->Visible()) continue;
    if (c->ShortCut() == sc) return c;
    if (TMenuItem* f = FindShortCut(c, sc)) return f;
  }
  return nullptr;
}

}  // namespace

void TMenu::CollectShortCuts(std::vector<TShortCut>& out) const { Collect(root_, out); }

bool TMenu::RunShortCut(TShortCut sc) {
  if (sc == scNone) return false;
  TMenuItem* item = FindShortCut(root_, sc);
  if (!item) return false;
  item->Click();
  return true;
}

void TMainMenu::HandleNeeded() {
  if (backend_) return;
  // The backend is made at most once, and only when a widget factory is available.
  if (IWidgetFactory* f = CurrentWidgetFactory()) backend_ = f->CreateMainMenu(*this);
}

void TMainMenu::ItemChanged(TMenuItem* item, bool structure, bool shortcut) {
  TMenu::ItemChanged(item, structure, shortcut);
  if (shortcut && form_) form_->ShortCutsChanged();
}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  // The dialogs service can play the menu instead; the backend is created on first real show.
  if (HasApplication() && Application().Dialogs().PopupMenu(*this, x, y)) return;
  if (!backend_) {
    if (IWidgetFactory* f = CurrentWidgetFactory()) backend_ = f->CreatePopupMenu(*this);
  }
  if (backend_) backend_->Popup(x, y);
}

// ---------------------------------------------------------------------------

TAction::~TAction() { SetActionList(nullptr); }

void TAction::SetShortCut(TShortCut s) {
  if (s == shortCut_) return;
  shortCut_ = s;
  if (auto* f = dynamic_cast<TForm*>(Owner())) f->ShortCutsChanged();
}

void TAction::SetActionList(TActionList* list) {
  if (list == list_) return;
  if (list_) {
    auto& v = list_->actions_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  list_ = list;
  if (list_) list_->actions_.push_back(this);
  // The form is told only when a shortcut is present, since otherwise its shortcut set is
  // unchanged.
  if (shortCut_ != scNone) {
    if (auto* f = dynamic_cast<TForm*>(Owner())) f->ShortCutsChanged();
  }
}

bool TAction::Execute() {
  if (!Enabled) return false;
  if (OnExecute) OnExecute(this);
  return true;
}

TActionList::~TActionList() {
  // Clearing list_ keeps actions destroyed later from touching this freed list.
  for (TAction* a : actions_) a->list_ = nullptr;
}

TAction* TActionList::AddAction(const std::string& name, TShortCut sc, TNotifyEvent onExecute) {
  // The action is owned by the list's owner, or by the list itself when the list has none.
  // SetShortCut comes last, so the form is told once the action is already in the list.
  TComponent* owner = Owner() ? Owner() : this;
  auto* a = owner->Make<TAction>(name);
  a->OnExecute = std::move(onExecute);
  a->SetActionList(this);
  a->SetShortCut(sc);
  return a;
}

bool TActionList::RunShortCut(TShortCut sc) {
  if (sc == scNone) return false;
  for (TAction* a : actions_) {
    // Disabled actions with the same shortcut are passed over, so a later enabled one can run.
    if (a->ShortCut() == sc && a->Enabled) return a->Execute();
  }
  return false;
}

// ---------------------------------------------------------------------------

namespace {

// Copies what the menu shows of each sub-item of `from` into `to`; a chosen
// copy reports its original through `chosen`.
void MirrorSubItems(const TMenuItem& from, TMenuItem& to, TMenuItem*& chosen) {
  for (int i = 0; i < from.Count(); ++i) {
    TMenuItem* source = from.Items(i);
    // Setters on a copy that is not attached notify nothing. SetChecked runs before the copy has a
    // parent, so the radio scan is skipped and each check mark is copied as it is.
    auto* copy = new TMenuItem(nullptr);
    copy->SetCaption(source->Caption());
    copy->SetHint(source->Hint());
    copy->SetEnabled(source->Enabled());
    copy->SetVisible(source->Visible());
    copy->SetShortCut(source->ShortCut());
    copy->SetImageIndex(source->ImageIndex());
    copy->RadioItem = source->RadioItem;
    copy->GroupIndex = source->GroupIndex;
    copy->SetChecked(source->Checked());
    copy->Tag = source->Tag;
    copy->HelpContext = source->HelpContext;
    // Only leaf copies get a handler, and it records the original item.
    if (source->Count() == 0) copy->OnClick = [source, &chosen](TComponent*) { chosen = source; };
    to.Add(copy);
    MirrorSubItems(*source, *copy, chosen);
  }
}

}  // namespace

TMenuItem* PopupSubItems(TMenuItem& item, int x, int y) {
  TMenuItem* chosen = nullptr;
  // A menu of copies made for this one showing: the items it stands for
  // may change (a click enables another) without touching the menu on show.
  TPopupMenu popup(nullptr);
  if (TMenu* menu = item.Menu()) popup.Images = menu->Images;
  // The chosen item is set by a copy's handler during Popup and read after the menu closes.
  MirrorSubItems(item, *popup.Items(), chosen);
  popup.Popup(x, y);
  return chosen;
}

}  // namespace ui
