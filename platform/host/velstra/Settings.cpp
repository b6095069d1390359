// velstra settings CLIP --script FILE: asks the plug-in for the clip's source settings (38) as the host
// does, with the options block it made (or one read from a file), runs the dialog under a script of
// user actions, and writes and prints the options it answers.
//
// The script is the toolkit driver's (one action a line: click, choose, drag, type, radio, toggle,
// mouse, key, tick, endcapture, answer, snapshot, record, close, monitors) plus "output on" and
// "output off", which switch the host's external output.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ClipSession.h"
#include "MediaFiles.h"
#include "moxui/ui/NodeManager.h"
#include "moxui/ui/UserDriver.h"

namespace {

using namespace velstra::cli;
using TrevixClient::ImportOptions_V10;

// Runs the clip's source settings dialog without a user, by replaying a script into it, and saves
// the resulting options record as options.bin. RunSettings reads the script and sets the monitors
// from it before the session starts, puts the starting record in a host memory block, and installs
// a hook that runs RunScript on the open dialog. The settings call is given that block, which is
// then read back, written and printed. Refused script lines, or a dialog that was cancelled
// without opening, make the exit code 1.
struct SettingsOptions {
    std::string clip;
    std::string script;
    std::string options;  // a 431-byte record to start from; empty: the clip's own block
    std::string out = ".";
    std::string transmit;  // the host's output folder; empty: no transmit suite
    bool defaults = false;
};

bool ParseSettingsOptions(std::vector<std::string>& args, SettingsOptions& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Reports a missing value through error instead of throwing. The empty string it then
        // returns is stored, but the check at the end of the loop body stops the parse before it
        // is used.
        const auto value = [&]() -> std::string {
            if (i + 1 == args.size()) {
                error = a + " needs a value";
                return {};
            }
            return args[++i];
        };
        if (a == "--script") {
            o.script = value();
        } else if (a == "--options") {
            o.options = value();
        } else if (a == "--out") {
            o.out = value();
        } else if (a == "--transmit") {
            o.transmit = value();
        } else if (a == "--defaults") {
            o.defaults = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
        } else if (o.clip.empty()) {
            o.clip = a;
        } else {
            error = "one clip only";
        }
        if (!error.empty()) return false;
    }
    if (o.clip.empty() || o.script.empty()) error = "takes a clip and --script FILE";
    return error.empty();
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Without this test an unreadable file would look like an empty one.
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The script's monitors lines, taken before the dialog chooses its layout.
void ConfigureMonitors(const std::string& script) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        // Blank lines give no words, so the empty test has to come before words[0]. Other actions
        // are passed over here and left to RunScript.
        if (words.empty() || words[0] != "monitors") continue;
        words.erase(words.begin());
        std::string error;
        if (!moxui::ui::ConfigureMonitors(words, error)) throw std::runtime_error("monitors: " + error);
    }
}

// Runs the script's lines on the open dialog; "output on|off" switch the host's output. Answers the
// lines the driver refused.
std::vector<std::string> RunScript(moxui::ui::UserDriver& d, const std::string& script) {
    std::vector<std::string> refused;
    std::istringstream in(script);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts each line, blank ones included, so the numbers match the script file as an editor
        // shows it.
        ++number;
        // An action may close the dialog; the lines after it are then dropped without counting as
        // refused.
        if (d.GetWindow().IsClosed()) break;
        const std::vector<std::string> words = Words(line);
        if (!words.empty() && words[0] == "output") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
                // The script goes on after a refused line; the list later turns into the exit
                // code.
                refused.push_back("line " + std::to_string(number) + ": output takes on or off");
                continue;
            }
            // Handled here because it concerns the host and not the dialog: 1 for on, 0 for off.
            velstra::Host::Get().SetTransmitQueryAnswer(words[1] == "on" ? 1 : 0);
            continue;
        }
        if (!d.RunLine(line, number)) refused.push_back("line " + std::to_string(number) + ": " + line);
    }
    return refused;
}

const char* AnswerText(int32_t answer) {
    switch (answer) {
    case imNoErr: return "OK";
    case imCancel: return "cancelled";
    case imOtherVersion: return "options of another version";
    case imFileMissing: return "clip not opened";
    case imServerFailure: return "failed";
    default: return "unexpected";
    }
}

void PrintRecord(const ImportOptions_V10& o) {
    const CLIENTV3A::ImageProcessingSettings look = o.ImageProcessing;
    std::cout << "options: version " << o.Version << ", preset \"" << PresetNameOf(o) << "\", custom "
              << int(o.CustomLook) << ", timecode preference " << o.TimecodePreference << ", float "
              << int(o.FloatPrecision) << ", orientation " << int(o.UseCameraOrientation) << ", HDRx track "
              << o.HDRxTrack << " bias " << o.HDRxBias << "\nlook: colour version " << look.ColorVersion << ", Kelvin "
              << look.Kelvin << ", tint " << look.Tint << ", exposure " << look.ExposureCompensation << ", ISO "
              << look.ISO << ", gamma curve " << look.GammaCurve << ", colour space " << look.ColorSpace
              << ", saturation " << look.Saturation << ", contrast " << look.Contrast << ", brightness "
              << look.Brightness << "\n";
}

