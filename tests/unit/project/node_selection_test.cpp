/*
 * Tests two node-selection helpers over small graphs built by graph_of. add_parents fills one
 * output list per depth entry by walking edges outward from the start nodes.
 * select_ancestors_and_descendants runs one pass per tuple from the same start nodes. The
 * expectations pin down visiting order, how unlimited and negative depths behave, how existing
 * entries and duplicates are handled, and which errors come back for an unknown node or mismatched
 * list sizes.
 */
#include "project/node_selection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vf = vellumark::foundation;
namespace vp = vellumark::project;
using vf::DiGraph;
using vf::Edge;
using Names = std::vector<std::string>;

namespace {

// Adds each (u, v) pair as an edge in list order, so later expectations can rely on that insertion
// order.
DiGraph graph_of(const std::vector<Edge>& edges) {
  DiGraph g;
  for (const auto& [u, v] : edges)
    g.add_edge(u, v);
  return g;
}

} // namespace

TEST(NodeSelection, AddParents) {
  const DiGraph dag = graph_of({{"model.a", "model.b"},
                                {"model.a", "source.s"},
                                {"model.b", "seed.x"},
                                {"model.b", "model.c"}});
  {
    std::vector<Names> outs(4);
    // Each depth fills the matching slot of outs: 0 gives only the start, 1 adds a's direct
    // targets, nullopt walks b's targets before source.s, and -1 gives only the start.
    vp::add_parents(dag, outs, {"model.a"}, {0, 1, std::nullopt, -1}, {false, false, false, false});
    EXPECT_EQ(outs[0], (Names{"model.a"}));
    EXPECT_EQ(outs[1], (Names{"model.a", "model.b", "source.s"}));
    EXPECT_EQ(outs[2], (Names{"model.a", "model.b", "seed.x", "model.c", "source.s"}));
    EXPECT_EQ(outs[3], (Names{"model.a"})); // a negative depth adds no ancestors
  }
  {
    // Exclusion also drops earlier entries and start nodes; ids already present count once.
    std::vector<Names> outs = {{"seed.old", "model.c"}, {"seed.old"}};
    // add_parents returns the same vector it was given, which the next check confirms by address.
    auto& returned = vp::add_parents(dag, outs, {"model.b", "source.s"}, {1, 1}, {true, false});
    EXPECT_EQ(&returned, &outs);
    EXPECT_EQ(outs[0], (Names{"model.c", "model.b"}));
    // The existing seed.old stays, and model.c is listed once even though it is both a target of
    // model.b and reachable again.
    EXPECT_EQ(outs[1], (Names{"seed.old", "model.b", "seed.x", "model.c", "source.s"}));
  }
  {
    std::vector<Names> outs(1);
    // With depth 0 an unknown start is appended without lookup; asking for depth 1 makes the graph
    // search it and throw.
    vp::add_parents(dag, outs, {"model.unknown"}, {0}, {false});
    EXPECT_EQ(outs[0], (Names{"model.unknown"}));
    EXPECT_THROW(vp::add_parents(dag, outs, {"model.unknown"}, {1}, {false}),
                 vf::NodeNotFoundError);
    std::vector<Names> two(2);
    // Two output lists but only one depth entry: the missing index throws std::out_of_range.
    EXPECT_THROW(vp::add_parents(dag, two, {"model.a"}, {1}, {false, false}), std::out_of_range);
  }
}

TEST(NodeSelection, AncestorsThenDescendantsPerPass) {
  // Edges run child to parent: c reads b, b reads a and the seed.
  const DiGraph dag = graph_of({{"model.c", "model.b"},
                                {"model.b", "model.a"},
                                {"model.b", "seed.s"},
                                {"model.d", "model.c"}});
  // The first pass stops at one step each way. Its list has no seed.s, though seed.s is a direct
  // target of model.b. The second pass, whose third field is false, does list seed.s.
  const auto lists = vp::select_ancestors_and_descendants(
      dag, {"model.b"}, {{1, 1, true}, {std::nullopt, 0, false}, {0, std::nullopt, true}});
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0], (Names{"model.b", "model.a", "model.c"}));
  EXPECT_EQ(lists[1], (Names{"model.b", "model.a", "seed.s"}));
  EXPECT_EQ(lists[2], (Names{"model.b", "model.c", "model.d"}));
}
