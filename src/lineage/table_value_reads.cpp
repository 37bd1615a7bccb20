#include "lineage/table_value_reads.hpp"

namespace vellumark::lineage {

bool TableValueReads::reads(const sql::Node* column, std::vector<std::string>& out) const {
  if (valued_.empty())
    return false;
  const std::string_view qualifier = column->table_name();
  // Unqualified, only a value table's own name or its offset reads it.
  const bool bare = qualifier.empty() && scope_->reads_value_table(column);
  if (qualifier.empty() && !bare)
    return false;
  for (const Valued& v : valued_) {
    const bool hit =
        bare ? (column->name() == v.name || column->name() == v.offset) : qualifier == v.name;
    if (hit) {
      out.insert(out.end(), v.reads.begin(), v.reads.end());
      return true;
    }
  }
  return false;
}

} // namespace vellumark::lineage
