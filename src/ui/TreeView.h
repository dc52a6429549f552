#pragma once
// TTreeView: a tree of nodes with text, images, a data pointer and an owned
// record (any copyable value the form keeps per node).
//
// A hidden node (Visible false) is not shown, nor are its children; it stays
// in the tree and in every walk. Selection and focus are one node each:
// Select() sets both and fires OnChange when the selection changes;
// SetFocused() moves only the focus mark. Deleting a node deletes its children.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TImageList;
class TTreeView;

class TTreeNode {
 public:
  const std::string& Text() const { return text_; }
  void SetText(std::string s);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  int SelectedIndex() const { return selectedIndex_; }  // image while selected; -1: ImageIndex
  void SetSelectedIndex(int i);
  void* Data = nullptr;
  std::any Record;  // the node's own record, freed with the node
  template <class T>
  T* RecordAs() {
    return std::any_cast<T>(&Record);
  }

  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int i) const { return children_.at(static_cast<size_t>(i)).get(); }
  bool HasChildren() const { return !children_.empty(); }
  int Index() const;  // among the parent's (or the top-level) nodes
  int Level() const;  // 0 for a top-level node

  bool Expanded() const { return expanded_; }
  void SetExpanded(bool e);
  void Expand(bool recursive);
  void Collapse(bool recursive);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Selected() const;
  bool Focused() const;
  void MakeVisible();

  // Pre-order walk: the first child, else the next sibling of this node or of
  // the nearest ancestor that has one.
  TTreeNode* GetNext() const;
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  TTreeView* TreeView() const { return tree_; }

 private:
  friend class TTreeView;
  explicit TTreeNode(TTreeView* tree, TTreeNode* parent) : tree_(tree), parent_(parent) {}
  void Changed();
  TTreeView* tree_;
  TTreeNode* parent_;
  std::vector<std::unique_ptr<TTreeNode>> children_;
  std::string text_;
  int imageIndex_ = -1;
  int selectedIndex_ = -1;
  bool expanded_ = false;
  bool visible_ = true;
};

class TTreeView : public TWinControl {
 public:
  explicit TTreeView(TComponent* owner);
  ~TTreeView() override;
  UI_CLASS(TTreeView)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  TImageList* Images() const { return images_; }
  void SetImages(TImageList* i);
  bool ShowRoot = true;
  bool ReadOnly = true;
  bool HideSelection = false;

  int TopCount() const { return static_cast<int>(top_.size()); }
  TTreeNode* TopNode(int i) const { return top_.at(static_cast<size_t>(i)).get(); }
  TTreeNode* GetFirstNode() const { return top_.empty() ? nullptr : top_.front().get(); }
  // Appends a node under `parent` (nullptr: a top-level node).
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
  TTreeNode* InsertChild(TTreeNode* parent, int index, const std::string& text);
  void Delete(TTreeNode* node);
  void Clear();
  int NodeCount() const;  // every node, hidden ones included
  void ForEachNode(const std::function<void(TTreeNode*)>& f) const;  // pre-order
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  void FullExpand();
  void FullCollapse();

  TTreeNode* Selected() const { return selected_; }
  void Select(TTreeNode* node);  // also focuses it; OnChange when the selection changes
  TTreeNode* Focused() const { return focused_; }
  void SetFocused(TTreeNode* node);
  // The node drawn at the point (client coordinates, as the mouse events
  // give them); nullptr when none is, or the tree is not drawn.
  TTreeNode* GetNodeAt(int x, int y) const;
  // The selected nodes, in tree order: the selected node alone unless the
  // user chose several.
  bool MultiSelect = false;
  int SelectionCount() const;
  TTreeNode* Selections(int i) const;

  std::function<void(TComponent* Sender, TTreeNode* Node)> OnChange;
  std::function<void(TComponent* Sender, TTreeNode* Node)> OnExpanded;
  std::function<void(TComponent* Sender, TTreeNode* Node)> OnCollapsed;

  // User input.
  void SelectFromUser(TTreeNode* node) { Select(node); }
  // The user chose `nodes` with `node` as the one chosen last. Without
  // MultiSelect, and for nodes that are hidden or not siblings of `node`,
  // only `node` counts.
  void SelectionFromUser(TTreeNode* node, const std::vector<TTreeNode*>& nodes);
  void ExpandedFromUser(TTreeNode* node, bool expanded);

 private:
  friend class TTreeNode;
  ITreeViewBackend* TB() const { return updating_ ? nullptr : BackendAs<ITreeViewBackend>(); }
  std::vector<std::unique_ptr<TTreeNode>>& SiblingsOf(TTreeNode* parent) {
    return parent ? parent->children_ : top_;
  }
  void Forget(TTreeNode* node);
  void NodeChanged(TTreeNode* n);

  std::vector<std::unique_ptr<TTreeNode>> top_;
  TTreeNode* selected_ = nullptr;
  TTreeNode* focused_ = nullptr;
  std::vector<TTreeNode*> multi_;  // several selected nodes, tree order; empty: selected_ alone
  TImageList* images_ = nullptr;
  int updating_ = 0;
  bool dirty_ = false;
};

}  // namespace ui
