// The default dialect: standard double-quoted identifiers, prints any tree in a neutral form.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

const DialectSpec& neutral_dialect() {
  static const DialectSpec spec = [] {
    DialectSpec s;
    s.dialect = Dialect::Neutral;
    s.name = "neutral";
    s.supports_qualify = true;
    s.json_arrows = true;
    s.escape_strings = true;  // E'..' keeps control characters on one line
    s.keeps_double_colon_cast = false; // reads x::t, writes CAST(x AS t)
    return s;
  }();
  return spec;
}

} // namespace vellumark::sql
