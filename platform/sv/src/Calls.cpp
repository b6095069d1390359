// The sv_ calls of the software boards.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "Library.h"
#include "Render.h"

namespace sv::soft {

namespace {

// Size a caller must state for a malloc descriptor. sv_render_malloc tests against this number but
// copies sizeof(sv_memory_descriptor) bytes, so the two have to stay equal.
constexpr uint32_t kDescriptorSize = 24;
// 65536 bytes hold four blocks of 4096 32-bit values. The log text in sv_render_push_1dlut reads
// the first three, up to index 12287, so this size also bounds that read.
constexpr uint32_t kLutBytes = 0x10000;

// What a resolve step found, held by value so that RunCall can still log board and session after
// the body has closed the handle. Board -1 stands for no known board, session 0 for a call outside
// a session.
struct Target {
    bool valid = false;
    int32_t board = -1;
    uint64_t session = 0;
};

// The longest result is "0x", 16 digits and the terminator, 19 characters, so the buffer cannot
// cut it short.
std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, v);
    return text;
}

// 17 significant digits are enough to read back the same double, so different coefficients never
// look alike in the log. The price is that 0.1 is written as 0.10000000000000001.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Both halves are widened first, because shifting a 32-bit value by 32 is undefined. Low 0x10 with
// high 0x1 gives 0x100000010.
uint64_t HostAddress(uint32_t low, uint32_t high) { return uint64_t(low) | (uint64_t(high) << 32); }

// One call: resolve its handles (an unknown one answers 10), its attempt's plan (delay, hold, injected
// answer), the body, the log entry.
int RunCall(const char* call, const std::string& record, const std::function<Target(Library&)>& resolve,
            const std::function<int(Library&)>& body) {
    Library& lib = Library::Instance();
    Target target;
    CallPlan plan;
    uint64_t start = 0;
    {
        // The lock covers only the resolve step and the plan. A resolve function therefore must
        // not lock, while a body runs without the lock and has to take it itself; locking this
        // std::mutex twice on one thread would hang or worse.
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.EnsureConfigured();
        // Taken before the delay and the hold, so the logged span includes both as well as the
        // body.
        start = lib.Now();
        target = resolve(lib);
        // A call on an unknown handle is logged under board -1 and session 0 and leaves before a
        // plan is asked for, so it gets no delay, hold or injected answer.
        if (!target.valid) {
            lib.log.push_back(Event{start, lib.Now(), -1, ThreadNumber(), 0, call, record, SV_ERROR_SVNULL});
            return SV_ERROR_SVNULL;
        }
        plan = lib.Plan(target.board, call);
    }
    // Sleeps with the mutex free, so calls on other threads go on during the delay.
    if (plan.delayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan.delayMs));
    if (plan.hold) {
        std::unique_lock<std::mutex> lock(lib.mutex);
        // Board, call name and attempt together pick out one hold, so a test can stop one
        // particular attempt of a call and let the others pass.
        const auto key = std::make_tuple(target.board, std::string(call), plan.attempt);
        // Set and announced before waiting, so that a thread watching for this call can tell it
        // has got here.
        lib.holds[key].arrived = true;
        lib.holdsChanged.notify_all();
        // The wait gives up the mutex and ends when this hold is released, when all holds are
        // released, or at the timeout. The result is not looked at: a hold that times out simply
        // goes on to the body.
        lib.holdsChanged.wait_for(lock, std::chrono::milliseconds(plan.holdTimeoutMs),
                                  [&] { return lib.holds[key].released || lib.holdsReleased; });
    }
    int64_t answer = 0;
    // An injected answer other than SV_TRANSFER_QUEUED replaces the body, so the call changes no
    // state and sets none of its out parameters.
    if (plan.injected && plan.answer != SV_TRANSFER_QUEUED) {
        answer = plan.answer;
    } else {
        answer = body(lib);
        // An injected SV_TRANSFER_QUEUED still does the work and only replaces a success. If the
        // body answers SV_ERROR_PARAMETER, that error is what the caller gets.
        if (plan.injected && answer == SV_OK) answer = SV_TRANSFER_QUEUED;
    }
    {
        // The entry is added once the call is done, so the log runs in order of completion. A call
        // held for a second comes after a shorter one that started later; the start time shows the
        // difference.
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.log.push_back(Event{start, lib.Now(), target.board, ThreadNumber(), target.session, call, record, answer});
    }
    return int(answer);
}

