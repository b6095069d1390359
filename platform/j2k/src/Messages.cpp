/*
 * Routes warnings and errors to two process-wide sinks and formats their text. A message goes to a
 * sink as putText followed by flush(true); raise then throws, while warn returns. LineWrappingSink
 * can stand in front of another sink: it collects text until the end of the message and passes it
 * on broken into lines.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "Report.h"
#include "j2k/Error.h"
#include "j2k/Messages.h"

namespace j2k {
namespace {

std::atomic<MessageSink*> warningSink{nullptr};
std::atomic<MessageSink*> errorSink{nullptr};

void deliver(MessageSink* sink, const std::string& text) {
    sink->putText(text);
    sink->flush(true);
}

}  // namespace

// Returns the previous sink so that the caller can restore it. The sink is held as a bare pointer
// and must stay alive while installed.
MessageSink* setWarningSink(MessageSink* sink) noexcept { return warningSink.exchange(sink); }
MessageSink* setErrorSink(MessageSink* sink) noexcept { return errorSink.exchange(sink); }

LineWrappingSink::LineWrappingSink(MessageSink& target, int lineWidth, int maxIndent)
    : target_(target), lineWidth_(lineWidth < 8 ? 8 : lineWidth), maxIndent_(maxIndent < 0 ? 0 : maxIndent) {}

void LineWrappingSink::putText(std::string_view text) { pending_.append(text); }

void LineWrappingSink::flush(bool endOfMessage) {
    // A partial flush keeps the collected text here, since wrapping needs the whole message.
    if (!endOfMessage) {
        target_.flush(false);
        return;
    }
    std::string message;
    message.swap(pending_);
    std::size_t indent = message.find_first_not_of(' ');
    if (indent == std::string::npos) indent = 0;
    if (indent > static_cast<std::size_t>(maxIndent_)) indent = static_cast<std::size_t>(maxIndent_);
    // Dropping an indent above half the width leaves continuation lines at least half the width:
    // at width 20, indent 11 becomes 0.
    if (indent * 2 > static_cast<std::size_t>(lineWidth_)) indent = 0;
    const std::size_t width = static_cast<std::size_t>(lineWidth_);

    std::string out;
    std::size_t pos = 0;
    bool first = true;
    while (pos < message.size()) {
        if (!first) {
            while (pos < message.size() && message[pos] == ' ') ++pos;
            if (pos == message.size()) break;
        }
        const std::size_t lead = first ? 0 : indent;
        const std::size_t room = width - lead;
        const std::size_t newline = message.find('\n', pos);
        const std::size_t end = newline == std::string::npos ? message.size() : newline;
        std::size_t take = end - pos;
        std::size_t next = newline == std::string::npos ? end : end + 1;
        if (take > room) {
            // The search includes position pos + room, so a word ending exactly at the limit still
            // fits. Without a usable space the text is split at the limit.
            const std::size_t cut = message.rfind(' ', pos + room);
            if (cut == std::string::npos || cut <= pos) {
                take = room;
                next = pos + room;
            } else {
                take = cut - pos;
                next = cut + 1;
            }
        }
        out.append(lead, ' ');
        out.append(message, pos, take);
        out.push_back('\n');
        pos = next;
        first = false;
    }
    target_.putText(out);
    target_.flush(true);
}

namespace detail {

void raise(const std::string& message) {
    if (MessageSink* sink = errorSink.load()) deliver(sink, message);
    throw Error(message);
}

void warn(const std::string& message) {
    if (MessageSink* sink = warningSink.load()) deliver(sink, message);
}

std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return std::string(fmt);
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    // One extra byte holds the terminator that vsnprintf writes; the resize below removes it.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf consumed args, so the list has to be restarted for the second pass.
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace detail
}  // namespace j2k
