/*
 * Turns a failed input check into an exception: InputContractFailed counts it through
 * BreakAfterContractDialog, then throws through config::ThrowError. As the dialog call answers
 * false, neither the debugger check nor the trap is reached from there.
 */
#include "moxcore/debug/Contract.h"

#include <atomic>
#include <fstream>
#include <string>

namespace moxcore::debug {

namespace {
std::atomic<int> sDialogs{0};
}

bool BreakAfterContractDialog(const char*, const char*, int) {
    sDialogs.fetch_add(1);
    return false;  // this host shows no dialog, so nobody asks to stop
}

int ContractDialogCount() { return sDialogs.load(); }

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 10 characters long, and the number after it is 0 when no process is
        // tracing this one.
        if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
    }
    return false;
}

void InputContractFailed(const char* condition, const char* file, int line) {
    if (BreakAfterContractDialog(condition, file, line) && IsDebuggerAttached()) __builtin_trap();
    config::ThrowError(0, kInputContractViolation, 105, 25, true, {}, {}, {}, {});
}

}  // namespace moxcore::debug
