#pragma once
// Message sinks of the JPEG 2000 codec. The text of every message is discarded; the error sink ends each
// error message by throwing its integer code (0), which leaves the codec and the wavelet decoder (after
// they have cleaned up) and reaches the caller. Warnings never interrupt a decode.
//
// pretty_warning and pretty_error lay the text out in lines of 79 characters (indent at most 40) over
// warning_message and error_message; InstallCodecMessageSinks makes them the codec's process-wide sinks.

#include <cstdint>
#include <string_view>

#include "j2k/Messages.h"

namespace DUROVAV {

constexpr int kCodecErrorCode = 0;

class StreamMessage : public j2k::MessageSink {
public:
    explicit StreamMessage(bool throws, int code = kCodecErrorCode) : throws_(throws ? 1 : 0), code_(code) {}

    void putText(std::string_view text) override;
    // At the end of a message a throwing sink throws its code.
    void flush(bool endOfMessage) override;

private:
    std::uint8_t throws_;
    std::int32_t code_;
};

extern StreamMessage warning_message;  // does not throw
extern StreamMessage error_message;    // throws kCodecErrorCode
extern j2k::LineWrappingSink pretty_warning;
extern j2k::LineWrappingSink pretty_error;

// Installs pretty_warning and pretty_error as the codec's warning and error sinks.
void InstallCodecMessageSinks();

}  // namespace DUROVAV
