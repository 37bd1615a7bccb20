// SQL generation: any tree or node back to one line of SQL in a dialect. Printed SQL is UTF-8:
// a name or string holding other bytes that the dialect has no escape for throws ParseError.
#pragma once
#include <string>

#include "sql/dialects/dialect.hpp"
#include "sql/syntax/ast.hpp"

namespace vellumark::sql {

struct GenerateOptions {
  Dialect dialect = Dialect::Neutral;
  bool comments = true; // attached comments written as /* ... */ before their node
};

std::string generate(const Node* node, const GenerateOptions& options = {});
std::string generate(const Node* node, Dialect dialect, bool comments = true);
// The tree's root in the tree's own dialect.
std::string generate(const Tree& tree, bool comments = true);

// Whether a name must be quoted to be read back as the same identifier.
// In alias position more words need quotes; `keywords` false checks the characters only.
bool needs_quotes(std::string_view name, const DialectSpec& dialect, bool alias_position = false,
                  bool keywords = true);

} // namespace vellumark::sql
