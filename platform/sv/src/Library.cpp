/*
 * Holds the process-wide state of the software boards and the functions that configure, observe
 * and steer it. Configuration text becomes BoardState entries; Plan counts each call on a board
 * and works out its delay, injected answer and hold, while the Find methods turn raw handles into
 * the objects behind them. The free functions that touch this state lock the mutex themselves, so
 * they must not be called with it held, whereas the Library methods leave locking to the caller.
 * Boards come from an explicit configuration or, on first need, from the environment, and
 * `configured` keeps the second from overriding the first.
 */
#include "Library.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sv::soft {

Library& Library::Instance() {
    // Never destroyed: threads may still call in while the process exits.
    static Library* library = new Library;
    return *library;
}

// Threads are numbered from 1 in the order in which they first ask. A thread keeps its number for
// life, and the number does not pass to a later thread when it ends.
uint32_t ThreadNumber() {
    static std::atomic<uint32_t> next{1};
    thread_local const uint32_t number = next.fetch_add(1);
    return number;
}

// Nanoseconds since the last reset, or since construction before any. The steady clock keeps later
// readings from falling behind earlier ones when the system time is changed.
uint64_t Library::Now() const {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch).count());
}

// Leaves `configured` alone. Configure and Reset set it afterwards, so a library cleared on
// purpose does not load the environment's file at the next EnsureConfigured.
void Library::ResetLocked() {
    for (auto& [key, hold] : holds) hold.released = true;
    holdsChanged.notify_all();
    // Sessions and memory go first: they point at render handles and devices.
    sessions.clear();
    memories.clear();
    renders.clear();
    closedRenders.clear();
    devices.clear();
    closedDevices.clear();
    holds.clear();
    boards.clear();
    log.clear();
    closeNotes.clear();
    nextSession = 1;
    holdsReleased = false;
    epoch = std::chrono::steady_clock::now();
}

void Library::EnsureConfigured() {
    if (configured) return;
    // Set before the file is read, so a missing or malformed file is tried once and leaves zero
    // boards. The parser's message is dropped here; ConfigureFromEnvironment passes it on.
    configured = true;
    const char* path = std::getenv("SV_SOFTBOARDS");
    if (path == nullptr || *path == '\0') return;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (auto parsed = ParseConfig(text.str(), error)) {
        for (const BoardConfig& c : *parsed) boards.emplace_back(c);
    }
}

// Run this once per call, since each run advances the attempt count. It only describes what is to
// happen and does not sleep or wait under the mutex. A board number out of range gives a plan with
// attempt 0 and no delay, answer or hold.
CallPlan Library::Plan(int32_t board, const std::string& call) {
    CallPlan plan;
    plan.board = board;
    if (board < 0 || size_t(board) >= boards.size()) return plan;
    BoardState& b = boards[size_t(board)];
    plan.attempt = ++b.attempts[call];
    if (auto it = b.config.delays.find(call); it != b.config.delays.end()) plan.delayMs = it->second;
    if (auto it = b.config.answers.find(call); it != b.config.answers.end()) {
        // There is no early exit, so the last match wins: given answer 5 for `*` and then answer 7
        // for `2`, attempt 1 gets 5 and attempt 2 gets 7.
        for (const Injection& injection : it->second) {
            if (injection.attempts.Contains(plan.attempt)) {
                plan.injected = true;
                plan.answer = injection.answer;
            }
        }
    }
    if (auto it = b.config.holds.find(call); it != b.config.holds.end()) {
        for (const Hold& hold : it->second) {
            if (hold.attempt == plan.attempt) {
                plan.hold = true;
                plan.holdTimeoutMs = hold.timeoutMs;
            }
        }
    }
    return plan;
}

// The handle is only compared as a map key and not read through, so an unknown pointer just gives
// nullptr.
Device* Library::FindDevice(const sv_handle* handle) {
    const auto it = devices.find(handle);
    return it == devices.end() ? nullptr : it->second.get();
}

RenderHandle* Library::FindRender(const sv_handle* handle, const sv_render_handle* render) {
    Device* device = FindDevice(handle);
    const auto it = renders.find(render);
    // A render handle counts only together with its own device; one paired with another device's
    // handle is refused. FindSession applies the same test one level down.
    if (device == nullptr || it == renders.end() || it->second->device != device) return nullptr;
    return it->second.get();
}

