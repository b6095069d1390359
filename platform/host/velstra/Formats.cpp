// velstra formats: starts the plug-in, prints what start-up wrote, the file formats and pixel
// formats it registers, and shuts it down.

#include <cstdio>
#include <iostream>
#include <string>

#include "Cli.h"

namespace {

using velstra::cli::Session;

// Asking for more entries than this means the plug-in never answers 301.
constexpr int32_t kMostEntries = 64;

std::string FileType(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<char>((code >> shift) & 0xFF));
    return text;
}

// A zero-terminated field, cut at its end when it has no terminator.
template <size_t N>
std::string Field(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string PixelFormatText(SxPixelFormat format) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) text.push_back(static_cast<char>((format >> shift) & 0xFF));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", format);
    return "\"" + text + "\" (" + hex + ")";
}

// Asks for entry 0, 1, ... of a registration selector until it answers 301, printing each entry;
// false when another answer comes or the entries do not end.
template <class Record, class Print>
bool PrintEntries(Session& session, int32_t selector, const char* label, Print print) {
    for (int32_t index = 0; index < kMostEntries; ++index) {
        Record record{};
        const int32_t answer = session.Call(selector, index, reinterpret_cast<intptr_t>(&record));
        std::cout << label << " " << index << ": ";
        if (answer == imBadFormatIndex) {
            std::cout << "301\n";
            return true;
        }
        if (answer != imNoErr) {
            std::cout << "failed with " << answer << "\n";
            return false;
        }
        print(record);
        std::cout << "\n";
    }
    std::cout << label << "s: no end after " << kMostEntries << "\n";
    return false;
}

void PrintFormat(const imIndFormatRec& record) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", record.flags);
    std::cout << "type '" << FileType(record.fileType) << "' flags " << flags << " name \"" << Field(record.formatName)
              << "\" short name \"" << Field(record.formatShortName) << "\" extensions \"" << Field(record.extensions)
              << "\"";
}

void PrintPixelFormat(const imIndPixelFormatRec& record) { std::cout << PixelFormatText(record.outPixelFormat); }

int RunFormats(std::vector<std::string>& args) {
    velstra::cli::HostOptions options;
    std::string error;
    if (!velstra::cli::TakeHostOptions(args, options, error) || !args.empty()) {
        std::cerr << "velstra formats: " << (error.empty() ? "unexpected " + args.front() : error) << "\n";
        return 2;
    }
    std::unique_ptr<Session> session = Session::Start(options, std::cerr);
    if (!session) return 1;
    std::cout << "plug-in: " << session->GetPlugin().Identifier() << " (" << session->GetPlugin().LibraryPath()
              << ")\nstartup: 400\n";
    const imImportInfoRec& info = session->Info();
    for (size_t i = 0; i < std::size(info.words); ++i) {
        if (info.words[i] != Session::kUntouched) std::cout << "info word " << 4 * i << ": " << info.words[i] << "\n";
    }
    const bool formats = PrintEntries<imIndFormatRec>(*session, imGetIndFormat, "format", PrintFormat);
    const bool pixelFormats =
        PrintEntries<imIndPixelFormatRec>(*session, imGetIndPixelFormat, "pixel format", PrintPixelFormat);
    const int finished = session->Finish(std::cout);
    return formats && pixelFormats && finished == 0 ? 0 : 1;
}

const bool kRegistered =
    velstra::cli::RegisterSubcommand({"formats", "[host options]: the formats the plug-in registers", RunFormats});

}  // namespace
