#pragma once
// Runs the frame converter over a frame item's payload built in memory.

#include "core/Buffer.h"
#include "core/DozFileVideoFrame.h"
#include "core/DozFileVideoProcessor.h"
#include "core/MetadataStore.h"
#include "core/Metastore.h"

#include "ByteWriter.h"

#include <memory>
#include <optional>

namespace DUROVAV::testsupport {

struct Conversion {
    bool ok = false;
    std::uint32_t length = 0;
    v3atest::Bytes output;         // the caller buffer, whole
    DozFileVideoFrame frame;       // the parsed frame after the visit
    std::unique_ptr<Buffer> made;  // the buffer the converter made when none was given

    v3atest::Bytes Payload() const { return v3atest::Bytes(output.begin(), output.begin() + length); }
};

struct ConvertOptions {
    CsStyle style = CsStyleProcessor;
    std::optional<std::size_t> outputSize = std::size_t{1} << 20;  // nullopt: let the converter make one
    MetadataStore* record = nullptr;
    MutableMetastore* store = nullptr;
};

// `payload` is the frame item's payload (after its 8-byte header).
inline std::unique_ptr<Conversion> Convert(const v3atest::Bytes& payload, const ConvertOptions& options = {}) {
    auto result = std::make_unique<Conversion>();
    v3atest::Bytes input = payload;
    Buffer in(input.data(), static_cast<std::uint32_t>(input.size()));
    if (!result->frame.Parse(&in)) {
        return result;
    }
    std::unique_ptr<Buffer> out;
    if (options.outputSize) {
        result->output.assign(*options.outputSize, 0xCD);
        out = std::make_unique<Buffer>(result->output.data(), static_cast<std::uint32_t>(result->output.size()));
        result->frame.output = out.get();
    }
    DozFileVideoProcessor processor(options.record, options.store);
    processor.SetStyle(options.style);
    result->ok = result->frame.Accept(processor);
    result->length = result->frame.outputLength;
    result->made = processor.TakeOutput();
    if (result->made != nullptr) {
        result->output.assign(result->made->GetDataPointer(),
                              result->made->GetDataPointer() + result->made->GetBufferSize());
    }
    result->frame.payload = nullptr;
    result->frame.output = nullptr;
    return result;
}

}  // namespace DUROVAV::testsupport
