/*
 * Maps an exception's dynamic type to a short kind name, and formats the plain report as "Error:
 * ", that name, ": " and what().
 */
#include "cli/error_report.hpp"

#include <filesystem>
#include <system_error>

#include "foundation/error.hpp"
#include "foundation/json_reader.hpp"

namespace vellumark::cli {

// The checks run in order, so filesystem_error, which derives from system_error, is tested before
// it. A missing path gives FileNotFoundError, other filesystem errors give OSError, and unmatched
// types give "Error".
std::string error_type_name(const std::exception& error) {
  if (dynamic_cast<const foundation::VellumarkError*>(&error) != nullptr)
    return "Exception";
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    if (fs->code() == std::errc::no_such_file_or_directory)
      return "FileNotFoundError";
    return "OSError";
  }
  if (dynamic_cast<const std::system_error*>(&error) != nullptr)
    return "OSError";
  if (dynamic_cast<const foundation::JsonParseError*>(&error) != nullptr)
    return "JSONDecodeError";
  if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr)
    return "ValueError";
  if (dynamic_cast<const std::out_of_range*>(&error) != nullptr)
    return "KeyError";
  return "Error";
}

std::string error_message(const std::exception& error) {
  return error.what();
}

std::string plain_error_report(const std::exception& error) {
  return "Error: " + error_type_name(error) + ": " + error_message(error) + "\n";
}

} // namespace vellumark::cli