// Runs inside RunCall's lock, like the two resolvers below. The default Target of an unknown
// handle has valid false, which RunCall turns into SV_ERROR_SVNULL.
Target DeviceTarget(Library& lib, const sv_handle* handle) {
    Device* d = lib.FindDevice(handle);
    return d ? Target{true, d->board, 0} : Target{};
}

Target RenderTarget(Library& lib, const sv_handle* handle, const sv_render_handle* render) {
    RenderHandle* r = lib.FindRender(handle, render);
    return r ? Target{true, r->device->board, 0} : Target{};
}

// The only resolver that fills in a session id, which is how log entries of chain calls can be
// matched to their session.
Target SessionTarget(Library& lib, const sv_handle* handle, const sv_render_handle* render,
                     const sv_render_context* session) {
    Session* s = lib.FindSession(handle, render, session);
    return s ? Target{true, s->render->device->board, s->id} : Target{};
}

// Adds a command to a session's chain after checking its memory (of the given type, or none).
int Push(Library& lib, const sv_handle* handle, const sv_render_handle* render, const sv_render_context* session,
         const sv_render_memory* memory, uint32_t memoryType, Command command) {
    // Takes the lock itself, so a body must not hold it when calling Push.
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Looked up again although RunCall has resolved it: the mutex was free in between, and another
    // thread may have ended the session during a delay or hold.
    Session* s = lib.FindSession(handle, render, session);
    if (s == nullptr) return SV_ERROR_SVNULL;
    if (memoryType != 0) {
        // The command keeps a shared pointer, so memory freed after the push stays alive until the
        // chain is issued, cleared or destroyed. Unknown memory and memory of the wrong type both
        // answer SV_ERROR_PARAMETER, and nothing is added.
        command.memory = lib.FindMemory(s->render, memory);
        if (!command.memory || command.memory->record.type != memoryType) return SV_ERROR_PARAMETER;
    }
    s->chain.push_back(std::move(command));
    return SV_OK;
}

// Accepts "PCI,card:" with a number and nothing after it. On failure the card is left as it was.
bool ParseDevice(const char* device, uint32_t& card) {
    if (device == nullptr) return false;
    unsigned value = 0;
    int used = 0;
    // %n stores how many characters were read and does not count in sscanf's result, hence the
    // comparison with 1. "PCI,card:3" reads 10 characters and ends there; "PCI,card:3x" leaves the
    // x and is refused.
    if (std::sscanf(device, "PCI,card:%u%n", &value, &used) != 1 || device[used] != '\0') return false;
    card = value;
    return true;
}

}  // namespace

}  // namespace sv::soft

using namespace sv::soft;

extern "C" {

int sv_openex(sv_handle** handle, const char* device, int mode, int flags, int reserved1, int reserved2) {
    uint32_t card = 0;
    const bool named = ParseDevice(device, card);
    const std::string record = std::string("device=") + (device ? device : "(null)") + " mode=" + std::to_string(mode) +
                               " flags=" + Hex(uint32_t(flags));
    return RunCall(
        "sv_openex", record,
        [&](Library&) {
            // There is no handle to resolve yet, so the target is always valid. The limit of 64
            // only decides which board the plan and the log name: card 70 goes down as -1, and the
            // body then checks the card against the real number of boards.
            return Target{true, named && card < 64 ? int32_t(card) : -1, 0};
        },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            // Checked before the device name, so a bad mode on an unknown card answers
            // SV_ERROR_PARAMETER. The out pointer is cleared only after this test, since it may be
            // null here.
            if (handle == nullptr || mode != 1 || reserved1 != 0 || reserved2 != 0 ||
                (flags != SV_OPEN_PROBE && flags != SV_OPEN_RENDER)) {
                return SV_ERROR_PARAMETER;
            }
            *handle = nullptr;
            if (!named || card >= lib.boards.size()) return SV_ERROR_DEVICENOTFOUND;
            BoardState& board = lib.boards[card];
            // A render open has the board to itself: until it is closed, each further open is
            // refused, probes included. An open probe sets no such mark and does not stop a later
            // render open.
            if (board.config.inUse || board.heldForRender) return SV_ERROR_DEVICEINUSE;
            auto d = std::make_unique<Device>();
            d->board = int32_t(card);
            d->render = flags == SV_OPEN_RENDER;
            board.heldForRender = d->render;
            *handle = reinterpret_cast<sv_handle*>(d.get());
            // The map owns the device, and the device's address is the handle given out. The move
            // only takes place inside the assignment, so d.get() still yields the address for the
            // key.
            lib.devices[d.get()] = std::move(d);
            return SV_OK;
        });
}

