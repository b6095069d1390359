#pragma once
// Input contracts: a failed precondition offers the contract dialog (this host shows none and
// answers false), traps only when asked to and a debugger is attached, then raises the input-contract
// error.

#include "FrameworkExport.h"
#include "moxcore/config/Error.h"

namespace moxcore::debug {

inline constexpr char kInputContractViolation[] =
    "$$$/moxcore/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";

FRAMEWORK_API bool BreakAfterContractDialog(const char* condition, const char* file, int line);
FRAMEWORK_API bool IsDebuggerAttached();

// How many contract dialogs were offered in this process (for tests).
FRAMEWORK_API int ContractDialogCount();

// The whole failure path of one precondition; raises config::Error.
[[noreturn]] FRAMEWORK_API void InputContractFailed(const char* condition, const char* file, int line);

}  // namespace moxcore::debug

#define MOX_INPUT_CONTRACT(condition)                                                            \
    do {                                                                                         \
        if (!(condition)) ::moxcore::debug::InputContractFailed(#condition, __FILE__, __LINE__); \
    } while (0)
