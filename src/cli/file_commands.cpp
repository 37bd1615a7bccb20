// write-yaml and install-dbt: the two commands that need no dbt project.
#include "cli/envelope.hpp"
#include "cli/error_report.hpp"
#include "cli/handlers.hpp"
#include "cli/modify_yaml.hpp"
#include "foundation/atomic_file.hpp"
#include "project/install.hpp"

namespace vellumark::cli {

using foundation::Json;

void write_yaml(const CommandArgs& args) {
  std::optional<std::string> data = args.optional_text("data");
  if (const auto& file = args.optional_text("file"); file && !file->empty()) {
    data = foundation::read_file(*file);
  }
  modify_yaml(args.text("yaml_file_path"), data);
}

void install_dbt(const CommandArgs& args) {
  std::string line;
  try {
    const auto dialect = args.dialect();
    const auto version = args.version();
    auto outcome = project::setup_dbt(dialect, version);
    // A failed install that printed no error still tells the caller what failed.
    if (!outcome.installed && outcome.error_text.empty())
      outcome.error_text = project::adapter_release(dialect, version) + " could not be installed";
    line = encode_envelope(Json::object({{"success", outcome.installed},
                                         {"stderr", outcome.error_text},
                                         {"stdout", outcome.output_text}}));
  } catch (const std::exception& e) {
    line = encode_envelope(error_envelope(error_message(e)));
  } catch (...) {
    line = encode_envelope(error_envelope("unknown error"));
  }
  write_line(line);
}

} // namespace vellumark::cli
