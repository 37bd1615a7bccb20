// The default dialect: standard double-quoted identifiers, prints any tree in a neutral form.
#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

const DialectSpec& neutral_dialect() {
  static const DialectSpec spec{
      .dialect = Dialect::Neutral,
      .name = "neutral",
      .escape_strings = true, // E'..' keeps control characters on one line
      .json_arrows = true,
      .supports_qualify = true,
      .keeps_double_colon_cast = false, // reads x::t, writes CAST(x AS t)
  };
  return spec;
}

} // namespace vellumark::sql
