/*
 * Pairs an exception message with a numeric code, and derives from that a ready-made exception for
 * null interfaces.
 */
#include "KLN/Exception.h"

#include <utility>

namespace KLN {

Exception::Exception(std::string message, int32_t code) : mMessage(std::move(message)), mCode(code) {}
Exception::~Exception() = default;
const char* Exception::what() const noexcept { return mMessage.c_str(); }

NullInterfaceException::NullInterfaceException() : Exception("null interface") {}
NullInterfaceException::~NullInterfaceException() = default;

}  // namespace KLN
