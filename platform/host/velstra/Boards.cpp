// velstra boards: lists the software boards, starts the plug-in with the board keys set, prints the
// boards its manager opened and every error report, and shuts it down.

#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "sv/SoftBoards.h"
#include "sv/sv.h"

namespace {

using velstra::cli::Session;

constexpr char kUsage[] =
    "[--sv FILE] [--use N | --all] [--disabled] [host options]: the software boards (from FILE, else the "
    "file SV_SOFTBOARDS names) and the boards the plug-in opens with at most N, every, or no board; the listing "
    "probes each board once before the plug-in starts";

struct BoardOptions {
    std::string svFile;
    std::string use;  // the key's value; empty: not set
    bool disabled = false;
};

bool TakeBoardOptions(std::vector<std::string>& args, BoardOptions& options, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--all") {
            options.use = "-1";
        } else if (arg == "--disabled") {
            options.disabled = true;
        } else if (arg == "--sv" || arg == "--use") {
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--sv") {
                options.svFile = value;
            } else {
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9) {
                    error = "--use takes a board count";
                    return false;
                }
                options.use = value;
            }
        } else {
            rest.push_back(arg);
        }
    }
    args = std::move(rest);
    return true;
}

std::string VersionText(int value) {
    const auto v = uint32_t(value);
    // d * 2^24 + a * 2^16 + b * 2^8 + c for a.b.c.d
    return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF) +
           "." + std::to_string(v >> 24);
}

// One line per board, from a probe open of it.
void ListBoards(std::ostream& out) {
    const uint32_t count = sv::soft::BoardCount();
    out << "boards: " << count << "\n";
    for (uint32_t board = 0; board < count; ++board) {
        const std::string device = "PCI,card:" + std::to_string(board);
        sv_handle* handle = nullptr;
        const int opened = sv_openex(&handle, device.c_str(), 1, SV_OPEN_PROBE, 0, 0);
        out << "board " << board << ": ";
        if (opened == SV_ERROR_DEVICEINUSE) {
            out << "in use by another program\n";
            continue;
        }
        if (opened != SV_OK || !handle) {
            out << "probe failed with " << opened << "\n";
            continue;
        }
        int driver = 0, firmware = 0, bus = 0;
        const bool known = sv_query(handle, SV_QUERY_DRIVER, 0, &driver) == SV_OK &&
                           sv_query(handle, SV_QUERY_FIRMWARE, 0, &firmware) == SV_OK &&
                           sv_query(handle, SV_QUERY_BUS, 0, &bus) == SV_OK;
        sv_close(handle);
        if (!known) {
            out << "queries failed\n";
            continue;
        }
        out << "driver " << VersionText(driver) << " firmware " << VersionText(firmware) << " bus " << bus
            << (bus > 7 ? " (full speed)" : " (below full speed)") << ", free\n";
    }
}

// The boards held open for decoding after the log's first `from` events: opened and not closed since.
std::vector<int32_t> BoardsHeld(size_t from, std::vector<int32_t>* closed) {
    std::vector<int32_t> held;
    const std::vector<sv::soft::Event> log = sv::soft::Log();
    for (size_t i = 0; i < log.size(); ++i) {
        const sv::soft::Event& event = log[i];
        if (event.answer != SV_OK) continue;
        if (event.call == "sv_openex" && sv::soft::Field(event, "flags") == "0x100") {
            held.push_back(event.board);
        } else if (event.call == "sv_render_close") {
            std::erase(held, event.board);
            if (closed && i >= from) closed->push_back(event.board);
        }
    }
    return held;
}

void PrintBoards(std::ostream& out, const char* label, const std::vector<int32_t>& boards) {
    out << label << ":";
    for (int32_t board : boards) out << " " << board;
    out << (boards.empty() ? " none\n" : "\n");
}

int RunBoards(std::vector<std::string>& args) {
    velstra::cli::HostOptions options;
    BoardOptions boards;
    std::string error;
    if (!velstra::cli::TakeHostOptions(args, options, error) || !TakeBoardOptions(args, boards, error) ||
        !args.empty()) {
        std::cerr << "velstra boards: " << (error.empty() ? "unexpected " + args.front() : error) << "\n";
        return 2;
    }
    const bool configured = boards.svFile.empty() ? sv::soft::ConfigureFromEnvironment(&error)
                                                  : sv::soft::ConfigureFromFile(boards.svFile, &error);
    if (!configured) {
        std::cerr << "velstra boards: " << error << "\n";
        return 2;
    }
    if (!boards.use.empty()) options.debug.emplace_back("DOZRuvozaMaximumNumberOfCardsToUse", boards.use);
    if (boards.disabled) options.debug.emplace_back("DOZRuvozaCompletelyDisabled", "true");

    ListBoards(std::cout);
    sv::soft::ClearLog();
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    std::cout << "startup: 400\n";
    const size_t started = sv::soft::Log().size();
    PrintBoards(std::cout, "boards opened by the plug-in", BoardsHeld(0, nullptr));
    int code = session->Finish(std::cout);
    std::vector<int32_t> closed;
    BoardsHeld(started, &closed);
    PrintBoards(std::cout, "boards closed at shut-down", closed);
    for (const std::string& line : sv::soft::LeakReport()) {
        std::cout << "boards left: " << line << "\n";
        code = 1;
    }
    return code;
}

const bool kRegistered = velstra::cli::RegisterSubcommand({"boards", kUsage, RunBoards});

}  // namespace
