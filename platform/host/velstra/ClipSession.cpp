/*
 * Opens a clip through the plug-in's selectors, collects what it says about each stream and keeps
 * the options block that comes back, then closes the clip on destruction. All calls go through the
 * Session given to the constructor, which must still be loaded when the ClipSession is destroyed.
 * The free functions turn frames, names and lists into the forms the subcommands use, and Guarded
 * turns exceptions into exit codes.
 */
#include "ClipSession.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "FrameLists.h"
#include "MediaFiles.h"

namespace velstra::cli {

std::string SelectorFailed::Text() const {
    return "selector " + std::to_string(selector) + " answered " + std::to_string(answer);
}

int Guarded(const char* name, std::ostream& err, const std::function<int()>& body) {
    try {
        // The body's own code passes through unchanged. SelectorFailed does not derive from
        // std::exception and so needs its own handler.
        return body();
    } catch (const SelectorFailed& failed) {
        err << "velstra " << name << ": " << failed.Text() << "\n";
    } catch (const std::exception& e) {
        err << "velstra " << name << ": " << e.what() << "\n";
    }
    return 1;
}

ClipSession::ClipSession(Session& session, const std::string& path, int32_t fileID)
    : mSession(session), mPath(path), mUnits(moxcore::utility::UTF8to16(path)) {
    imFileAccessRec8 open{};
    // Points into mUnits, a member, so the path stays valid as long as this object.
    open.filepath = mUnits.c_str();
    open.fileID = fileID;
    void* fileRef = nullptr;
    const int32_t answer = Call(imOpenFile8, reinterpret_cast<intptr_t>(&fileRef), reinterpret_cast<intptr_t>(&open));
    if (answer != imNoErr || !fileRef) throw SelectorFailed{imOpenFile8, answer};
    mClip = fileRef;
    for (int32_t stream = 0;; ++stream) {
        StreamFacts facts = Describe(stream);
        if (facts.answer != imNoErr && facts.answer != imAnotherStream) throw SelectorFailed{imGetInfo8, facts.answer};
        // Stored before the end is tested, so the last stream is kept too. If streams 0 and 1
        // answer imAnotherStream and 2 answers imNoErr, there are three entries and AudioStreams
        // gives 2. Index 64 ends the loop even if the plug-in keeps announcing more.
        mStreams.push_back(facts);
        if (facts.answer == imNoErr || stream == 64) break;
    }
    if (!mOptions) throw SelectorFailed{imGetInfo8, -1};
}

ClipSession::~ClipSession() {
    // The clip is closed while its options block still exists; the block then goes back through
    // the host's memory functions.
    if (mClip) Call(imCloseFile, 0, reinterpret_cast<intptr_t>(mClip));
    if (mOptions) Host::Get().MemoryFuncs()->disposeBlock(mOptions);
}

int32_t ClipSession::Call(int32_t selector, intptr_t param1, intptr_t param2) {
    return mSession.Call(selector, param1, param2);
}

StreamFacts ClipSession::Describe(int32_t stream) {
    StreamFacts facts;
    facts.record.privateData = mClip;
    facts.record.prefs = mOptions;
    facts.record.streamIdx = stream;
    facts.answer = Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(&facts.record));
    // The plug-in may create or replace the block during the call, so the pointer is taken back
    // each time. The first call passes null.
    mOptions = facts.record.prefs;
    return facts;
}

TrevixClient::ImportOptions_V10 ClipSession::Options() const {
    TrevixClient::ImportOptions_V10 options{};
    // Copies a whole record, so the block must be at least that large; without a block the answer
    // is all zeros.
    if (mOptions) std::memcpy(&options, mOptions, sizeof options);
    return options;
}

std::vector<std::pair<int32_t, int32_t>> ClipSession::PreferredSizes() {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t index = 0; index < 16; ++index) {
        imPreferredFrameSizeRec size{};
        size.privateData = mClip;
        size.inIndex = index;
        const int32_t answer = Call(imGetPreferredFrameSize, reinterpret_cast<intptr_t>(&size), 0);
        // imNoErr ends the list and carries no size; only imPreferredSizeGiven brings one. At most
        // 16 are asked for.
        if (answer == imNoErr) break;
        if (answer != imPreferredSizeGiven) throw SelectorFailed{imGetPreferredFrameSize, answer};
        sizes.emplace_back(size.outWidth, size.outHeight);
    }
    return sizes;
}

std::string PresetNameOf(const TrevixClient::ImportOptions_V10& options) {
    uint16_t units[TrevixClient::kPresetNameUnits];
    // Copied as bytes from the field's offset, so the units can be read whatever the field's
    // alignment. The name ends at the first zero or when the array is full.
    std::memcpy(units, reinterpret_cast<const char*>(&options) + offsetof(TrevixClient::ImportOptions_V10, PresetName),
                sizeof units);
    std::string name;
    for (const uint16_t unit : units) {
        if (unit == 0) break;
        name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return name;
}

std::string FrameFileName(const std::string& clipPath, uint32_t frame, int32_t width, int32_t height) {
    char number[16];
    // Six digits is a minimum: frame 12 gives "000012", frame 1234567 keeps all seven. Even the
    // longest uint32_t, ten digits, fits the buffer.
    std::snprintf(number, sizeof number, "%06u", frame);
    return std::filesystem::path(clipPath).stem().string() + "_" + number + "_" + std::to_string(width) + "x" +
           std::to_string(height);
}

int64_t FrameTime(const TrevixClient::VelsR3FileClient& clip, uint32_t frame) {
    // Both factors are widened first, so the product is formed in 64 bits.
    return int64_t{frame} * int64_t{clip.TicksPerFrame};
}

std::vector<uint32_t> ParseFrameList(const std::string& text, uint32_t count) {
    const std::vector<uint64_t> frames = mediafiles::ParseFrameList(text, count);
    // Narrowing to 32 bits loses nothing, because the frame numbers lie below count, itself a
    // uint32_t.
    return {frames.begin(), frames.end()};
}

}  // namespace velstra::cli
