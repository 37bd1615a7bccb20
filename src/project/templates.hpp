// dbt macro texts with placeholders, filled by the macro runner of the warehouse operations.
#pragma once
#include <string_view>

namespace vellumark::project {

inline constexpr std::string_view MACRO_NAME_PLACEHOLDER = "<macro_name>";
inline constexpr std::string_view MACRO_CONTENTS_PLACEHOLDER = "<macro_contents>";
inline constexpr std::string_view SAVE_PATH_PLACEHOLDER = "<save_path>";

inline constexpr std::string_view BASIC_MACRO_TEMPLATE = "{% macro <macro_name>() %}\n"
                                                         "<macro_contents>\n"
                                                         "{% endmacro %}";

inline constexpr std::string_view QUERY_PREVIEW_TEMPLATE =
    "{% macro <macro_name>() %}\n"
    "{% set preview %}\n"
    "<macro_contents>\n"
    "{% endset %}\n"
    "{% set results = run_query(preview) %}\n"
    "{{ results.to_json('<save_path>') }}\n"
    "{% endmacro %}";

// Put after a template's first line: its queries then run inside a read-only transaction,
// so even SQL that escaped its wrapper could not change the warehouse. A statement of its own,
// so no driver must take two at once.
inline constexpr std::string_view READ_ONLY_BEGIN = "{% do run_query('begin read only') %}\n";

} // namespace vellumark::project
