// Staged files read as a table: @stage, @db.schema.stage/path/file.csv, @~/file, @%table, with
// optional named options (FILE_FORMAT => ..., PATTERN => ...).
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

Node* Parser::parse_stage() {
  Node* table = make(Kind::Table);
  table->comments = take_leading();
  // The location is every token written against the '@' (names, dots, slashes, ~ and %); a
  // comment ends it, and its text is no part of it.
  uint32_t start = peek().pos;
  uint32_t end = advance().end;
  while (!at_end() && !peek().space_before && peek().comments.empty() && !is_op("(") &&
         !is_op(")") && !is_op(",") && !is_op(";") && peek().type != TokenType::String)
    end = advance().end;
  std::string location(sql_.substr(start, end - start));
  if (location.size() < 2 || location.find_first_of("/-#") == 1)
    fail("expected a stage name after '@'");
  table->set(Slot::This, make(Kind::Var, std::move(location)));
  if (is_op("(") && is_name_token(1) && is_op("=>", 2)) {
    advance();
    do {
      table->append(Slot::Args, parse_function_arg(table, 0));
    } while (match_op(","));
    expect_op(")");
  }
  return table;
}

} // namespace vellumark::sql
