// write-yaml and install-dbt: the two commands that need no dbt project.
#include "cli/envelope.hpp"
#include "cli/error_report.hpp"
#include "cli/handlers.hpp"
#include "foundation/atomic_file.hpp"
#include "project/install.hpp"
#include "project/modify_yaml.hpp"

namespace vellumark::cli {

using foundation::Json;

void write_yaml(const CommandArgs& args) {
  std::optional<std::string> data = args.optional_text("data");
  if (const auto& file = args.optional_text("file"); file && !file->empty()) {
    data = foundation::read_file(*file);
  }
  project::modify_yaml(args.text("yaml_file_path"), data);
}

void install_dbt(const CommandArgs& args) {
  std::string line;
  try {
    const auto dialect = args.dialect();
    const auto version = args.version();
    auto [err, out] = project::setup_dbt(dialect, version);
    // The installer answers with one of two fixed texts when the adapter is in place; anything
    // else is the failed install's own output.
    const std::string package = "dbt-" + std::string(foundation::to_string(dialect)) + " " +
                                std::string(foundation::to_string(version));
    const bool installed = err.empty() && (out == package + " is already installed" ||
                                           out == package + " has been successfully installed");
    if (!installed && err.empty())
      err = package + " could not be installed";
    line =
        encode_envelope(Json::object({{"success", installed}, {"stderr", err}, {"stdout", out}}));
  } catch (const std::exception& e) {
    line = encode_envelope(error_envelope(error_message(e)));
  } catch (...) {
    line = encode_envelope(error_envelope("unknown error"));
  }
  write_line(line);
}

} // namespace vellumark::cli