int sv_close(sv_handle* handle) {
    return RunCall(
        "sv_close", "", [&](Library& lib) { return DeviceTarget(lib, handle); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            // A second thread may have closed the same handle since RunCall resolved it; that
            // later call ends here.
            auto it = lib.devices.find(handle);
            if (it == lib.devices.end()) return SV_ERROR_SVNULL;
            Device* d = it->second.get();
            // Closing a device on a thread that began a session still open on it is noted but not
            // refused. The note needs d and the session's render handle, so it is written before
            // anything is moved away.
            for (const auto& [key, s] : lib.sessions) {
                if (s->render->device == d && s->thread == ThreadNumber()) {
                    lib.closeNotes.push_back("board " + std::to_string(d->board) + ": closed on thread " +
                                             std::to_string(ThreadNumber()) + ", which holds session " +
                                             std::to_string(s->id) + " of it");
                }
            }
            // Only the render open set this mark, so closing a probe must not clear it for another
            // handle.
            if (d->render) lib.boards[size_t(d->board)].heldForRender = false;
            // Its render handles go with it; sessions and memory still held stay in the leak report.
            for (auto r = lib.renders.begin(); r != lib.renders.end();) {
                if (r->second->device == d) {
                    // Moved aside instead of destroyed, because sessions and memory keep plain
                    // pointers to their render handle.
                    lib.closedRenders.push_back(std::move(r->second));
                    r = lib.renders.erase(r);
                } else {
                    ++r;
                }
            }
            // Kept for the same reason: a session left open still reaches its board through render
            // and device. Erasing comes after the move, as it invalidates the iterator.
            lib.closedDevices.push_back(std::move(it->second));
            lib.devices.erase(it);
            return SV_OK;
        });
}

// Driver, firmware, alignment and bus come from their own configuration fields, whatever the
// index. Any other code needs a configured entry for that exact pair of code and index.
int sv_query(sv_handle* handle, int code, int index, int* value) {
    const std::string record = "code=" + std::to_string(code) + " index=" + std::to_string(index);
    return RunCall(
        "sv_query", record, [&](Library& lib) { return DeviceTarget(lib, handle); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            Device* d = lib.FindDevice(handle);
            if (d == nullptr) return SV_ERROR_SVNULL;
            if (value == nullptr) return SV_ERROR_PARAMETER;
            const BoardConfig& c = lib.boards[size_t(d->board)].config;
            // The fourth part goes into the top byte, ahead of the first three: {1, 2, 3, 4}
            // becomes 0x04010203. The casts keep a part of 128 or more from being shifted into the
            // sign bit of an int.
            auto version = [](const uint8_t v[4]) {
                return int(uint32_t(v[3]) << 24 | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2]);
            };
            switch (code) {
            case SV_QUERY_DRIVER: *value = version(c.driver); return SV_OK;
            case SV_QUERY_FIRMWARE: *value = version(c.firmware); return SV_OK;
            case SV_QUERY_ALIGNMENT: *value = int(c.alignment); return SV_OK;
            case SV_QUERY_BUS: *value = c.bus; return SV_OK;
            }
            const auto it = c.queries.find({code, index});
            // An unconfigured pair leaves the caller's value untouched.
            if (it == c.queries.end()) return SV_ERROR_PARAMETER;
            *value = it->second;
            return SV_OK;
        });
}