Session* Library::FindSession(const sv_handle* handle, const sv_render_handle* render,
                              const sv_render_context* session) {
    RenderHandle* r = FindRender(handle, render);
    const auto it = sessions.find(session);
    if (r == nullptr || it == sessions.end() || it->second->render != r) return nullptr;
    return it->second.get();
}

// The returned shared_ptr keeps the bytes alive for the caller even if the map entry is erased
// once the mutex is let go.
std::shared_ptr<Memory> Library::FindMemory(const RenderHandle* render, const sv_render_memory* memory) {
    const auto it = memories.find(memory);
    if (render == nullptr || it == memories.end() || it->second->render != render) return nullptr;
    return it->second;
}

// ---------------------------------------------------------------------------------------------------------
// The control interface.

bool Configure(const std::string& text, std::string* error) {
    std::string message;
    auto parsed = ParseConfig(text, message);
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The reset comes before the parse result is looked at, so bad text also ends the old boards
    // and handles and leaves zero boards.
    lib.ResetLocked();
    lib.configured = true;
    if (!parsed) {
        if (error) *error = message;
        return false;
    }
    for (const BoardConfig& c : *parsed) lib.boards.emplace_back(c);
    return true;
}

bool ConfigureFromFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        // Brings an unreadable file to the same end as bad text. No lock is held here because
        // Configure takes the mutex itself.
        Configure("");
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return Configure(text.str(), error);
}

bool ConfigureFromEnvironment(std::string* error) {
    const char* path = std::getenv("SV_SOFTBOARDS");
    // An unset variable is a success with zero boards, not an error.
    if (path == nullptr || *path == '\0') return Configure("", error);
    return ConfigureFromFile(path, error);
}

void Reset() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.ResetLocked();
    lib.configured = true;
}

uint32_t BoardCount() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The first use may read the configuration file at this point, with the mutex held.
    lib.EnsureConfigured();
    return uint32_t(lib.boards.size());
}

std::vector<Event> Log() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.log;
}

void ClearLog() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.log.clear();
}

// For the record `a=1 b=x=y`, key b gives x=y, since a word is split at its first equals sign. The
// first matching word wins, and a missing key looks the same as an empty value.
std::string Field(const Event& event, const std::string& key) {
    std::istringstream in(event.record);
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos && word.compare(0, eq, key) == 0 && eq == key.size()) return word.substr(eq + 1);
    }
    return "";
}

std::vector<std::string> LeakReport() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The collected notes come first, then whatever is still open. The maps are keyed by address,
    // so the order within a group is not the order of opening.
    std::vector<std::string> report = lib.closeNotes;
    for (const auto& [key, device] : lib.devices) {
        report.push_back("board " + std::to_string(device->board) + ": device still open" +
                         (device->render ? " for decoding" : ""));
    }
    for (const auto& [key, render] : lib.renders) {
        report.push_back("board " + std::to_string(render->device->board) + ": render handle still open");
    }
    for (const auto& [key, session] : lib.sessions) {
        report.push_back("board " + std::to_string(session->render->device->board) + ": session " +
                         std::to_string(session->id) + " of thread " + std::to_string(session->thread) + " still open");
    }
    for (const auto& [key, memory] : lib.memories) {
        report.push_back("board " + std::to_string(memory->board) + ": memory of type " +
                         std::to_string(memory->record.type) + ", " + std::to_string(memory->record.size) +
                         " bytes, not freed");
    }
    return report;
}

bool WaitUntilHeld(int32_t board, const std::string& call, uint32_t attempt, uint32_t timeoutMs) {
    Library& lib = Library::Instance();
    std::unique_lock<std::mutex> lock(lib.mutex);
    // The entry is looked up afresh at each wake because a reset may clear the map during the
    // wait. operator[] creates a missing entry, so waiting can begin before the call arrives. A
    // false result means that the time ran out.
    return lib.holdsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return lib.holds[{board, call, attempt}].arrived;
    });
}

void Release(int32_t board, const std::string& call, uint32_t attempt) {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Creates the entry if the call has not arrived yet, so an early release is recorded.
    lib.holds[{board, call, attempt}].released = true;
    lib.holdsChanged.notify_all();
}

void ReleaseAll() {
    Library& lib = Library::Instance();
    std::lock_guard<std::mutex> lock(lib.mutex);
    for (auto& [key, hold] : lib.holds) hold.released = true;
    lib.holdsReleased = true;
    lib.holdsChanged.notify_all();
}

}  // namespace sv::soft
