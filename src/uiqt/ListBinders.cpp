// Binders of the list view and the tree view.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <map>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

// The list view's items as a Qt table; the model reads the ui list directly.
class ListModel : public QAbstractTableModel {
 public:
  // The model keeps no copy of the items; the binder must call Reset, Inserted, Removed or
  // RowChanged whenever the ui list changes.
  explicit ListModel(ui::TListView& m, QObject* parent) : QAbstractTableModel(parent), m_(m) {}
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : m_.Count(); }
  // Reports at least one column, so a list with no columns still shows column 0's text, for
  // instance in the icon view.
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : std::max(1, m_.ColumnCount()); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || i.row() >= m_.Count()) return QVariant();
    const ui::TListItem* it = m_.Item(i.row());
    if (role == Qt::DisplayRole) return Q(it->ColumnText(i.column()));
    if (role == Qt::DecorationRole && i.column() == 0) {
      // The icon style takes its pictures from the large list; every other style uses the small
      // list.
      const ui::TImageList* images = m_.ViewStyle() == ui::vsIcon ? m_.LargeImages() : m_.SmallImages();
      QPixmap p = ImageOf(images, it->ImageIndex());
      if (!p.isNull()) return p;
    }
    // Only declared columns set an alignment; the one default column of a list without columns
    // keeps Qt's default.
    if (role == Qt::TextAlignmentRole && i.column() < m_.ColumnCount()) {
      ui::TAlignment a = m_.Column(i.column()).Alignment;
      return int((a == ui::taRightJustify ? Qt::AlignRight : a == ui::taCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    }
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    // Only declared columns have a caption.
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < m_.ColumnCount())
      return Q(m_.Column(section).Caption);
    return QVariant();
  }
  // The empty begin/end pair makes the views drop all rows and indexes and read everything again.
  // The selection is lost, so callers follow with SyncSelection.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Inserted(int row) {
    beginInsertRows(QModelIndex(), row, row);
    endInsertRows();
  }
  void Removed(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    endRemoveRows();
  }
  // Marks every column of the row as changed, not only column 0.
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount(QModelIndex()) - 1)); }
  void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount(QModelIndex()) - 1); }

 private:
  ui::TListView& m_;
};

