// Identifier normalisation: every identifier in the form the warehouse resolves it to, so that
// names compare as plain text afterwards.
#pragma once
#include <string>
#include <string_view>

#include "sql/syntax/ast.hpp"
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

enum class CaseFold : uint8_t { Lower, Upper };

// How one warehouse resolves names.
struct CaseRule {
  Dialect dialect;
  CaseFold unquoted;     // unquoted names are folded this way
  bool quoted_folded;    // names match regardless of case even when quoted
  bool tables_keep_case; // table paths are case-sensitive, quoted or not
};

const CaseRule& case_rule(Dialect dialect);

// The name as the dialect resolves it; `is_table` marks parts of a table path.
std::string normalize_name(std::string_view name, bool quoted, Dialect dialect,
                           bool is_table = false);

// Folds every identifier of the tree in place; returns `root`.
Node* normalize_identifiers(Node* root, Dialect dialect);

} // namespace vellumark::sql
