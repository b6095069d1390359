// The state behind the sv_ calls: configured boards, the handles, sessions and board memory handed out, the
// event log, injected answers, delays and hold points. One instance per process, guarded by one mutex; a
// call's delay, hold and rendering run outside it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Config.h"
#include "j2k/Codestream.h"
#include "sv/SoftBoards.h"
#include "sv/sv.h"

namespace sv::soft {

struct Device {
    int32_t board = 0;
    bool render = false;  // opened for decoding (holds the board)
};

struct RenderHandle {
    Device* device = nullptr;
    int32_t resilience = 0;
};

// Board memory; the handle points at the record, whose third word is the size.
struct Memory {
    sv_memory_record record{};
    RenderHandle* render = nullptr;
    int32_t board = 0;
    std::vector<uint8_t> bytes;
};

enum class CommandKind { Image, Decode, Debayer, Matrix, Lut, Scaler, Render };

struct Command {
    explicit Command(CommandKind k) : kind(k) {}
    CommandKind kind;
    std::shared_ptr<Memory> memory;
    sv_jpeg2000_record decode{};
    sv_matrix_record matrix{};
    sv_1dlut_record lut{};
    sv_scaler_record scaler{};
};

struct Session {
    RenderHandle* render = nullptr;
    uint64_t id = 0;
    uint32_t thread = 0;  // the thread that began it
    std::vector<Command> chain;
    j2k::Codestream codestream;  // one per session
};

struct BoardState {
    explicit BoardState(const BoardConfig& c) : config(c) {}
    BoardConfig config;
    uint64_t memoryUsed = 0;
    bool heldForRender = false;
    std::map<std::string, uint64_t> attempts;  // by call
};

struct HoldState {
    bool arrived = false;
    bool released = false;
};

// What a call was told before it ran: its attempt's injected answer, delay and hold.
struct CallPlan {
    int32_t board = -1;
    uint64_t attempt = 0;
    uint32_t delayMs = 0;
    bool injected = false;
    int64_t answer = 0;
    bool hold = false;
    uint32_t holdTimeoutMs = 0;
};

class Library {
public:
    static Library& Instance();

    std::mutex mutex;
    std::condition_variable holdsChanged;
    std::vector<BoardState> boards;
    bool configured = false;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

    std::map<const void*, std::unique_ptr<Device>> devices;
    std::vector<std::unique_ptr<Device>> closedDevices;  // kept so stale pointers stay harmless
    std::map<const void*, std::unique_ptr<RenderHandle>> renders;
    std::vector<std::unique_ptr<RenderHandle>> closedRenders;
    std::map<const void*, std::unique_ptr<Session>> sessions;
    std::map<const void*, std::shared_ptr<Memory>> memories;
    std::map<std::tuple<int32_t, std::string, uint64_t>, HoldState> holds;
    std::vector<Event> log;
    std::vector<std::string> closeNotes;
    uint64_t nextSession = 1;
    bool holdsReleased = false;  // ReleaseAll: every hold, also those still to come

    // Called with the mutex held.
    void EnsureConfigured();
    void ResetLocked();
    uint64_t Now() const;
    CallPlan Plan(int32_t board, const std::string& call);
    Device* FindDevice(const sv_handle* handle);
    RenderHandle* FindRender(const sv_handle* handle, const sv_render_handle* render);
    Session* FindSession(const sv_handle* handle, const sv_render_handle* render, const sv_render_context* session);
    std::shared_ptr<Memory> FindMemory(const RenderHandle* render, const sv_render_memory* memory);
};

uint32_t ThreadNumber();

}  // namespace sv::soft