// Report view (a tree view without roots) and icon view share one model and
// one selection; the view style chooses which one shows.
class ListViewBinder : public Binder<ui::IListViewBackend> {
 public:
  // One stacked widget holds both views over the same model_. Focus is proxied to report_ and
  // redirected to the visible view by SetFocus.
  explicit ListViewBinder(ui::TListView& c) : Binder(c, new QStackedWidget), m_(c) {
    auto* stack = static_cast<QStackedWidget*>(w_.data());
    model_ = new ListModel(m_, stack);
    report_ = new QTreeView(stack);
    report_->setRootIsDecorated(false);
    report_->setUniformRowHeights(true);
    report_->setAllColumnsShowFocus(true);
    report_->setModel(model_);
    report_->header()->setSectionsClickable(true);
    report_->header()->setStretchLastSection(false);
    icons_ = new QListView(stack);
    icons_->setViewMode(QListView::IconMode);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    icons_->setModel(model_);
    // Sharing report_'s selection model lets a selection made in either view show in both. For
    // this reason only report_'s selection signals are connected.
    icons_->setSelectionModel(report_->selectionModel());
    stack->addWidget(report_);
    stack->addWidget(icons_);
    stack->setFocusProxy(report_);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(icons_)}) {
      v->setEditTriggers(QAbstractItemView::NoEditTriggers);
      filter_->Watch(v);
      filter_->Watch(v->viewport());
      QObject::connect(v, &QAbstractItemView::clicked, v, [this] { Input([this] { m_.Click(); }); });
      QObject::connect(v, &QAbstractItemView::doubleClicked, v, [this] { Input([this] { m_.DblClick(); }); });
    }
    QObject::connect(report_->selectionModel(), &QItemSelectionModel::selectionChanged, stack, [this] { Report(); });
    QObject::connect(report_->selectionModel(), &QItemSelectionModel::currentChanged, stack, [this] { Report(); });
    QObject::connect(report_->header(), &QHeaderView::sectionClicked, stack, [this](int col) {
      Input([this, col] { m_.ColumnClickFromUser(col); });
    });
    // syncing_ filters out resizes caused by Update(Columns), so that only a user's drag reaches
    // the model.
    QObject::connect(report_->header(), &QHeaderView::sectionResized, stack, [this](int col, int, int size) {
      // An auto-sized column is stretched by the header itself.
      if (!syncing_ && col < m_.ColumnCount() && !m_.Column(col).AutoSize) m_.ColumnWidthFromUser(col, size);
    });
    // Builds order so that order[visual] is the logical column shown there. Example: dragging the
    // third of three columns to the front gives {2, 0, 1}.
    QObject::connect(report_->header(), &QHeaderView::sectionMoved, stack, [this](int, int, int) {
      if (syncing_) return;
      QHeaderView* header = report_->header();
      std::vector<int> order;
      for (int visual = 0; visual < m_.ColumnCount(); ++visual) order.push_back(header->logicalIndex(visual));
      m_.ColumnOrderFromUser(order);
    });
    // Reads every property of the view. Selection is left out because SyncSelection runs right
    // after.
    for (ui::TProp p : {ui::TProp::Style, ui::TProp::Columns, ui::TProp::Images, ui::TProp::SortIndicator}) Update(p);
    SyncSelection();
    InitCommon();
  }
  // Focuses the visible view, not the stack.
  void SetFocus() override { CurrentView()->setFocus(Qt::OtherFocusReason); }
  void ItemsReset() override {
    // The Guard keeps the selection signals that fire during the reset from being reported as user
    // input.
    Guard g(this);
    model_->Reset();
    SyncSelection();
  }
  void ItemChanged(int row) override { model_->RowChanged(row); }
  void ItemInserted(int row) override {
    Guard g(this);
    model_->Inserted(row);
  }
  void ItemDeleted(int row) override {
    Guard g(this);
    model_->Removed(row);
    SyncSelection();
  }
  // Scrolls whichever view the current style shows.
  void MakeVisible(int row) override { CurrentView()->scrollTo(model_->index(row, 0)); }

 private:
  // Restores the previous flag instead of clearing it, so a nested guard (Update, then
  // SyncSelection) leaves syncing_ set until the outer one ends.
  struct Guard {
    ListViewBinder* b;
    bool was;
    explicit Guard(ListViewBinder* x) : b(x), was(x->syncing_) { b->syncing_ = true; }
    ~Guard() { b->syncing_ = was; }
  };
  QAbstractItemView* CurrentView() const {
    return m_.ViewStyle() == ui::vsIcon ? static_cast<QAbstractItemView*>(icons_) : report_;
  }
  // Sends the model the sorted list of selected rows and the focused row, or -1 when there is no
  // current index. Nothing is sent while the binder itself is changing the views.
  void Report() {
    if (syncing_) return;
    QItemSelectionModel* sel = report_->selectionModel();
    std::vector<int> rows;
    for (const QModelIndex& i : sel->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    const int focused = sel->currentIndex().isValid() ? sel->currentIndex().row() : -1;
    Input([&] { m_.SelectionFromUser(focused, rows); });
  }
  // Replaces the whole view selection with full rows for each item the model marks as selected.
  // The current index moves to the focused item, or to none, with NoUpdate, so it does not change
  // the selection just set.
  void SyncSelection() {
    Guard g(this);
    QItemSelectionModel* sel = report_->selectionModel();
    QItemSelection s;
    for (int i = 0; i < m_.Count(); ++i) {
      if (m_.Item(i)->Selected()) s.select(model_->index(i, 0), model_->index(i, model_->columnCount({}) - 1));
    }
    sel->select(s, QItemSelectionModel::ClearAndSelect);
    ui::TListItem* f = m_.ItemFocused();
    sel->setCurrentIndex(f ? model_->index(f->Index(), 0) : QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  // Runs under a Guard, so no view change made here comes back as user input.
  void Update(ui::TProp p) override {
    Guard g(this);
    switch (p) {
      case ui::TProp::Style: {
        auto mode = m_.MultiSelect() ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
        report_->setSelectionMode(mode);
        icons_->setSelectionMode(mode);
        report_->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Chooses the icon view for vsIcon and the tree view for every other style. The header
        // shows only in vsReport.
        static_cast<QStackedWidget*>(w_.data())->setCurrentWidget(CurrentView());
        report_->setHeaderHidden(m_.ViewStyle() != ui::vsReport);
        // Decorations depend on the style (large or small images), so the rows are read again.
        model_->Reset();
        SyncSelection();
        break;
      }
      case ui::TProp::Columns: {
        model_->Reset();
        QHeaderView* header = report_->header();
        for (int i = 0; i < m_.ColumnCount(); ++i) {
          // An auto-sized column takes what the others leave and follows resizes.
          const bool stretch = m_.Column(i).AutoSize;
          // Resize modes are set per declared column; only Interactive columns get the model's
          // width.
          header->setSectionResizeMode(i, stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
          if (!stretch) header->resizeSection(i, m_.Column(i).Width);
        }
        header->setSectionsMovable(m_.ColumnsMovable());
        // Moves each logical column to its visual place from left to right. Example: order {2, 0,
        // 1} starts from {0, 1, 2}; moveSection(2, 0) gives {2, 0, 1}, and the later steps find
        // each column already in place.
        const std::vector<int> order = m_.ColumnOrder();
        for (int visual = 0; visual < static_cast<int>(order.size()); ++visual) {
          const int from = header->visualIndex(order[static_cast<size_t>(visual)]);
          if (from >= 0 && from != visual) header->moveSection(from, visual);
        }
        SyncSelection();
        break;
      }
      case ui::TProp::Images: {
        const ui::TImageList* large = m_.LargeImages();
        // A missing image list leaves that view's icon size as it was.
        if (large) icons_->setIconSize(QSize(large->Width, large->Height));
        const ui::TImageList* small = m_.SmallImages();
        if (small) report_->setIconSize(QSize(small->Width, small->Height));
        model_->Reset();
        SyncSelection();
        break;
      }
      case ui::TProp::SortIndicator:
        // A negative SortColumn hides the indicator.
        report_->header()->setSortIndicatorShown(m_.SortColumn() >= 0);
        if (m_.SortColumn() >= 0)
          report_->header()->setSortIndicator(m_.SortColumn(), m_.SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        break;
      case ui::TProp::Selection: SyncSelection(); break;
      default: break;
    }
  }
  ui::TListView& m_;
  ListModel* model_;
  QTreeView* report_;
  QListView* icons_;
  // While this is true, signals from the views are not passed to the model.
  bool syncing_ = false;
};

class TreeViewBinder : public Binder<ui::ITreeViewBackend> {
 public:
  // A one-column widget with no header mirrors the model's tree. Each item carries its node's
  // address in Qt::UserRole, and items_ maps each node back to its item.
  explicit TreeViewBinder(ui::TTreeView& c) : Binder(c, new QTreeWidget), m_(c) {
    auto* t = static_cast<QTreeWidget*>(w_.data());
    t->setHeaderHidden(true);
    t->setColumnCount(1);
    t->setUniformRowHeights(true);
    filter_->Watch(t->viewport());
    // MultiSelect is read only here, so the selection mode is fixed when the binder is made.
    if (m_.MultiSelect) t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In single-selection mode the current item is the selection, and a null item is reported as
    // nullptr.
    QObject::connect(t, &QTreeWidget::currentItemChanged, t, [this](QTreeWidgetItem* cur) {
      if (!syncing_ && !m_.MultiSelect) Input([&] { m_.SelectFromUser(NodeOf(cur)); });
    });
    // With several allowed the selection decides (Ctrl and Shift add to it;
    // the current item moves before the selection follows): the model keeps
    // the siblings of the current node and the view shows what it kept.
    QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [this, t] {
      // An empty selection is not reported. When the current item is not among the selected ones,
      // the last selected node stands in as current.
      if (syncing_ || !m_.MultiSelect) return;
      std::vector<ui::TTreeNode*> nodes;
      for (QTreeWidgetItem* it : t->selectedItems()) nodes.push_back(NodeOf(it));
      if (nodes.empty()) return;
      ui::TTreeNode* current = NodeOf(t->currentItem());
      if (std::find(nodes.begin(), nodes.end(), current) == nodes.end()) current = nodes.back();
      Input([&] { m_.SelectionFromUser(current, nodes); });
    });
    QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* it) {
      if (!syncing_) m_.ExpandedFromUser(NodeOf(it), true);
    });
    QObject::connect(t, &QTreeWidget::itemCollapsed, t, [this](QTreeWidgetItem* it) {
      if (!syncing_) m_.ExpandedFromUser(NodeOf(it), false);
    });
    QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this] { Input([this] { m_.DblClick(); }); });
    QObject::connect(t, &QTreeWidget::itemClicked, t, [this] { Input([this] { m_.Click(); }); });
    NodesReset();
    InitCommon();
  }
  // Rebuilds the whole widget from the model, then applies every node's state again once the full
  // tree exists, and last restores the selection.
  void NodesReset() override {
    auto* t = static_cast<QTreeWidget*>(w_.data());
    syncing_ = true;
    t->clear();
    items_.clear();
    for (int i = 0; i < m_.TopCount(); ++i) Build(m_.TopNode(i), nullptr, i);
    for (auto& [node, item] : items_) Apply(node, item);
    syncing_ = false;
    SyncSelection();
  }
  // A node whose parent has no item gets no item either. Otherwise the node and all its children
  // are built at the node's own index.
  void NodeInserted(ui::TTreeNode* n) override {
    syncing_ = true;
    QTreeWidgetItem* parent = n->Parent() ? Find(n->Parent()) : nullptr;
    if (n->Parent() && !parent) {
      syncing_ = false;
      return;
    }
    Build(n, parent, n->Index());
    syncing_ = false;
  }
  // Forget removes the node and all its descendants from items_ before the item is deleted, since
  // deleting the item also deletes its child items.
  void NodeDeleting(ui::TTreeNode* n) override {
    QTreeWidgetItem* it = Find(n);
    if (!it) return;
    syncing_ = true;
    Forget(n);
    delete it;
    syncing_ = false;
  }
  void NodeChanged(ui::TTreeNode* n) override {
    if (QTreeWidgetItem* it = Find(n)) {
      syncing_ = true;
      Apply(n, it);
      syncing_ = false;
    }
  }
  void MakeVisible(ui::TTreeNode* n) override {
    if (QTreeWidgetItem* it = Find(n)) static_cast<QTreeWidget*>(w_.data())->scrollToItem(it);
  }
  // The mouse events come from the viewport, so the point is the viewport's.
  ui::TTreeNode* NodeAt(int x, int y) const override {
    return NodeOf(static_cast<QTreeWidget*>(w_.data())->itemAt(x, y));
  }

 private:
  // Turns the address stored in Qt::UserRole back into a node pointer; a null item gives nullptr.
  static ui::TTreeNode* NodeOf(QTreeWidgetItem* it) {
    return it ? reinterpret_cast<ui::TTreeNode*>(it->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
  }
  QTreeWidgetItem* Find(ui::TTreeNode* n) const {
    auto it = items_.find(n);
    return it == items_.end() ? nullptr : it->second;
  }
  void Forget(ui::TTreeNode* n) {
    items_.erase(n);
    for (int i = 0; i < n->Count(); ++i) Forget(n->Item(i));
  }
  // Inserts the item before building its children. This lets every child attach to an item that is
  // already in the tree.
  void Build(ui::TTreeNode* n, QTreeWidgetItem* parent, int index) {
    auto* it = new QTreeWidgetItem;
    if (parent) parent->insertChild(index, it);
    else static_cast<QTreeWidget*>(w_.data())->insertTopLevelItem(index, it);
    items_[n] = it;
    it->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n)));
    for (int i = 0; i < n->Count(); ++i) Build(n->Item(i), it, i);
    Apply(n, it);
  }
  void Apply(ui::TTreeNode* n, QTreeWidgetItem* it) {
    it->setText(0, Q(n->Text()));
    // A selected node with SelectedIndex >= 0 shows that image; otherwise ImageIndex is shown.
    // Example: ImageIndex 3 and SelectedIndex 5 show 5 when selected and 3 otherwise;
    // SelectedIndex -1 always shows 3.
    int image = n->Selected() && n->SelectedIndex() >= 0 ? n->SelectedIndex() : n->ImageIndex();
    QPixmap p = ImageOf(m_.Images(), image);
    it->setIcon(0, p.isNull() ? QIcon() : QIcon(p));
    it->setHidden(!n->Visible());
    it->setExpanded(n->Expanded());
  }
  // The current item is the focused node, or the selected node when nothing has focus. It is
  // selected alone when the model has a selection, and cleared otherwise. Only with more than one
  // selection are the others then added.
  void SyncSelection() {
    auto* t = static_cast<QTreeWidget*>(w_.data());
    syncing_ = true;
    ui::TTreeNode* f = m_.Focused() ? m_.Focused() : m_.Selected();
    t->setCurrentItem(f ? Find(f) : nullptr, 0, m_.Selected() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
    for (int i = 0; m_.SelectionCount() > 1 && i < m_.SelectionCount(); ++i)
      if (QTreeWidgetItem* it = Find(m_.Selections(i))) it->setSelected(true);
    syncing_ = false;
  }
  void Update(ui::TProp p) override {
    if (p == ui::TProp::Selection) SyncSelection();
    // A change of images rebuilds every item, because icons are set per item.
    if (p == ui::TProp::Images) NodesReset();
  }
  ui::TTreeView& m_;
  std::map<ui::TTreeNode*, QTreeWidgetItem*> items_;
  bool syncing_ = false;
};

}  // namespace

// One maker is exported per view kind; the binder classes stay private to this file.
std::unique_ptr<ui::IListViewBackend> MakeListViewBinder(ui::TListView& c) { return std::make_unique<ListViewBinder>(c); }
std::unique_ptr<ui::ITreeViewBackend> MakeTreeViewBinder(ui::TTreeView& c) { return std::make_unique<TreeViewBinder>(c); }

}  // namespace uiqt
