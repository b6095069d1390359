#include "decode/CodecMessages.h"

namespace DUROVAV {

void StreamMessage::putText(std::string_view) {}

void StreamMessage::flush(bool endOfMessage) {
    if (endOfMessage && throws_ != 0) {
        throw code_;
    }
}

// Defined together so that the formatters are built after the sinks they write into.
StreamMessage warning_message(false);
StreamMessage error_message(true);
j2k::LineWrappingSink pretty_warning(warning_message, 79, 40);
j2k::LineWrappingSink pretty_error(error_message, 79, 40);

void InstallCodecMessageSinks() {
    j2k::setWarningSink(&pretty_warning);
    j2k::setErrorSink(&pretty_error);
}

}  // namespace DUROVAV
