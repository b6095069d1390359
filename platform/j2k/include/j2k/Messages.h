// Message sinks: where the decoder's warnings and errors go.
//
// Every message is delivered as one or more putText() calls followed by flush(true). The decoder
// reports an error by writing its text to the error sink and ending the message; an error sink may
// throw from flush(true) (any exception type), and that exception then leaves the decoder's call
// instead of j2k::Error. When the error sink returns, or none is installed, the decoder throws
// j2k::Error carrying the same text. Warnings never interrupt decoding; without a warning sink
// they are dropped.
//
// The sinks are process-wide and shared by every Codestream object; they are called on the thread
// that called into the decoder (never on its worker threads), so when several threads decode at
// once a sink may be called concurrently. Installing a sink is thread-safe, but the sink object
// must outlive every decode that may use it.
#pragma once

#include <string>
#include <string_view>

namespace j2k {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Receives a piece of the message text (no terminating newline is implied).
    virtual void putText(std::string_view text) = 0;
    // Called with endOfMessage = true once the whole message was written; an error sink may throw.
    virtual void flush(bool endOfMessage) { (void)endOfMessage; }
};

// Installs the sink for warnings (nullptr: drop them) and returns the one installed before.
MessageSink* setWarningSink(MessageSink* sink) noexcept;
// Installs the sink for errors (nullptr: none) and returns the one installed before.
MessageSink* setErrorSink(MessageSink* sink) noexcept;

// A sink that lays the text out in lines of at most `lineWidth` characters and forwards each
// finished message to another sink. Continuation lines are indented by the leading spaces of the
// message's first line, limited to `maxIndent`. flush(true) passes the end of the message on, so
// an error sink below it may throw through it.
class LineWrappingSink : public MessageSink {
public:
    explicit LineWrappingSink(MessageSink& target, int lineWidth = 79, int maxIndent = 40);
    void putText(std::string_view text) override;
    void flush(bool endOfMessage) override;

private:
    MessageSink& target_;
    int lineWidth_;
    int maxIndent_;
    std::string pending_;
};

}  // namespace j2k