int sv_storage_status(sv_handle* handle, int mode, void* in, void* out, int size, int flags) {
    const std::string record =
        "mode=" + Hex(uint32_t(mode)) + " size=" + std::to_string(size) + " flags=" + std::to_string(flags);
    return RunCall(
        "sv_storage_status", record, [&](Library& lib) { return DeviceTarget(lib, handle); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            Device* d = lib.FindDevice(handle);
            if (d == nullptr) return SV_ERROR_SVNULL;
            // The input record must be present, but its contents are not read; the mode alone
            // selects the answer.
            if (in == nullptr || out == nullptr || size != SV_STORAGE_RECORD_SIZE) return SV_ERROR_PARAMETER;
            const BoardConfig& c = lib.boards[size_t(d->board)].config;
            const auto it = c.storage.find(uint32_t(mode));
            if (it == c.storage.end()) return SV_ERROR_PARAMETER;
            auto* bytes = static_cast<uint8_t*>(out);
            // Clears the whole record first, so each field other than the three below reads as 0
            // instead of what the caller's buffer held.
            std::memset(bytes, 0, SV_STORAGE_RECORD_SIZE);
            // Copied bytewise, since the caller's buffer need not be aligned for 32-bit values.
            std::memcpy(bytes + SV_STORAGE_BYTES_PER_PIXEL_OFFSET, &it->second.bytesPerPixel, 4);
            std::memcpy(bytes + SV_STORAGE_LINE_MULTIPLE_OFFSET, &it->second.lineMultiple, 4);
            std::memcpy(bytes + SV_STORAGE_PIXEL_MULTIPLE_OFFSET, &it->second.pixelMultiple, 4);
            return SV_OK;
        });
}

int sv_render_open(sv_handle* handle, sv_render_handle** render) {
    return RunCall(
        "sv_render_open", "", [&](Library& lib) { return DeviceTarget(lib, handle); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            Device* d = lib.FindDevice(handle);
            if (d == nullptr) return SV_ERROR_SVNULL;
            // A device opened as a probe cannot have render handles.
            if (render == nullptr || !d->render) return SV_ERROR_PARAMETER;
            auto r = std::make_unique<RenderHandle>();
            // A plain pointer, which stays good after sv_close because closed devices are kept in
            // lib.closedDevices.
            r->device = d;
            *render = reinterpret_cast<sv_render_handle*>(r.get());
            lib.renders[r.get()] = std::move(r);
            return SV_OK;
        });
}

int sv_render_close(sv_handle* handle, sv_render_handle* render) {
    return RunCall(
        "sv_render_close", "", [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            if (lib.FindRender(handle, render) == nullptr) return SV_ERROR_SVNULL;
            auto it = lib.renders.find(render);
            // Sessions and memory made under this handle are not released here. They still point
            // at it, so it is kept, and its memory goes on counting in the board's memoryUsed.
            lib.closedRenders.push_back(std::move(it->second));
            lib.renders.erase(it);
            return SV_OK;
        });
}

int sv_render_option_set(sv_handle* handle, sv_render_handle* render, int option, int value) {
    const std::string record = "option=" + std::to_string(option) + " value=" + std::to_string(value);
    return RunCall(
        "sv_render_option_set", record, [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            RenderHandle* r = lib.FindRender(handle, render);
            if (r == nullptr) return SV_ERROR_SVNULL;
            // Resilience is the one option known here; a negative value is refused and the earlier
            // setting stays.
            if (option != SV_RENDER_OPTION_RESILIENCE || value < 0) return SV_ERROR_PARAMETER;
            r->resilience = value;
            return SV_OK;
        });
}

int sv_render_begin(sv_handle* handle, sv_render_handle* render, sv_render_context** session) {
    return RunCall(
        "sv_render_begin", "", [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            RenderHandle* r = lib.FindRender(handle, render);
            if (r == nullptr) return SV_ERROR_SVNULL;
            if (session == nullptr) return SV_ERROR_PARAMETER;
            auto s = std::make_unique<Session>();
            s->render = r;
            // Counts up under the lock, so ids differ even when a new session happens to get the
            // address of an ended one.
            s->id = lib.nextSession++;
            // The thread that begins the session counts as its holder; sv_close compares against
            // this.
            s->thread = ThreadNumber();
            *session = reinterpret_cast<sv_render_context*>(s.get());
            lib.sessions[s.get()] = std::move(s);
            return SV_OK;
        });
}

