// write-yaml and install-dbt: the two commands that need no dbt project.
#include "cli/envelope.hpp"
#include "cli/handlers.hpp"
#include "foundation/atomic_file.hpp"
#include "project/install.hpp"
#include "project/modify_yaml.hpp"

namespace vellumark::cli {

using foundation::Json;

void write_yaml(const WriteYamlArgs& args) {
  std::optional<std::string> data = args.data;
  if (const auto& file = args.file; file && !file->empty()) {
    data = foundation::read_file(*file);
  }
  project::modify_yaml(args.yaml_file_path, data);
}

void install_dbt(const InstallDbtArgs& args) {
  print_protected([&] {
    auto outcome = project::setup_dbt(args.dialect, args.version);
    // A failed install that printed no error still tells the caller what failed.
    if (!outcome.installed && outcome.error_text.empty()) {
      outcome.error_text =
          project::adapter_release(args.dialect, args.version) + " could not be installed";
    }
    // This answer alone puts "stderr" before "stdout".
    return Json::object({{"success", outcome.installed},
                         {"stderr", outcome.error_text},
                         {"stdout", outcome.output_text}});
  });
}

} // namespace vellumark::cli
