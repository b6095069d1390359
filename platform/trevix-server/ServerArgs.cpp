/*
 * Turns the server's argument list into a checked ServerArgs and builds the names of the
 * connection's two memory objects from the same pair of ids. Parsing is all or nothing: the id
 * text, both numbers and both paths must pass, or the caller gets null. Paths are judged as text
 * alone, and nothing here looks at the file system.
 */
#include "ServerArgs.h"

#include <charconv>
#include <string_view>

namespace TrevixServer {

namespace {

// A positive decimal without sign or leading zero that fits in 32 bits.
std::optional<int32_t> PositiveNumber(std::string_view text) {
    if (text.empty() || text.front() == '0') return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow comes back in error, and "41x" stops end short of the text. from_chars does take a
    // minus sign, so the sign is only refused by value <= 0.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// The folder of an absolute path whose last component is a plain name.
std::optional<std::string> FolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash == std::string_view::npos) return std::nullopt;
    const std::string_view name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // For "/request" the slash is at 0, and the prefix before it would be empty instead of "/".
    return std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

}  // namespace

std::optional<ServerArgs> ParseServerArgs(int argc, const char* const* argv) {
    if (argc != 4 || !argv[1] || !argv[2] || !argv[3]) return std::nullopt;
    const std::string_view id = argv[1];
    // The shortest valid form is a blank, one digit, an underscore and one digit.
    if (id.size() < 4 || id.front() != ' ') return std::nullopt;
    const size_t underscore = id.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    const auto serverId = PositiveNumber(id.substr(1, underscore - 1));
    // A second underscore stays in this part and fails there as a character that is no digit.
    const auto clientPid = PositiveNumber(id.substr(underscore + 1));
    const auto requestFolder = FolderOf(argv[2]);
    const auto answerFolder = FolderOf(argv[3]);
    if (!serverId || !clientPid || !requestFolder || !answerFolder || *requestFolder != *answerFolder ||
        std::string_view(argv[2]) == std::string_view(argv[3])) {
        return std::nullopt;
    }
    ServerArgs args;
    args.serverId = *serverId;
    args.clientPid = *clientPid;
    args.requestPipe = argv[2];
    args.answerPipe = argv[3];
    args.folder = *requestFolder;
    return args;
}

std::string CommandMemoryName(int32_t clientPid, int32_t serverId) {
    return "Trvx_CmdMap_" + std::to_string(clientPid) + "_" + std::to_string(serverId);
}

std::string ReplyMemoryName(int32_t clientPid, int32_t serverId) {
    return "Trvx_DMap_" + std::to_string(clientPid) + "_" + std::to_string(serverId);
}

}  // namespace TrevixServer