int sv_render_end(sv_handle* handle, sv_render_handle* render, sv_render_context* session) {
    return RunCall(
        "sv_render_end", "", [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            std::unique_ptr<Session> ended;  // destroyed outside the lock
            std::lock_guard<std::mutex> lock(lib.mutex);
            if (lib.FindSession(handle, render, session) == nullptr) return SV_ERROR_SVNULL;
            auto it = lib.sessions.find(session);
            // Locals are destroyed in reverse order, so the lock is released first and the
            // session, with its chain and codestream, is freed afterwards without blocking other
            // calls.
            ended = std::move(it->second);
            lib.sessions.erase(it);
            return SV_OK;
        });
}

int sv_render_malloc(sv_handle* handle, sv_render_handle* render, sv_render_memory** memory, int type,
                     int descriptorSize, void* descriptor) {
    sv_memory_descriptor d{};
    // Read before the handles are resolved, so that the log can show it. A null or wrongly sized
    // descriptor leaves zeros, which are logged, and the body refuses the call.
    if (descriptor != nullptr && descriptorSize == int(kDescriptorSize)) std::memcpy(&d, descriptor, sizeof d);
    const std::string record = "type=" + std::to_string(type) + " width=" + std::to_string(d.width) +
                               " height=" + std::to_string(d.height) +
                               (type == SV_MEMORY_OUTPUT ? " mode=" : " size=") +
                               (type == SV_MEMORY_OUTPUT ? Hex(d.sizeOrMode) : std::to_string(d.sizeOrMode));
    return RunCall(
        "sv_render_malloc", record, [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            RenderHandle* r = lib.FindRender(handle, render);
            if (r == nullptr) return SV_ERROR_SVNULL;
            if (memory == nullptr || descriptor == nullptr || descriptorSize != int(kDescriptorSize) || d.width == 0 ||
                d.height == 0 || (type != SV_MEMORY_COMPRESSED && type != SV_MEMORY_OUTPUT)) {
                return SV_ERROR_PARAMETER;
            }
            // For compressed memory the field is the size in bytes; for output memory it is a
            // mode, and the size follows from mode, width and height.
            uint64_t bytes = d.sizeOrMode;
            if (type == SV_MEMORY_OUTPUT) {
                if (!IsRenderMode(d.sizeOrMode)) return SV_ERROR_PARAMETER;
                const uint64_t rowBytes = ModeRowBytes(d.sizeOrMode, d.width);
                // Divides rather than multiplies, so the test itself cannot overflow; the height
                // is known not to be 0. With rows of 16384 bytes and height 300000 the limit is
                // 14316, so the size becomes 0 and is refused below.
                bytes = rowBytes > UINT32_MAX / d.height ? 0 : rowBytes * d.height;
            }
            if (bytes == 0 || bytes > UINT32_MAX) return SV_ERROR_PARAMETER;
            BoardState& board = lib.boards[size_t(r->device->board)];
            // The inner minimum stops the subtraction from wrapping if more is in use than the
            // board has; free memory is then 0. With 1000 configured and 900 used, a request for
            // 200 exceeds the 100 left.
            if (bytes > board.config.memory - std::min(board.config.memory, board.memoryUsed)) return SV_ERROR_MALLOC;
            auto m = std::make_shared<Memory>();
            try {
                // New memory reads as zeros. If the host itself has no room, the caller gets the
                // same answer as for a full board.
                m->bytes.assign(bytes, 0);
            } catch (const std::bad_alloc&) {
                return SV_ERROR_MALLOC;
            }
            m->record = sv_memory_record{0x53564D45u, uint32_t(type), uint32_t(bytes), d.width, d.height, d.sizeOrMode};
            m->render = r;
            m->board = r->device->board;
            // Charged only once the allocation has succeeded, so a failed call leaves the board's
            // count as it was.
            board.memoryUsed += bytes;
            *memory = reinterpret_cast<sv_render_memory*>(&m->record);
            // Here the handle is the address of the record inside the Memory, not of the Memory
            // itself, and the map key has to be that same address.
            lib.memories[&m->record] = std::move(m);
            return SV_OK;
        });
}

