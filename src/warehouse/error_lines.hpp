// The warehouse numbers the lines of the whole text it was sent: dbt's query comment and
// statement lines, then our wrapper, then the model. Error records name lines of the model.
#pragma once
#include <string>

namespace vellumark::warehouse {

// `message` with every "LINE n:" that quotes a line of `sent` renumbered to that line of the
// model. `sent` is one of our wrappers: an opening line, the model's lines, a closing line and
// a final line feed; a wrapper line counts as the model line next to it. Where the quoted
// line cannot be found, the number stays.
std::string model_error_lines(const std::string& message, const std::string& sent);

} // namespace vellumark::warehouse
