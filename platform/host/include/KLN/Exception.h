#pragma once
// Exceptions of the host's foundation library.

#include <cstdint>
#include <exception>
#include <string>

#include "FrameworkExport.h"

namespace KLN {

class FRAMEWORK_API Exception : public std::exception {
public:
    explicit Exception(std::string message, int32_t code = 0);
    ~Exception() override;
    const char* what() const noexcept override;
    int32_t GetCode() const noexcept { return mCode; }

private:
    std::string mMessage;
    int32_t mCode;
};

// An operation needed an interface object and found none.
class FRAMEWORK_API NullInterfaceException : public Exception {
public:
    NullInterfaceException();
    ~NullInterfaceException() override;
};

}  // namespace KLN
