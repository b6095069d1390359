/*
 * Builds zeroed command blocks for a clip server and moves clip records and paths in and out of
 * them as raw bytes, treating each path as a fixed-size field that may lack a terminator.
 */
#include "DOZServerCommand.h"

#include <cstring>
#include <string_view>

using TrevixClient::ClientCommandStruct;
using TrevixClient::VelsR3FileClient;

std::unique_ptr<ClientCommandStruct> NewServerCommand(uint32_t code) {
    auto command = std::make_unique<ClientCommandStruct>();
    std::memset(static_cast<void*>(command.get()), 0, sizeof *command);
    command->Command = code;
    return command;
}

void PutClip(ClientCommandStruct& command, const VelsR3FileClient& clip) {
    std::memcpy(static_cast<void*>(&command.Clip), &clip, sizeof clip);
    std::memcpy(command.Parameters.Path, reinterpret_cast<const char*>(&clip) + offsetof(VelsR3FileClient, Path),
                sizeof command.Parameters.Path);
    // The copied bytes may fill the array, so the last one is forced to zero at the cost of a
    // character.
    command.Parameters.Path[sizeof command.Parameters.Path - 1] = 0;
    command.Parameters.FileID = clip.FileID;
}

moxcore::utility::UTF16String ClipPathOf(const VelsR3FileClient& clip) {
    char path[sizeof clip.Path];
    std::memcpy(path, reinterpret_cast<const char*>(&clip) + offsetof(VelsR3FileClient, Path), sizeof path);
    // A path with no terminator inside its field yields an empty string, as does invalid UTF-8
    // below.
    const void* end = std::memchr(path, '\0', sizeof path);
    moxcore::utility::UTF16String out;
    if (!end) return out;
    const std::string_view text(path, static_cast<size_t>(static_cast<const char*>(end) - path));
    if (!moxcore::utility::TryUTF8to16(text, out)) out.clear();
    return out;
}
