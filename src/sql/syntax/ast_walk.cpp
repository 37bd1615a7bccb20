// Walks over trees, all iterative so that long chains cannot exhaust the stack: search,
// transform, copy, equality and the structural printout.
#include <algorithm>

#include "sql/syntax/ast.hpp"
#include "sql/syntax/scratch.hpp"

namespace vellumark::sql {

// The callback appends a node's kids to the queue only when visit returns true, so returning false
// skips that node's subtree while nodes already queued are still visited. A null root visits
// nothing.
void bfs(Node* root, const std::function<bool(Node*)>& visit) {
  if (!root)
    return;
  breadth_first(root, [&](Node* n, std::vector<Node*>& queue) {
    if (visit(n))
      queue.insert(queue.end(), n->kids.begin(), n->kids.end());
  });
}

namespace {

// Breadth-first: the order a walk level by level gives.
template <class Match> std::vector<Node*> collect(Node* root, Match&& match) {
  // The match tests only the node's kind, and every node's kids are queued whether it matched or
  // not, so a match nested inside another match is collected too, after its ancestor.
  std::vector<Node*> out;
  if (!root)
    return out;
  breadth_first(root, [&](Node* n, std::vector<Node*>& queue) {
    if (match(n->kind))
      out.push_back(n);
    queue.insert(queue.end(), n->kids.begin(), n->kids.end());
  });
  return out;
}

} // namespace

// Each node's kind is looked up linearly in the list; an empty list matches nothing and gives an
// empty vector.
std::vector<Node*> find_all(Node* root, std::initializer_list<Kind> kinds) {
  return collect(root,
                 [&](Kind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); });
}

std::vector<Node*> find_all(Node* root, Kind kind) {
  return collect(root, [kind](Kind k) { return k == kind; });
}

// Being breadth-first, this returns the shallowest match, and the leftmost one at that depth.
// After the match is set, visit returns false for every later node, so no more kids are queued;
// nodes already queued are passed in but stopped by the first check.
Node* find_first(Node* root, Kind kind) {
  Node* found = nullptr;
  bfs(root, [&](Node* n) {
    if (found)
      return false;
    if (n->kind == kind)
      found = n;
    return !found;
  });
  return found;
}

// Counts depth-first with its own stack and stops once cap nodes are counted, so the result is the
// smaller of the tree's size and cap. For example, ten nodes with cap 4 give 4, and cap 0 gives 0
// without reading root.
size_t count_nodes(const Node* root, size_t cap) {
  size_t n = 0;
  std::vector<const Node*> stack{root};
  while (!stack.empty() && n < cap) {
    const Node* x = stack.back();
    stack.pop_back();
    ++n;
    for (const Node* k : x->kids)
      stack.push_back(k);
  }
  return n;
}

// Kids are pushed last to first so the first kid is popped next. For root with kids A and B, B
// then A are pushed and the order is root, A and all of A's subtree, then B.
std::vector<Node*> walk_preorder(Node* root) {
  std::vector<Node*> out;
  if (!root)
    return out;
  std::vector<Node*> stack{root};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (auto it = n->kids.rbegin(); it != n->kids.rend(); ++it)
      stack.push_back(*it);
  }
  return out;
}

// Calls fn on each node top-down. When fn returns another node, that node takes n's place among
// its parent's kids, keeping n's slot entry, and neither it nor n is descended into. A null result
// detaches n. Replacing the root also updates the owning tree when it still points at that root.
Node* transform(Node* root, const std::function<Node*(Node*)>& fn) {
  if (!root)
    return root;
  Node* new_root = root;
  std::vector<Node*> stack{root};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    // Read before fn runs, because fn may move n, for instance into a wrapper, after which
    // n->parent names the wrapper and not the place to patch.
    Node* parent = n->parent;
    Node* r = fn(n);
    if (r != n) {
      if (n == root) {
        new_root = r;
        if (r && n->owner && n->owner->root() == n)
          n->owner->set_root(r);
      }
      if (parent) {
        if (r) {
          if (r->parent)
            r->detach();
          // The old node may have been moved (e.g. wrapped) by fn; find its place now.
          size_t index = 0;
          // Searched by identity. If fn already took n out of parent's kids, the index reaches the
          // end and nothing is replaced.
          while (index < parent->kids.size() && parent->kids[index] != n)
            ++index;
          if (index < parent->kids.size()) {
            parent->kids[index] = r;
            r->parent = parent;
            // n's parent link is cleared only if fn left it under the same parent. A node that fn
            // re-homed keeps its new parent.
            if (n->parent == parent)
              n->parent = nullptr;
          }
        } else if (n->parent == parent) {
          n->detach();
        }
      }
      // The replacement's own kids are not visited.
      continue;
    }
    for (auto it = n->kids.rbegin(); it != n->kids.rend(); ++it)
      stack.push_back(*it);
  }
  return new_root;
}

