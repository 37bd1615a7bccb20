// The plain report of an error that escaped a handler: the error's kind and its message.
#pragma once
#include <exception>
#include <string>

namespace vellumark::cli {

std::string error_type_name(const std::exception& error);

// "Error: <kind>: <message>" and a line feed.
std::string plain_error_report(const std::exception& error);

// The message text of an error as envelopes carry it.
std::string error_message(const std::exception& error);

} // namespace vellumark::cli
