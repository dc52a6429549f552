/*
 * Keeps a tree of nodes owned through unique_ptr, top-level ones in the tree's top_ and the rest
 * in their parent's children_, and mirrors every change into the tree backend when one exists.
 * Node setters report through TTreeView::NodeChanged, which forwards the node to the backend or
 * sets dirty_; EndUpdate resets the backend once when the outermost update ends with dirty_ set.
 * Selection is held as selected_, focused_ and multi_, and deletion clears those references for a
 * whole subtree before the nodes are destroyed.
 */
#include "ui/TreeView.h"

#include <algorithm>

namespace ui {

void TTreeNode::Changed() { tree_->NodeChanged(this); }

void TTreeNode::SetText(std::string s) {
  if (s == text_) return;
  text_ = std::move(s);
  Changed();
}

void TTreeNode::SetImageIndex(int i) {
  if (i == imageIndex_) return;
  imageIndex_ = i;
  Changed();
}

void TTreeNode::SetSelectedIndex(int i) {
  if (i == selectedIndex_) return;
  selectedIndex_ = i;
  Changed();
}

// Linear search through the siblings; -1 when the node is not among them.
int TTreeNode::Index() const {
  const auto& sib = parent_ ? parent_->children_ : tree_->top_;
  for (size_t i = 0; i < sib.size(); ++i) {
    if (sib[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

// Counts ancestors, so a top-level node has level 0.
int TTreeNode::Level() const {
  int l = 0;
  for (TTreeNode* p = parent_; p; p = p->parent_) ++l;
  return l;
}

void TTreeNode::SetExpanded(bool e) {
  if (e == expanded_) return;
  expanded_ = e;
  Changed();
  // Events fire after Changed, so a handler sees the backend already told.
  if (e && tree_->OnExpanded) tree_->OnExpanded(tree_, this);
  if (!e && tree_->OnCollapsed) tree_->OnCollapsed(tree_, this);
}

void TTreeNode::Expand(bool recursive) {
  SetExpanded(true);
  if (recursive) {
    for (auto& c : children_) c->Expand(true);
  }
}

void TTreeNode::Collapse(bool recursive) {
  SetExpanded(false);
  if (recursive) {
    for (auto& c : children_) c->Collapse(true);
  }
}

void TTreeNode::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}

bool TTreeNode::Selected() const { return tree_->Selected() == this; }
bool TTreeNode::Focused() const { return tree_->Focused() == this; }

// Expands every ancestor first so the node has a shown row the backend can scroll to.
void TTreeNode::MakeVisible() {
  for (TTreeNode* p = parent_; p; p = p->parent_) p->SetExpanded(true);
  if (auto* b = tree_->TB()) b->MakeVisible(this);
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sib = parent_ ? parent_->children_ : tree_->top_;
  int i = Index();
  return i >= 0 && static_cast<size_t>(i) + 1 < sib.size() ? sib[static_cast<size_t>(i) + 1].get() : nullptr;
}

// Pre-order step regardless of expansion or visibility: for A{B, C}, D it yields A, B, C, D; from
// C, which has no next sibling, it climbs to A and returns D.
TTreeNode* TTreeNode::GetNext() const {
  if (!children_.empty()) return children_.front().get();
  for (const TTreeNode* n = this; n; n = n->parent_) {
    if (TTreeNode* s = n->GetNextSibling()) return s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 200, 300); }

TTreeView::~TTreeView() = default;

std::unique_ptr<IControlBackend> TTreeView::CreateBackend(IWidgetFactory& f) { return f.CreateTreeView(*this); }

void TTreeView::SetImages(TImageList* i) {
  images_ = i;
  Changed(TProp::Images);
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::string& text) {
  return InsertChild(parent, static_cast<int>(SiblingsOf(parent).size()), text);
}

// Out-of-range indexes clamp to the ends; a tree without a backend only marks itself dirty.
TTreeNode* TTreeView::InsertChild(TTreeNode* parent, int index, const std::string& text) {
  auto& sib = SiblingsOf(parent);
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  auto node = std::unique_ptr<TTreeNode>(new TTreeNode(this, parent));
  node->text_ = text;
  TTreeNode* n = node.get();
  sib.insert(sib.begin() + index, std::move(node));
  if (auto* b = TB()) b->NodeInserted(n);
  else dirty_ = true;
  return n;
}

// Clears every selection or focus reference to the node and, recursively, to its descendants; a
// multi-selection that contains any of them is dropped as a whole.
void TTreeView::Forget(TTreeNode* node) {
  if (!multi_.empty() && std::find(multi_.begin(), multi_.end(), node) != multi_.end()) multi_.clear();
  if (selected_ == node) selected_ = nullptr;
  if (focused_ == node) focused_ = nullptr;
  for (auto& c : node->children_) Forget(c.get());
}

void TTreeView::Delete(TTreeNode* node) {
  if (!node || node->tree_ != this) return;
  bool hadSelection = false;
  // Walks up from the selected node, so a selection anywhere inside the deleted subtree counts.
  for (TTreeNode* s = selected_; s; s = s->parent_) hadSelection |= s == node;
  // The backend hears of the deletion while the node still exists; erasing the unique_ptr then
  // destroys the whole subtree.
  if (auto* b = TB()) b->NodeDeleting(node);
  else dirty_ = true;
  Forget(node);
  auto& sib = SiblingsOf(node->parent_);
  sib.erase(std::remove_if(sib.begin(), sib.end(), [node](const auto& p) { return p.get() == node; }), sib.end());
  if (hadSelection && OnChange) OnChange(this, nullptr);
}

void TTreeView::Clear() {
  bool hadSelection = selected_ != nullptr;
  selected_ = focused_ = nullptr;
  multi_.clear();
  top_.clear();
  if (auto* b = TB()) b->NodesReset();
  else dirty_ = true;
  if (hadSelection && OnChange) OnChange(this, nullptr);
}

int TTreeView::NodeCount() const {
  int n = 0;
  ForEachNode([&n](TTreeNode*) { ++n; });
  return n;
}

void TTreeView::ForEachNode(const std::function<void(TTreeNode*)>& f) const {
  for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext()) f(n);
}

// Only the call that brings updating_ to zero resets the backend, and only when a change arrived
// without a backend.
void TTreeView::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0 && dirty_) {
    dirty_ = false;
    if (auto* b = TB()) b->NodesReset();
  }
}

void TTreeView::FullExpand() {
  BeginUpdate();
  for (auto& t : top_) t->Expand(true);
  EndUpdate();
}

void TTreeView::FullCollapse() {
  BeginUpdate();
  for (auto& t : top_) t->Collapse(true);
  EndUpdate();
}

void TTreeView::NodeChanged(TTreeNode* n) {
  if (auto* b = TB()) b->NodeChanged(n);
  else dirty_ = true;
}

// A node of another tree is ignored; nullptr clears the selection. Selecting the current node
// again still raises Changed but not OnChange.
void TTreeView::Select(TTreeNode* node) {
  if (node && node->tree_ != this) return;
  multi_.clear();
  focused_ = node;
  if (node == selected_) {
    Changed(TProp::Selection);
    return;
  }
  selected_ = node;
  Changed(TProp::Selection);
  if (OnChange) OnChange(this, node);
}

int TTreeView::SelectionCount() const {
  return multi_.empty() ? (selected_ ? 1 : 0) : static_cast<int>(multi_.size());
}

TTreeNode* TTreeView::Selections(int i) const {
  if (multi_.empty()) return i == 0 ? selected_ : nullptr;
  return i >= 0 && i < static_cast<int>(multi_.size()) ? multi_[static_cast<std::size_t>(i)] : nullptr;
}

// Keeps only the visible siblings of the node chosen last that are in nodes, plus the node itself,
// in sibling order: siblings A, B, C with node C and nodes {A, X from another parent} gives A, C.
void TTreeView::SelectionFromUser(TTreeNode* node, const std::vector<TTreeNode*>& nodes) {
  std::vector<TTreeNode*> chosen;
  if (node && node->tree_ == this && MultiSelect) {
    // Siblings of the node chosen last, in tree order.
    auto& siblings = SiblingsOf(node->parent_);
    for (auto& sibling : siblings) {
      TTreeNode* s = sibling.get();
      if (s->Visible() && (s == node || std::find(nodes.begin(), nodes.end(), s) != nodes.end()))
        chosen.push_back(s);
    }
  }
  // One node or fewer is an ordinary single selection.
  if (chosen.size() <= 1) return Select(node);
  // The handler of OnChange already sees the whole selection.
  const bool changed = node != selected_;
  selected_ = focused_ = node;
  multi_ = std::move(chosen);
  Changed(TProp::Selection);
  if (changed && OnChange) OnChange(this, node);
}

void TTreeView::SetFocused(TTreeNode* node) {
  if (node && node->tree_ != this) return;
  if (node == focused_) return;
  focused_ = node;
  Changed(TProp::Selection);
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const {
  const auto* backend = BackendAs<ITreeViewBackend>();
  TTreeNode* node = backend ? backend->NodeAt(x, y) : nullptr;
  // Only a node of this tree counts (the drawing may lag a change).
  bool ours = false;
  if (node) ForEachNode([&](TTreeNode* n) { ours = ours || n == node; });
  return ours ? node : nullptr;
}

// Sets the flag without Changed and fires only the expand or collapse event.
void TTreeView::ExpandedFromUser(TTreeNode* node, bool expanded) {
  if (!node || node->tree_ != this || node->expanded_ == expanded) return;
  node->expanded_ = expanded;
  if (expanded && OnExpanded) OnExpanded(this, node);
  if (!expanded && OnCollapsed) OnCollapsed(this, node);
}

}  // namespace ui