int sv_render_free(sv_handle* handle, sv_render_handle* render, sv_render_memory* memory) {
    return RunCall(
        "sv_render_free", "", [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            RenderHandle* r = lib.FindRender(handle, render);
            std::shared_ptr<Memory> m = lib.FindMemory(r, memory);
            if (!m) return SV_ERROR_SVNULL;
            BoardState& board = lib.boards[size_t(m->board)];
            // Held at 0 so the unsigned count cannot wrap.
            board.memoryUsed -= std::min<uint64_t>(board.memoryUsed, m->record.size);
            // Drops only the map's reference. A pushed command, a running issue or a DMA copy may
            // hold another, so the bytes can outlive this call although the board's count has
            // already gone down.
            lib.memories.erase(memory);
            return SV_OK;
        });
}

int sv_render_dma(sv_handle* handle, sv_render_handle* render, int toBoard, sv_render_memory* memory, void* host,
                  uint32_t offset, uint32_t count, void* reserved) {
    const std::string record = "direction=" + std::to_string(toBoard) + " offset=" + std::to_string(offset) +
                               " count=" + std::to_string(count);
    return RunCall(
        "sv_render_dma", record, [&](Library& lib) { return RenderTarget(lib, handle, render); },
        [&](Library& lib) -> int {
            // Holding a reference lets the copy run without the lock: other calls are not held up,
            // and a free on another thread cannot take the buffer away midway.
            std::shared_ptr<Memory> m;
            {
                std::lock_guard<std::mutex> lock(lib.mutex);
                m = lib.FindMemory(lib.FindRender(handle, render), memory);
                if (!m) return SV_ERROR_SVNULL;
            }
            // The end is added up in 64 bits. Offset 0xFFFFFFF0 with count 0x20 gives 0x100000010
            // and is refused, where a 32-bit sum would wrap to 0x10 and pass.
            if (host == nullptr || reserved != nullptr ||
                (toBoard != SV_DMA_TO_BOARD && toBoard != SV_DMA_FROM_BOARD) || count == 0 ||
                uint64_t(offset) + count > m->record.size) {
                return SV_ERROR_PARAMETER;
            }
            if (toBoard == SV_DMA_TO_BOARD) {
                std::memcpy(m->bytes.data() + offset, host, count);
            } else {
                std::memcpy(host, m->bytes.data() + offset, count);
            }
            return SV_OK;
        });
}

int sv_render_push_image(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                         sv_render_memory* memory) {
    return RunCall(
        "sv_render_push_image", "", [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            // Only notes the memory in the chain; its bytes are not read until sv_render_issue.
            return Push(lib, handle, render, session, memory, SV_MEMORY_COMPRESSED, Command(CommandKind::Image));
        });
}

int sv_render_push_jpeg2000_decode(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                                   sv_render_memory* memory, int count, int size, void* record) {
    sv_jpeg2000_record r{};
    // The record is copied only when its stated size matches, as in the other push calls.
    // Otherwise zeros are logged and the body refuses the call.
    const bool sized = record != nullptr && count == 1 && size == int(sizeof r);
    if (sized) std::memcpy(&r, record, sizeof r);
    const std::string text = "host=" + Hex(HostAddress(r.hostLow, r.hostHigh)) + " size=" + std::to_string(r.size);
    return RunCall(
        "sv_render_push_jpeg2000_decode", text,
        [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            if (!sized || r.size == 0) return SV_ERROR_PARAMETER;
            Command c(CommandKind::Decode);
            c.decode = r;
            {
                // The block ends the lock before Push takes the same mutex.
                std::lock_guard<std::mutex> lock(lib.mutex);
                std::shared_ptr<Memory> m = lib.FindMemory(lib.FindRender(handle, render), memory);
                // Unknown memory is let through here on purpose of order: Push finds it missing
                // and gives the answer.
                if (m && r.size > m->record.size) return SV_ERROR_PARAMETER;
            }
            return Push(lib, handle, render, session, memory, SV_MEMORY_COMPRESSED, c);
        });
}

