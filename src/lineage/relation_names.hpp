// Relation names as the warehouse reads them: the dotted parts of a name and the identity of
// the relation it names, so that two spellings of one relation compare equal and two
// relations never do.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"
#include "sql/dialects/dialect.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::lineage {

struct NamePart {
  std::string text; // unquoted text
  bool quoted = false;
};

// The name parts one name token spells (several for BigQuery's quoted `proj.ds.tbl`).
std::vector<NamePart> token_parts(const sql::Token& token, const sql::DialectSpec& dialect);

// The dotted parts of the name that starts at `tokens[first]`, reading at most up to the end
// of the token list; `last` is set to the index of the name's last token. Empty when the token
// there starts no name. Quoted parts that hold dots name several parts where the dialect reads
// them so (BigQuery's `proj.ds.tbl`).
std::vector<NamePart> name_at(const std::vector<sql::Token>& tokens, std::size_t first,
                              const sql::DialectSpec& dialect, std::size_t* last = nullptr);

// The parts of a whole relation name, or absent when the text is not one dotted name.
std::optional<std::vector<NamePart>> split_relation_name(std::string_view relation_name,
                                                         sql::Dialect dialect);

// The parts as the warehouse resolves them (case folded where it folds), joined by a byte no
// name holds; equal for exactly the names of one relation.
std::string relation_identity(const std::vector<NamePart>& parts, sql::Dialect dialect);
// The identity of a whole relation name; a name that is not one dotted name is its own text.
std::string relation_identity(std::string_view relation_name, sql::Dialect dialect);

} // namespace vellumark::lineage
