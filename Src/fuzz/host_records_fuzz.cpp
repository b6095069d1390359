// Stored options blocks and frame requests of any content: migration and request building read
// only what is there and answer a record the importer can use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DOZDecodeQueue.h"
#include "ImportOptions.h"

namespace {

template <class T>
T Take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrevixClient::ImportOptions_V10 defaults;
    std::memset(&defaults, 0x5C, sizeof defaults);
    defaults.Version = 17;
    // The whole input as a stored block, copied so that reading past it is a sanitizer report.
    const std::vector<uint8_t> stored(data, data + size);
    const TrevixClient::ImportOptions_V10 migrated =
        MigrateImportOptions(stored.empty() ? nullptr : stored.data(), stored.size(), defaults);
    if (migrated.Version != 17) abort();

    auto clip = std::make_unique<TrevixClient::VelsR3FileClient>();
    std::memset(clip.get(), 0, sizeof *clip);
    const uint8_t* cursor = data;
    size_t left = size;
    clip->TicksPerFrame = Take<int64_t>(cursor, left);
    clip->Width = Take<int32_t>(cursor, left);
    clip->Height = Take<int32_t>(cursor, left);
    imSourceVideoRec request{};
    request.inFrameTime = Take<int64_t>(cursor, left);
    const uint8_t formatCount = Take<uint8_t>(cursor, left) % 6;
    std::vector<imFrameFormat> formats(formatCount);
    for (imFrameFormat& format : formats) format = Take<imFrameFormat>(cursor, left);
    request.inFrameFormats = formats.empty() ? nullptr : formats.data();
    // The host's count never exceeds its list; zero and negative counts are the importer's to handle.
    const int8_t count = Take<int8_t>(cursor, left);
    request.inNumFrameFormats = count < formatCount ? count : formatCount;
    const std::vector<uint8_t> prefs(431, 0x33);
    request.inPrefs = prefs.data();
    request.inPrefsLength = left % 2 ? 431 : static_cast<int32_t>(left);
    std::memcpy(reinterpret_cast<char*>(clip.get()) + offsetof(TrevixClient::VelsR3FileClient, Path), cursor,
                left < 4096 ? left : 4096);

    const DecodeRequest out = CreateDecodeRequest(clip.get(), &request);
    if (!out.IsEmpty()) {
        if (out.pixelFormat != kSxPixelFormat_BGRX_32f && out.pixelFormat != kSxPixelFormat_BGRX_8u) abort();
        if (std::memcmp(&out.options, prefs.data(), 431) != 0) abort();
    }
    return 0;
}
