#pragma once
// velstra, the host's command-line driver: its subcommands, the options every subcommand takes, and
// a session with the plug-in (configured host, start-up, shut-down, ledger check).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelstraHost/Host.h"

namespace velstra::cli {

// Options of every subcommand: [--bundle DIR] [--app Vels|KWMP|none|CODE] [--debug KEY=VALUE]...
// [--cpus N].
struct HostOptions {
    std::string bundle;  // empty: ../Plug-ins/DOZImporter.bundle beside the executable's folder
    std::string app = "Vels";
    std::vector<std::pair<std::string, std::string>> debug;
    int cpus = 0;
};

// Removes the host options from args; false with a message on a bad one.
bool TakeHostOptions(std::vector<std::string>& args, HostOptions& options, std::string& error);
std::string DefaultBundlePath();
extern const char kHostOptionsUsage[];

// The plug-in, loaded into the configured host and started with selector 0.
class Session {
public:
    // Null, with the reason written to err, when the plug-in does not load or start.
    static std::unique_ptr<Session> Start(const HostOptions& options, std::ostream& err);
    ~Session();

    int32_t Call(int32_t selector, intptr_t param1 = 0, intptr_t param2 = 0);
    Plugin& GetPlugin() { return *mPlugin; }
    // The importer-information record as start-up left it; words it did not write hold kUntouched.
    const imImportInfoRec& Info() const { return mInfo; }
    static constexpr int32_t kUntouched = static_cast<int32_t>(0xEEEEEEEEu);

    // Selector 1, unloading, the error reports and the ledger; the exit code: 0 when shut-down
    // answered 0 and nothing is left held.
    int Finish(std::ostream& out);

private:
    Session() = default;
    std::unique_ptr<Plugin> mPlugin;
    imImportInfoRec mInfo{};
    bool mStarted = false;
};

// A subcommand: name, one line of usage, and the function run with the remaining arguments.
struct Subcommand {
    const char* name;
    const char* usage;
    int (*run)(std::vector<std::string>& args);
};

// Subcommands register themselves at start-up, each from its own source file.
bool RegisterSubcommand(const Subcommand& subcommand);
const std::vector<Subcommand>& Subcommands();

}  // namespace velstra::cli