int sv_render_push_debayer(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int count, int size,
                           void* record) {
    sv_debayer_record r{};
    const bool sized = record != nullptr && count == 1 && size == int(sizeof r);
    if (sized) std::memcpy(&r, record, sizeof r);
    const std::string text =
        "words=" + std::to_string(r.words[0]) + "," + std::to_string(r.words[1]) + "," + std::to_string(r.words[2]);
    return RunCall(
        "sv_render_push_debayer", text, [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            if (!sized) return SV_ERROR_PARAMETER;
            // Type 0 tells Push that the command has no memory. The three words go into the log
            // only; the command does not carry them.
            return Push(lib, handle, render, session, nullptr, 0, Command(CommandKind::Debayer));
        });
}

int sv_render_push_matrix(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int kind, int size,
                          void* record) {
    sv_matrix_record r{};
    // Unlike the other push calls, the fifth argument here is a kind and must be 2, not a count of
    // 1.
    const bool sized = record != nullptr && kind == 2 && size == int(sizeof r);
    if (sized) std::memcpy(&r, record, sizeof r);
    std::string text = "coefficients=";
    // Each value is logged in full precision, so a test can compare the matrix exactly.
    for (int i = 0; i < 9; ++i) text += (i ? "," : "") + Number(r.coefficients[i]);
    text += " offsets=" + Number(r.offsets[0]) + "," + Number(r.offsets[1]) + "," + Number(r.offsets[2]);
    text += " ones=" + Number(r.one0) + "," + Number(r.one1);
    return RunCall(
        "sv_render_push_matrix", text, [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            if (!sized) return SV_ERROR_PARAMETER;
            Command c(CommandKind::Matrix);
            c.matrix = r;
            return Push(lib, handle, render, session, nullptr, 0, c);
        });
}

int sv_render_push_1dlut(sv_handle* handle, sv_render_handle* render, sv_render_context* session, int count, int size,
                         void* record) {
    sv_1dlut_record r{};
    const bool sized = record != nullptr && count == 1 && size == int(sizeof r);
    if (sized) std::memcpy(&r, record, sizeof r);
    const uint64_t host = HostAddress(r.hostLow, r.hostHigh);
    std::string text = "host=" + Hex(host) + " size=" + std::to_string(r.size);
    // Follows a raw host address, so it first makes the same checks as the body. This happens
    // before the handles are resolved: the table must be readable even if the call is then
    // refused.
    if (sized && host != 0 && r.size == kLutBytes) {
        const auto* t = reinterpret_cast<const uint32_t*>(uintptr_t(host));
        for (int c = 0; c < 3; ++c) {
            // Logs the first and last entry of each table; for the third these are indexes 8192
            // and 12287.
            text += " t" + std::to_string(c) + "=" + std::to_string(t[c * 4096]) + ".." +
                    std::to_string(t[c * 4096 + 4095]);
        }
    }
    return RunCall(
        "sv_render_push_1dlut", text, [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            if (!sized || host == 0 || r.size != kLutBytes) return SV_ERROR_PARAMETER;
            Command c(CommandKind::Lut);
            // Keeps the address, not the table. The caller must leave the table in place and
            // unchanged until the issue that uses it has returned.
            c.lut = r;
            return Push(lib, handle, render, session, nullptr, 0, c);
        });
}

int sv_render_push_scaler(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                          sv_render_memory* memory, int count, int size, void* record) {
    sv_scaler_record r{};
    const bool sized = record != nullptr && count == 1 && size == int(sizeof r);
    if (sized) std::memcpy(&r, record, sizeof r);
    const std::string text = "width=" + std::to_string(r.width) + " height=" + std::to_string(r.height);
    return RunCall(
        "sv_render_push_scaler", text, [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            // Both sides must lie in 1 to 65535. Whether they suit the output memory is not
            // checked at this point.
            if (!sized || r.width == 0 || r.height == 0 || r.width > 65535 || r.height > 65535) {
                return SV_ERROR_PARAMETER;
            }
            Command c(CommandKind::Scaler);
            c.scaler = r;
            return Push(lib, handle, render, session, memory, SV_MEMORY_OUTPUT, c);
        });
}