int RunSettings(std::vector<std::string>& args) {
    HostOptions host;
    SettingsOptions o;
    std::string error;
    if (!TakeHostOptions(args, host, error) || !ParseSettingsOptions(args, o, error)) {
        std::cerr << "velstra settings: " << error << "\n";
        return 2;
    }
    std::string script;
    try {
        // Done before the session starts, so a missing script or a bad monitors line ends with
        // code 2 and no session to finish.
        script = ReadWhole(o.script);
        ConfigureMonitors(script);
    } catch (const std::exception& e) {
        std::cerr << "velstra settings: " << e.what() << "\n";
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(o.out, made);
    std::unique_ptr<Session> session = Session::Start(host, std::cerr);
    if (!session) return 1;
    velstra::Host& h = velstra::Host::Get();
    if (!o.transmit.empty()) {
        std::filesystem::create_directories(o.transmit, made);
        // Offered before the clip is opened; without --transmit this step is left out.
        h.OfferTransmit(true);
        h.SetTransmitFolder(o.transmit);
    }
    // Declared outside the lambda, so the disposal after Guarded can still reach it; null means it
    // was never allocated.
    char* block = nullptr;
    const int code = Guarded("settings", std::cerr, [&] {
        ClipSession clip(*session, o.clip);
        ImportOptions_V10 start = clip.Options();
        if (!o.options.empty()) {
            const std::string bytes = ReadWhole(o.options);
            // The file replaces the clip's own record as a whole, so its size has to match exactly
            // before the copy.
            if (bytes.size() != sizeof start) throw std::runtime_error(o.options + " does not hold 431 bytes");
            std::memcpy(&start, bytes.data(), sizeof start);
        }
        block = h.MemoryFuncs()->allocateBlock(sizeof start);
        if (!block) throw std::runtime_error("no memory for the options block");
        std::memcpy(block, &start, sizeof start);

        std::vector<std::string> refused;
        // Stays false when the hook is never called, which is how a dialog that did not open is
        // told from one that was cancelled.
        bool ran = false;
        // The hook holds references to locals of this lambda, ran and refused, so it must not be
        // called once they are gone; ClearDriver follows right after the selector call that uses
        // it.
        moxui::ui::InstallDriverHook([&](moxui::ui::UserDriver& d) {
            ran = true;
            refused = RunScript(d, script);
        });
        imFileAccessRec8 access{};
        access.filepath = clip.Units().c_str();
        access.fileID = 1;
        imGetPrefsRec prefs{};
        prefs.prefs = block;
        prefs.defaultsOnly = o.defaults ? 1 : 0;
        const int32_t answer =
            clip.Call(imGetPrefs8, reinterpret_cast<intptr_t>(&access), reinterpret_cast<intptr_t>(&prefs));
        moxui::ui::ClearDriver();
        for (const std::string& line : refused) std::cerr << "velstra settings: script " << line << "\n";
        for (const std::string& line : moxui::ui::UI_NodeManager::Get(false)->GetLog()) std::cerr << line << "\n";

        ImportOptions_V10 result;
        // The answer is read from the same block that was passed in, and it is saved and printed
        // also when the dialog was cancelled.
        std::memcpy(&result, block, sizeof result);
        const std::string out = (std::filesystem::path(o.out) / "options.bin").string();
        mediafiles::StagedFile file(out);
        file.Write(&result, sizeof result);
        file.Commit();
        std::cout << "answer: " << answer << " (" << AnswerText(answer) << ")" << (ran ? "" : ", no dialog")
                  << "\nwrote " << out << "\n";
        PrintRecord(result);
        for (const velstra::DeliveredFrame& frame : h.DeliveredFrames()) {
            // Frames delivered without a PNG path are left out.
            if (!frame.png.empty()) std::cout << "transmitted " << frame.png << "\n";
        }
        // Cancelled without a dialog: it could not be opened, and the script never ran.
        const bool unopened = answer == imCancel && !ran;
        if (unopened) std::cerr << "velstra settings: the dialog did not open; the script did not run\n";
        // The || operators bind tighter than the conditional, so any one of the three makes the
        // result 1. A cancel in a dialog that ran, with no refused line, gives 0; the same answer
        // without a dialog gives 1.
        return (answer != imNoErr && answer != imCancel) || !refused.empty() || unopened ? 1 : 0;
    });
    // Freed while the session still exists, before Finish.
    if (block) h.MemoryFuncs()->disposeBlock(block);
    const int finished = session->Finish(std::cout);
    return code != 0 ? code : finished;
}

const bool kRegistered = RegisterSubcommand(
    {"settings",
     "CLIP --script FILE [--options IN] [--defaults] [--out DIR] [--transmit DIR] [host options]: the source "
     "settings dialog run by a script; the options it answers into DIR/options.bin",
     RunSettings});

}  // namespace
