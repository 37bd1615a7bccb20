// Node and tree operations: slots, detach/replace, names.
#include "sql/syntax/ast.hpp"

#include <algorithm>
#include <string>

#include "sql/syntax/tree_check.hpp"

namespace vellumark::sql {
namespace {

// In checking builds a child goes only into a slot its kind has, and only from the same tree.
void check_child(const Node& parent, Slot s, const Node* child) {
  // With TREE_CHECKS off the whole body compiles away, so any slot, any tree and self-insertion
  // pass silently; the checks only ever throw TreeCheckError and never repair anything.
  if constexpr (TREE_CHECKS) {
    // slot_rank answers the kind's slot count for a slot the kind lacks, so equality here means
    // the slot is foreign to this kind (for example Slot::Where on a Join).
    if (slot_rank(parent.kind, s) == kind_slots(parent.kind).size())
      throw TreeCheckError(std::string(kind_name(parent.kind)) + " has no slot " +
                           std::string(slot_name(s)));
    // A null child passes; it only clears the slot in set and is ignored by append and insert.
    if (child && child->owner != parent.owner)
      throw TreeCheckError("a " + std::string(kind_name(child->kind)) +
                           " from another tree put into " + std::string(kind_name(parent.kind)) +
                           "." + std::string(slot_name(s)));
    if (child == &parent)
      throw TreeCheckError(std::string(kind_name(parent.kind)) + " put into itself");
  }
}

// [begin, end) of the slot's children.
std::pair<size_t, size_t> slot_range(const Node& n, Slot s) {
  // Linear scan for the first child in the slot; it relies on a slot's children being adjacent in
  // kids.
  size_t begin = 0;
  while (begin < n.kids.size() && n.kid_slots[begin] != s)
    ++begin;
  // Example: a Select holding kids in slots Expressions (rank 3), From (4) and Where (8), asked
  // for Joins (rank 5), stops at the Where child and answers {2, 2}.
  if (begin == n.kids.size()) {
    // Empty slot: the insertion point keeps slots in kind order.
    size_t rank = slot_rank(n.kind, s);
    size_t pos = 0;
    while (pos < n.kids.size() && slot_rank(n.kind, n.kid_slots[pos]) < rank)
      ++pos;
    return {pos, pos};
  }
  size_t end = begin;
  // The run ends at the first child of another slot, so the range is the whole slot only while
  // slots stay contiguous.
  while (end < n.kids.size() && n.kid_slots[end] == s)
    ++end;
  return {begin, end};
}

// Precondition: n.parent is non-null; answers p.kids.size() when the parent does not list n.
size_t index_in_parent(const Node& n) {
  const Node& p = *n.parent;
  for (size_t i = 0; i < p.kids.size(); ++i)
    if (p.kids[i] == &n)
      return i;
  return p.kids.size();
}

} // namespace

// Linear in the number of children; for a list slot this is its first element.
Node* Node::get(Slot s) const {
  for (size_t i = 0; i < kids.size(); ++i)
    if (kid_slots[i] == s)
      return kids[i];
  return nullptr;
}

// Same contiguous scan as slot_range. An empty slot yields a zero-length span, at the end of kids
// when no child of the slot is found.
std::span<Node* const> Node::list(Slot s) const {
  // Only the kids in the slot: an empty slot needs no insertion point.
  const size_t n = kids.size();
  size_t b = 0;
  while (b < n && kid_slots[b] != s)
    ++b;
  size_t e = b;
  while (e < n && kid_slots[e] == s)
    ++e;
  // The span points into kids, so any later set, append, insert, clear or detach on this node may
  // invalidate it.
  return std::span<Node* const>(kids.data() + b, e - b);
}

Slot Node::slot_in_parent() const {
  // Slot::Count_ serves as "no slot": a root, or a parent that does not list this node.
  if (!parent)
    return Slot::Count_;
  size_t i = index_in_parent(*this);
  return i < parent->kids.size() ? parent->kid_slots[i] : Slot::Count_;
}

void Node::clear(Slot s) {
  auto [b, e] = slot_range(*this, s);
  // Parent links are cut before the erase because the indices b..e stop naming these children
  // afterwards; the nodes themselves stay in the arena.
  for (size_t i = b; i < e; ++i)
    kids[i]->parent = nullptr;
  kids.erase(kids.begin() + static_cast<long>(b), kids.begin() + static_cast<long>(e));
  kid_slots.erase(kid_slots.begin() + static_cast<long>(b),
                  kid_slots.begin() + static_cast<long>(e));
}

void Node::set(Slot s, Node* child) {
  check_child(*this, s, child);
  // Detaching first also covers a child that already sits in this same slot; clear then empties
  // the slot, and append puts it back as the only child.
  if (child && child->parent)
    child->detach();
  // On a list slot this drops every element, so set leaves exactly one child there.
  clear(s);
  if (child)
    append(s, child);
}

void Node::append(Slot s, Node* child) {
  if (!child)
    return;
  check_child(*this, s, child);
  // Detaching keeps every node with at most one parent, even when the child moves within this same
  // node.
  if (child->parent)
    child->detach();
  // Children mostly arrive in slot order: then appending is O(1), even for huge IN lists.
  if (kids.empty() || kid_slots.back() == s ||
      slot_rank(kind, kid_slots.back()) < slot_rank(kind, s)) {
    // Fast path: the last kid is in the same slot or in an earlier-ranked one, e.g. last slot
    // Expressions (3) and s From (4), so pushing at the end keeps slot order.
    kids.push_back(child);
    kid_slots.push_back(s);
    child->parent = this;
    return;
  }
  auto [b, e] = slot_range(*this, s);
  // The index e - b points just past the slot's last child. insert repeats the checks, and its
  // detach finds no parent.
  insert(s, e - b, child);
}

void Node::insert(Slot s, size_t index, Node* child) {
  if (!child)
    return;
  check_child(*this, s, child);
  if (child->parent)
    child->detach();
  // Only the first child reserves, giving small nodes room for four children before reallocating.
  if (kids.empty()) {
    kids.reserve(4);
    kid_slots.reserve(4);
  }
  // Computed after detach, so a child moved within this node does not leave stale positions.
  auto [b, e] = slot_range(*this, s);
  // The index is clamped to the slot's length, so any index past the end appends. Example: range
  // {2, 4} and index 5 give pos = 2 + min(5, 2) = 4.
  size_t pos = b + std::min(index, e - b);
  kids.insert(kids.begin() + static_cast<long>(pos), child);
  kid_slots.insert(kid_slots.begin() + static_cast<long>(pos), s);
  child->parent = this;
}

Node* Node::detach() {
  // A parentless node, the root included, is left as it is; detach never changes the tree's root.
  if (!parent)
    return this;
  size_t i = index_in_parent(*this);
  if (i < parent->kids.size()) {
    parent->kids.erase(parent->kids.begin() + static_cast<long>(i));
    parent->kid_slots.erase(parent->kid_slots.begin() + static_cast<long>(i));
  }
  parent = nullptr;
  return this;
}

void Node::replace_with(std::span<Node* const> others) {
  Node* p = parent;
  if (!p)
    return;
  // Read before detach, which clears parent.
  const Slot s = slot_in_parent();
  auto siblings = p->list(s);
  // at counts within the slot, matching the slot-relative index that insert expects.
  const size_t at =
      static_cast<size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
  // With an empty others the node is simply removed. Each inserted node is first detached from
  // wherever it was.
  detach();
  for (size_t i = 0; i < others.size(); ++i)
    p->insert(s, at + i, others[i]);
}

Node* Node::replace(Node* other) {
  if (other == this || !other)
    return other;
  // Detaching other first keeps index i correct when other is a child of the same parent.
  if (other->parent)
    other->detach();
  // A parentless node that is not the tree root is only answered with other, and the tree is left
  // unchanged.
  if (!parent) {
    if (owner && owner->root() == this)
      owner->set_root(other);
    return other;
  }
  size_t i = index_in_parent(*this);
  if constexpr (TREE_CHECKS) {
    if (i == parent->kids.size())
      throw TreeCheckError("replace: the " + std::string(sql::kind_name(kind)) +
                           " is not among its parent's children");
    if (other->owner != owner)
      throw TreeCheckError("replace: the new node belongs to another tree");
  }
  // kid_slots[i] is kept, so other inherits this node's slot without check_child's slot check.
  parent->kids[i] = other;
  other->parent = parent;
  parent = nullptr;
  return other;
}

std::string_view Node::name() const {
  switch (kind) {
  case Kind::Identifier:
  case Kind::Function:
  case Kind::Var:
  case Kind::Literal:
  case Kind::Parameter:
    // Literal text is the decoded value, so name() of 'a''b' is a'b.
    return text;
  case Kind::Star:
    return "*";
  case Kind::Column:
  case Kind::ColumnDef:
  case Kind::Table:
  case Kind::TableAlias:
  case Kind::Alias:
  case Kind::Dot:
  // Recursive: a Column takes its This child's name, which is "*" for t.*. A Dot uses its
  // right-hand part, so a.b is named b.
  case Kind::Window: {
    // A window's name is the one a WINDOW clause defines; windows in OVER have none.
    const Node* t = kind == Kind::Dot      ? get(Slot::Expression)
                    : kind == Kind::Window ? get(Slot::Name)
                                           : get(Slot::This);
    return t ? t->name() : std::string_view{};
  }
  default:
    return {};
  }
}

std::string_view Node::alias() const {
  if (kind == Kind::Cte || kind == Kind::Subquery || kind == Kind::Table ||
      kind == Kind::TableFunction || kind == Kind::Unnest || kind == Kind::Values ||
      kind == Kind::Lateral || kind == Kind::Alias || kind == Kind::Pivot || kind == Kind::Window ||
      kind == Kind::MatchRecognize) {
    const Node* a = get(Slot::Alias);
    if (!a)
      return {};
    // A TableAlias is named by its This identifier; any other alias node, such as the Identifier
    // of an Alias, gives its raw text.
    return a->kind == Kind::TableAlias ? a->name() : a->text;
  }
  return {};
}

std::string_view Node::alias_or_name() const {
  std::string_view a = alias();
  // Example: a table t AS x gives "x"; without an alias it gives "t".
  return a.empty() ? name() : a;
}

std::string_view Node::table_name() const {
  if (kind != Kind::Column)
    return {};
  const Node* t = get(Slot::Table);
  // Uses the Table child's own text, not name(), so only the identifier's text is read.
  return t ? t->text : std::string_view{};
}

std::string_view Node::kind_name() const {
  return sql::kind_name(kind);
}

std::string_view Node::output_name() const {
  switch (kind) {
  case Kind::Alias:
    return alias();
  case Kind::Column:
  case Kind::Dot: {
    // Named by its last part when that is a name (or a star); a.f() is unnamed.
    const Node* last = get(kind == Kind::Dot ? Slot::Expression : Slot::This);
    // Both parts are always fetched from the same slot as in name(): This for a column, Expression
    // for a dot.
    if (last == nullptr)
      return {};
    if (last->kind == Kind::Star)
      return "*";
    return last->kind == Kind::Identifier ? std::string_view(last->text) : std::string_view{};
  }
  case Kind::Identifier:
    return name();
  case Kind::Star:
    return "*";
  default:
    return {};
  }
}

Node* Node::find_ancestor(std::initializer_list<Kind> kinds) const {
  // The search starts at the parent, walks outward, and returns the first match, nearest ancestor
  // first. An empty kinds list returns nullptr.
  for (Node* p = parent; p; p = p->parent)
    for (Kind k : kinds)
      if (p->kind == k)
        return p;
  return nullptr;
}

Node* Tree::make(Kind kind, std::string text, uint32_t flags) {
  // Every CHUNK (32) nodes a new array is allocated. Example: the 33rd node (size_ 32) opens a
  // second chunk at index 0. Earlier nodes never move, because only the vector of chunk pointers
  // grows.
  if (size_ % CHUNK == 0)
    chunks_.push_back(std::make_unique<Node[]>(CHUNK));
  Node& n = chunks_.back()[size_ % CHUNK];
  ++size_;
  // The slot came from a default-constructed array, so parent, kids and comments start empty; only
  // these fields need setting.
  n.kind = kind;
  n.text = std::move(text);
  n.flags = flags;
  n.owner = this;
  return &n;
}

void Tree::set_root(Node* root) {
  // Null is accepted. The old root is left untouched, and a new root is cut from any parent it
  // had.
  root_ = root;
  if (root_ && root_->parent)
    root_->detach();
}

} // namespace vellumark::sql