// Copies into the target tree's arena, keeping kind, text, flags and comments. A parent's copy is
// made before its kids are pushed. Kids are pushed in reverse, so they pop in order and are
// appended with kid_slots in the same order and kept parallel to kids. Only the top copy has no
// parent.
Node* deep_copy(const Node* node, Tree& into) {
  if (!node)
    return nullptr;
  struct Item {
    const Node* src;
    Node* parent;
    Slot slot;
  };
  Node* top = nullptr;
  std::vector<Item> stack{{node, nullptr, Slot::This}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Node* c = into.make(it.src->kind, it.src->text, it.src->flags);
    c->comments = it.src->comments;
    if (it.parent) {
      it.parent->kids.push_back(c);
      it.parent->kid_slots.push_back(it.slot);
      c->parent = it.parent;
    } else {
      top = c;
    }
    for (size_t i = it.src->kids.size(); i-- > 0;)
      stack.push_back({it.src->kids[i], c, it.src->kid_slots[i]});
  }
  return top;
}

// The copy takes the source tree's dialect. A null root is copied as a null root.
std::unique_ptr<Tree> copy_tree(const Tree& tree) {
  auto out = std::make_unique<Tree>(tree.dialect());
  out->set_root(deep_copy(tree.root(), *out));
  return out;
}

// Pairs are compared with an explicit stack, and the first mismatch anywhere returns false. The
// same pointer on both sides, including two nulls, counts as equal without looking inside.
bool equal(const Node* a, const Node* b) {
  std::vector<std::pair<const Node*, const Node*>> stack{{a, b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x == y)
      continue;
    if (!x || !y)
      return false;
    // E'...' and '...' with the same value are one string: the printer picks E where it must.
    uint32_t spelling = x->kind == Kind::Literal ? flag::ALT : 0;
    // For literals ALT is OR-ed into both sides, so that bit alone cannot make them differ. For
    // example, flags 0 and ALT both become ALT. Comparing kid_slots whole means the same kids
    // under different slots are unequal.
    if (x->kind != y->kind || (x->flags | spelling) != (y->flags | spelling) ||
        x->text != y->text || x->kids.size() != y->kids.size() || x->kid_slots != y->kid_slots)
      return false;
    for (size_t i = 0; i < x->kids.size(); ++i)
      stack.emplace_back(x->kids[i], y->kids[i]);
  }
  return true;
}

// Prints a node as "(KindName fields, slot: child, listslot: [a, b])". There is always a space
// after the kind name, and the fields are its text and then its quoted flag or numeric flags.
std::string structure(const Node* node) {
  if (!node)
    return "None";
  // Tasks: a node to open, or literal text to emit.
  struct Task {
    const Node* node;
    std::string_view text;
  };
  std::string out;
  std::vector<Task> stack{{node, {}}};
  std::vector<Task> tmp;
  while (!stack.empty()) {
    Task t = stack.back();
    stack.pop_back();
    // A task without a node is literal text. The string_views it holds refer to literals and to
    // the results of slot_name.
    if (!t.node) {
      out += t.text;
      continue;
    }
    const Node& n = *t.node;
    out += '(';
    out += kind_name(n.kind);
    out += ' ';
    bool first = true;
    auto sep = [&] {
      if (!first)
        out += ", ";
      first = false;
    };
    // Identifiers and literals always print "this: ", even with empty text. Other kinds print
    // "text: " only when they have text.
    if (!n.text.empty() || n.kind == Kind::Identifier || n.kind == Kind::Literal) {
      sep();
      out += (n.kind == Kind::Identifier || n.kind == Kind::Literal) ? "this: " : "text: ";
      out += n.text;
    }
    if (n.kind == Kind::Identifier) {
      sep();
      out += n.has(flag::QUOTED) ? "quoted: true" : "quoted: false";
    } else if (n.flags) {
      sep();
      out += "flags: " + std::to_string(n.flags);
    }
    tmp.clear();
    for (size_t i = 0; i < n.kids.size();) {
      Slot s = n.kid_slots[i];
      size_t j = i;
      // A run of adjacent kids with the same slot forms one group under one slot name.
      while (j < n.kids.size() && n.kid_slots[j] == s)
        ++j;
      bool list = slot_is_list(n.kind, s);
      // There is no separator before the first group unless a field was already printed.
      tmp.push_back({nullptr, first ? std::string_view{} : std::string_view{", "}});
      first = false;
      tmp.push_back({nullptr, slot_name(s)});
      tmp.push_back({nullptr, list ? ": [" : ": "});
      for (size_t k = i; k < j; ++k) {
        if (k > i)
          tmp.push_back({nullptr, ", "});
        tmp.push_back({n.kids[k], {}});
      }
      if (list)
        tmp.push_back({nullptr, "]"});
      i = j;
    }
    tmp.push_back({nullptr, ")"});
    // The tasks are reversed onto the stack so they pop in written order. Each child task opens
    // its node and prints its whole subtree before the texts that follow it.
    for (auto it = tmp.rbegin(); it != tmp.rend(); ++it)
      stack.push_back(*it);
  }
  return out;
}

} // namespace vellumark::sql
