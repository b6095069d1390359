/*
 * Keeps the list of subcommands, takes the common options out of an argument list and carries one
 * plug-in session from a reset host to the final check of what is still held. A subcommand calls
 * TakeHostOptions, hands the result to Session::Start, makes its selector calls and ends with
 * Finish. The settings and the ledger live in the process-wide Host and DebugDatabase, not in the
 * Session, so sessions have to follow one another. Finish must come before the next Start, which
 * resets the host.
 */
#include "Cli.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "moxcore/debug/DebugDatabase.h"
#include "moxcore/utility/CPUCount.h"
#include "moxcore/utility/Module.h"

namespace velstra::cli {

const char kHostOptionsUsage[] = "[--bundle DIR] [--app Vels|KWMP|none|CODE] [--debug KEY=VALUE]... [--cpus N]";

namespace {

// Created on first use, so a source file can register during static initialisation whatever the
// order of the files. It is never deleted and so stays valid while the process exits.
std::vector<Subcommand>& Registry() {
    static std::vector<Subcommand>* registry = new std::vector<Subcommand>;
    return *registry;
}

// The first character lands in the top byte: "Vels" gives 0x56656C73. The text needs at least four
// characters, which TakeHostOptions ensures for --app. Going through uint8_t keeps characters
// above 0x7F from sign-extending into the other bytes.
uint32_t FourCharacterCode(const std::string& text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

}  // namespace

bool RegisterSubcommand(const Subcommand& subcommand) {
    Registry().push_back(subcommand);
    // The answer is constant; it lets the call initialise a namespace-scope constant.
    return true;
}

const std::vector<Subcommand>& Subcommands() { return Registry(); }

std::string DefaultBundlePath() { return moxcore::utility::GetMainBundlePath() + "/Plug-ins/DOZImporter.bundle"; }

// Arguments it does not know are kept in their order for the subcommand to judge. args is replaced
// only on success; after a failure it is unchanged, while options may already hold earlier values.
bool TakeHostOptions(std::vector<std::string>& args, HostOptions& options, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--bundle" || arg == "--app" || arg == "--debug" || arg == "--cpus";
        if (!takesValue) {
            rest.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) {
            error = arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--bundle") {
            options.bundle = value;
        } else if (arg == "--app") {
            if (value != "none" && value.size() != 4) {
                error = "--app takes Vels, KWMP, none or a four-character code";
                return false;
            }
            options.app = value;
        } else if (arg == "--debug") {
            // Splits at the first equals sign: "A=b=c" sets A to "b=c". An empty value is
            // accepted, an empty key is not.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--debug takes KEY=VALUE";
                return false;
            }
            options.debug.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else {
            int cpus = 0;
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), cpus);
            // The number must use up the whole text, so "4x" is refused as well as a value too
            // large for an int.
            if (failure != std::errc() || end != value.data() + value.size() || cpus < 1 || cpus > 1024) {
                error = "--cpus takes a count from 1 to 1024";
                return false;
            }
            options.cpus = cpus;
        }
    }
    args = std::move(rest);
    return true;
}

std::unique_ptr<Session> Session::Start(const HostOptions& options, std::ostream& err) {
    Host& host = Host::Get();
    host.Reset();
    host.MakeUserFolders();
    // "none" has four characters itself, so it must be caught before it is turned into an
    // application code.
    if (options.app == "none") {
        host.WithholdSuite(kOstrelAppInfoSuite, kOstrelAppInfoSuiteVersion, true);
    } else {
        host.SetApplicationCode(FourCharacterCode(options.app));
    }
    // Set before the plug-in is loaded, so the entries are there for both its loading and its
    // start-up.
    for (const auto& [key, value] : options.debug) moxcore::debug::DebugDatabase::Instance().SetEntry(key, value);
    if (options.cpus > 0) {
        moxcore::utility::SetCPUCount(options.cpus);
        host.SetWorkerCount(options.cpus);
    }

    std::unique_ptr<Session> session(new Session);
    const std::string bundle = options.bundle.empty() ? DefaultBundlePath() : options.bundle;
    std::string error;
    session->mPlugin = Plugin::Load(bundle, &error);
    if (!session->mPlugin) {
        err << "velstra: " << error << "\n";
        return nullptr;
    }
    // Fills the record beforehand, so that words start-up leaves alone can be told from those it
    // writes.
    std::fill(std::begin(session->mInfo.words), std::end(session->mInfo.words), kUntouched);
    const int32_t answer = session->Call(imStartup, reinterpret_cast<intptr_t>(&session->mInfo));
    // Set even when the answer is bad, so that the Finish below still sends the shut-down selector
    // before unloading.
    session->mStarted = true;
    if (answer != imStartupDone) {
        err << "velstra: start-up answered " << answer << "\n";
        session->Finish(err);
        return nullptr;
    }
    return session;
}

// Sends no shut-down selector; whoever holds a started session has to call Finish.
Session::~Session() = default;

int32_t Session::Call(int32_t selector, intptr_t param1, intptr_t param2) {
    return mPlugin->Call(selector, param1, param2);
}

int Session::Finish(std::ostream& out) {
    int code = 0;
    if (mStarted) {
        // Cleared first, so the shut-down selector goes out at most once per session.
        mStarted = false;
        const int32_t answer = Call(imShutdown);
        out << "shutdown: " << answer << "\n";
        if (answer != imNoErr) code = 1;
    }
    // Unloaded before the host is asked what is left, so anything released during unloading does
    // not count as held. Error reports are printed without affecting the code; leftovers and
    // misuse make it 1.
    if (!mPlugin->Unload()) code = 1;
    Host& host = Host::Get();
    const std::vector<ErrorReport> reports = host.ErrorReports();
    out << "error reports: " << reports.size() << "\n";
    for (const ErrorReport& report : reports) {
        out << "  kind " << report.kind << ": " << report.title << ": " << report.description << "\n";
    }
    for (const std::string& line : host.Leftovers()) {
        out << "left held: " << line << "\n";
        code = 1;
    }
    for (const std::string& line : host.Misuse()) {
        out << "misuse: " << line << "\n";
        code = 1;
    }
    return code;
}

}  // namespace velstra::cli
