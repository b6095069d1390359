/*
 * Turns the text of the fault variable into a plan for one server. Parse cuts the text into
 * key=value items, Lists decides whether the server's id is meant and Number reads the digits. A
 * malformed item makes the whole result null, even for a server that the text does not list.
 */
#include "FaultPlan.h"

#include <charconv>
#include <string>

namespace TrevixServer {

namespace {

struct FaultName {
    std::string_view name;
    Fault fault;
};

constexpr FaultName kFaults[] = {
    {"exit-before-pipes", Fault::ExitBeforePipes},
    {"exit-after-request-pipe", Fault::ExitAfterRequestPipe},
    {"short-greeting", Fault::ShortGreeting},
    {"die", Fault::Die},
    {"hang", Fault::Hang},
    {"no-reply-memory", Fault::NoReplyMemory},
    {"short-object", Fault::ShortObject},
    {"short-total", Fault::ShortTotal},
    {"total-max", Fault::TotalMax},
    {"remap-tiny", Fault::RemapTiny},
    {"data-offset-far", Fault::DataOffsetFar},
    {"row-bytes-zero", Fault::RowBytesZero},
    {"row-bytes-huge", Fault::RowBytesHuge},
    {"audio-count-large", Fault::AudioCountLarge},
    {"unterminated-texts", Fault::UnterminatedTexts},
    {"limits-counts-max", Fault::LimitsCountsMax},
    {"delay", Fault::Delay},
    {"fails", Fault::Fails},
    {"time-scale-zero", Fault::TimeScaleZero},
    {"frame-duration-zero", Fault::FrameDurationZero},
    {"width-zero", Fault::WidthZero},
};

// Accepts only digits that fill the whole view: "12" gives 12, while "", "-1", "5x" and
// "4294967296" give null.
std::optional<uint32_t> Number(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "*" or a comma-separated list of ids.
std::optional<bool> Lists(std::string_view ids, int32_t serverId) {
    if (ids == "*") return true;
    bool listed = false;
    while (!ids.empty()) {
        const size_t comma = ids.find(',');
        const auto id = Number(ids.substr(0, comma));
        if (!id) return std::nullopt;
        // Compared in 64 bits, so 4294967295 does not match an id of -1. The loop goes on after a
        // match, so "1,x" is null even for server 1.
        listed = listed || static_cast<int64_t>(*id) == serverId;
        ids = comma == std::string_view::npos ? std::string_view() : ids.substr(comma + 1);
    }
    return listed;
}

}  // namespace

std::optional<FaultPlan> FaultPlan::Parse(std::string_view text, int32_t serverId) {
    FaultPlan plan;
    bool listed = false;
    bool named = false;
    while (!text.empty()) {
        const size_t semicolon = text.find(';');
        const std::string_view item = text.substr(0, semicolon);
        text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        const size_t equals = item.find('=');
        // An empty item, as in "ids=1;;fault=die", has no equals sign and spoils the text. A
        // semicolon at the very end passes, since nothing is left to read.
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        if (key == "ids") {
            const auto lists = Lists(value, serverId);
            if (!lists) return std::nullopt;
            listed = *lists;
        } else if (key == "fault") {
            // Cleared for a repeated key, so that an unknown second name is not hidden by a known
            // first one.
            named = false;
            for (const FaultName& f : kFaults) {
                if (f.name == value) {
                    plan.fault = f.fault;
                    named = true;
                }
            }
            if (!named) return std::nullopt;
        } else if (key == "at" || key == "ms") {
            const auto n = Number(value);
            if (!n) return std::nullopt;
            (key == "at" ? plan.at : plan.delayMs) = *n;
        } else {
            return std::nullopt;
        }
    }
    // The fault is the one key that must appear. Without "ids" the text is valid but strikes no
    // server.
    if (!named) return std::nullopt;
    // For server 2, "ids=1;fault=hang;at=3" ends as None with at 3.
    if (!listed) plan.fault = Fault::None;
    return plan;
}

}  // namespace TrevixServer