int sv_render_push_render(sv_handle* handle, sv_render_handle* render, sv_render_context* session,
                          sv_render_memory* memory) {
    return RunCall(
        "sv_render_push_render", "", [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            // Names the output memory. A chain without this command is refused at issue, even if a
            // scaler has already named an output.
            return Push(lib, handle, render, session, memory, SV_MEMORY_OUTPUT, Command(CommandKind::Render));
        });
}

int sv_render_issue(sv_handle* handle, sv_render_handle* render, sv_render_context* session, void* reserved) {
    return RunCall(
        "sv_render_issue", "", [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            RenderChain chain;
            std::vector<Command> commands;
            Session* s = nullptr;
            {
                std::lock_guard<std::mutex> lock(lib.mutex);
                s = lib.FindSession(handle, render, session);
                if (s == nullptr) return SV_ERROR_SVNULL;
                // The swap comes before the checks, so a refused issue also empties the chain and
                // everything must be pushed again. The local commands keep their memory alive
                // while the frame is rendered without the lock.
                commands.swap(s->chain);  // an issue uses up its chain
                chain.pattern = lib.boards[size_t(s->render->device->board)].config.pattern;
            }
            if (reserved != nullptr) return SV_ERROR_PARAMETER;
            bool image = false, decode = false, out = false;
            std::shared_ptr<Memory> compressed, output;
            // Goes through the commands in push order; where a kind such as matrix or lookup table
            // was pushed twice, the later one counts.
            for (const Command& c : commands) {
                switch (c.kind) {
                case CommandKind::Image:
                    image = true;
                    compressed = c.memory;
                    break;
                case CommandKind::Decode:
                    decode = true;
                    // The decode must name the memory of the image pushed before it. Without an
                    // earlier image, compressed is still null and the chain is refused.
                    if (c.memory != compressed) return SV_ERROR_PARAMETER;
                    chain.compressedSize = c.decode.size;
                    break;
                // Accepted in a chain but passes no setting to the renderer.
                case CommandKind::Debayer: break;
                case CommandKind::Matrix: chain.matrix = c.matrix; break;
                case CommandKind::Lut:
                    chain.lut =
                        reinterpret_cast<const uint32_t*>(uintptr_t(HostAddress(c.lut.hostLow, c.lut.hostHigh)));
                    break;
                case CommandKind::Scaler:
                    chain.scaleWidth = c.scaler.width;
                    chain.scaleHeight = c.scaler.height;
                    output = c.memory;
                    break;
                case CommandKind::Render:
                    // A scaler pushed earlier has already set the output, and both must then name
                    // the same memory. Without a scaler the output is still null and any output
                    // memory will do.
                    if (output && output != c.memory) return SV_ERROR_PARAMETER;
                    out = true;
                    output = c.memory;
                    break;
                }
            }
            // Also ensures that compressed and output are set before they are used below.
            if (!image || !decode || !out) return SV_ERROR_PARAMETER;
            // Checked again against the final image: a second image pushed after the decode may
            // have put a smaller memory in place of the one tested at the push.
            if (chain.compressedSize > compressed->record.size) return SV_ERROR_PARAMETER;
            // The chain carries plain pointers; the shared pointers in this function keep the
            // buffers alive until RenderFrame returns.
            chain.compressed = compressed->bytes.data();
            chain.output = output->bytes.data();
            chain.outputSize = output->record.size;
            chain.outputWidth = output->record.width;
            chain.outputHeight = output->record.height;
            chain.mode = output->record.sizeOrMode;
            // Runs without the lock, so frames of different sessions can render side by side. It
            // works on the session's own codestream, so a session must not be ended or issued on
            // another thread meanwhile.
            return RenderFrame(s->codestream, chain);
        });
}

int sv_render_reuse(sv_handle* handle, sv_render_handle* render, sv_render_context* session) {
    return RunCall(
        "sv_render_reuse", "", [&](Library& lib) { return SessionTarget(lib, handle, render, session); },
        [&](Library& lib) -> int {
            std::lock_guard<std::mutex> lock(lib.mutex);
            Session* s = lib.FindSession(handle, render, session);
            if (s == nullptr) return SV_ERROR_SVNULL;
            // Drops commands pushed since the last issue, along with their hold on memory. The
            // session keeps its id, thread and codestream.
            s->chain.clear();
            return SV_OK;
        });
}

}  // extern "C"
