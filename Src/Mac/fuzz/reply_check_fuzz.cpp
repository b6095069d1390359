// Replies of any bytes to commands of any shape: a reply that the checks accept is read by every reader
// and its pixel rows and audio samples are touched, all inside the bytes there are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Mac/ReplyCheck.h"
#include "Mac/ReplyReaders.h"

namespace {

template <class T>
T Take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    if (n > 0) std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

volatile uint8_t sSink;

void Touch(const uint8_t* p, uint64_t n) {
    uint8_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum ^= p[i];
    sSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrevixClient::ClientCommandStruct command{};
    command.Command = Take<uint8_t>(data, size) % 12;
    command.Parameters.Width = Take<uint16_t>(data, size) % 2048;
    command.Parameters.Height = Take<uint8_t>(data, size);
    command.Parameters.DecodeJob.PixelType =
        Take<uint8_t>(data, size) & 1 ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA;
    command.Parameters.AudioSampleFrames = Take<uint32_t>(data, size);

    // The reply object: its size and the fields the checks read come from the input, the rest of the input
    // lies behind the header; everything else is zero, as in a server's fresh object.
    const uint32_t status = Take<uint8_t>(data, size) & 1 ? 0 : Take<uint32_t>(data, size);
    uint32_t total = Take<uint32_t>(data, size);
    uint32_t remap = Take<uint8_t>(data, size) & 1;
    const uint64_t bpp = command.Parameters.DecodeJob.PixelType == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4;
    // Row bytes near a row's size, or anything.
    const uint8_t rowChoice = Take<uint8_t>(data, size);
    const uint32_t rowBytes =
        rowChoice & 1 ? uint32_t(command.Parameters.Width * bpp + (rowChoice >> 1) - 8) : Take<uint32_t>(data, size);
    const uint32_t dataOffset = Take<uint32_t>(data, size) % (uint64_t{1} << 21);
    const uint32_t audioFrames = Take<uint32_t>(data, size);
    uint64_t objectSize = Take<uint32_t>(data, size) % (uint64_t{1} << 22);
    // Often a total a few bytes either side of where the data ends, in an object that holds it: the
    // edges the checks must get right.
    const int8_t nearEnd = Take<int8_t>(data, size);
    if (nearEnd != 0 && (nearEnd & 1)) {
        const uint64_t w = command.Parameters.Width, h = command.Parameters.Height;
        const uint64_t frames = std::min<uint64_t>(audioFrames, command.Parameters.AudioSampleFrames);
        const uint64_t end =
            TrevixClient::kReplyDataOffset + dataOffset +
            (command.Command == TrevixClient::kCommandReadAudio ? frames * 4 : (h ? h - 1 : 0) * rowBytes + w * bpp);
        const int64_t wanted = int64_t(end) + nearEnd / 2;
        if (wanted >= 12 && wanted < (int64_t{1} << 22)) {
            total = uint32_t(wanted);
            remap = 1;
            objectSize = std::max<uint64_t>(objectSize, uint64_t(wanted));
        }
    }
    std::vector<uint8_t> object(std::max<uint64_t>(objectSize, 12), 0);
    std::memcpy(object.data(), &status, 4);
    std::memcpy(object.data() + 4, &total, 4);
    std::memcpy(object.data() + 8, &remap, 4);
    if (size > 0) std::memcpy(object.data() + 12, data, std::min<uint64_t>(size, object.size() - 12));
    auto put = [&](size_t offset, uint32_t value) {
        if (offset + 4 <= object.size()) std::memcpy(object.data() + offset, &value, 4);
    };
    put(offsetof(TrevixClient::DataReturnStruct, RowBytes), rowBytes);
    put(offsetof(TrevixClient::DataReturnStruct, DataOffset), dataOffset);
    put(offsetof(TrevixClient::DataReturnStruct, AudioSampleFrames), audioFrames);
    uint64_t length = 0;
    if (!ClientIPC::AcceptedReplyLength(objectSize, object.data(), command.Command, length)) return 0;
    // Exactly the mapped bytes, so that any read past them is seen.
    std::vector<uint8_t> mapped(object.begin(), object.begin() + length);
    if (!ClientIPC::ReplyIsSound(command, mapped.data(), mapped.size())) return 0;
    const auto& reply = *reinterpret_cast<const TrevixClient::DataReturnStruct*>(mapped.data());
    if (ClientIPC::ReplyStatus(reply) != 0) return 0;
    switch (command.Command) {
    case TrevixClient::kCommandDecodeFrame: {
        const ClientIPC::FramePixels pixels = ClientIPC::ReadFramePixels(reply);
        const uint64_t bpp = command.Parameters.DecodeJob.PixelType == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4;
        for (uint32_t y = 0; y < command.Parameters.Height; ++y) {
            Touch(pixels.first + uint64_t(y) * pixels.rowBytes, command.Parameters.Width * bpp);
        }
        break;
    }
    case TrevixClient::kCommandReadAudio: {
        const ClientIPC::AudioSamples samples =
            ClientIPC::ReadAudioSamples(reply, command.Parameters.AudioSampleFrames);
        Touch(samples.first, uint64_t(samples.frames) * 4);
        break;
    }
    case TrevixClient::kCommandOpenClip: (void)ClientIPC::ReadClipRecord(reply); break;
    case TrevixClient::kCommandClipInfo:
    case TrevixClient::kCommandWhiteBalancePick: (void)ClientIPC::ReadOptions(reply); break;
    case TrevixClient::kCommandLimits: {
        const TrevixClient::LimitsBlock limits = ClientIPC::ReadLimits(reply);
        for (uint32_t i = 0; i < limits.GammaCurveCount; ++i) sSink = uint8_t(strlen(limits.GammaCurveNames[i]));
        break;
    }
    case TrevixClient::kCommandTimecode: {
        char text[256];
        ClientIPC::ReadTimecodeText(reply, text);
        sSink = uint8_t(strlen(text));
        break;
    }
    default: break;
    }
    return 0;
}
