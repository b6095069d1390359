// Reporting warnings and errors through the installed message sinks.
#pragma once

#include <string>

namespace j2k::detail {

// Sends the message to the error sink and throws (the sink's exception, or j2k::Error).
[[noreturn]] void raise(const std::string& message);
// Sends the message to the warning sink (if any).
void warn(const std::string& message);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace j2k::detail
