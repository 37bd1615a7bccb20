// The per-model part of a lineage request on a few threads: each selected model is processed,
// cut into its query levels, traced and folded on its own, and its tree freed as soon as its
// graph is built; the calling thread composes the folded graphs in the order asked for. The
// graph and the records come out as a plain loop over the models would make them.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/digraph.hpp"
#include "foundation/error_record.hpp"
#include "lineage/polyparse.hpp"
#include "lineage/usage_kinds.hpp"

namespace vellumark::lineage {

// The column graph of the models named in `order` (relation placeholders), composed in that
// order; the others are processed for their records only. Appends to `errors` every model's
// processing records in manifest order, then the cycles' records in `order`. `threads`: how
// many work on the models (absent: as many as the machine has, up to a few).
foundation::DiGraph compose_model_graphs(const PreparedRequest& request,
                                         const std::vector<std::string>& order,
                                         const LineageFilter& filter,
                                         std::vector<foundation::VellumarkCliError>& errors,
                                         std::optional<std::size_t> threads = std::nullopt);

} // namespace vellumark::lineage
