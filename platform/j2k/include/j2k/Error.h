// The exception the decoder raises when a codestream cannot be decoded.
#pragma once

#include <stdexcept>

namespace j2k {

// Thrown for malformed, truncated or unsupported codestreams, exhausted resource limits and
// misuse of the interface, after the message went to the installed error sink (see Messages.h)
// and the sink returned without throwing. Every object involved releases its resources first.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace j2k
