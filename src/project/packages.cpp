/*
 * Builds the pip command line and runs it as one blocking child process.
 */
#include "project/packages.hpp"

#include "foundation/process.hpp"
#include "project/bridge_client.hpp"

namespace vellumark::project {

foundation::ProcessResult run_pip(const std::vector<std::string>& args, bool capture_stderr) {
  foundation::ProcessOptions options;
  options.argv = {BridgeClient::find_interpreter(), "-m", "pip"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // Without capture, pip's errors reach this program's stderr directly and the result carries no
  // error text.
  options.stderr_mode =
      capture_stderr ? foundation::OutputMode::Capture : foundation::OutputMode::Inherit;
  return foundation::run_process(options);
}

} // namespace vellumark::project
