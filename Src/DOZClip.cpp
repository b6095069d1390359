#include "DOZClip.h"

#include <cstring>
#include <string>

#include "DOZRuvoza.h"
#include "KLN/String.h"

KLN::InterfaceRef<TrevixSetupDialogDataExchange> TrevixSetupDialogDataExchange::Create() {
    return KLN::FreeSupport<TrevixSetupDialogDataExchange>::Create();
}

TrevixSetupDialogDataExchange::TrevixSetupDialogDataExchange() : mRuvozaChoice(Ruvoza::GetNumberRequested()) {}
TrevixSetupDialogDataExchange::~TrevixSetupDialogDataExchange() = default;

uint32_t TrevixSetupDialogDataExchange::AddRef() { return mRefCount.fetch_add(1, std::memory_order_seq_cst) + 1; }

uint32_t TrevixSetupDialogDataExchange::Release() {
    const uint32_t count = mRefCount.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (count == 0) delete this;
    return count;
}

int32_t TrevixSetupDialogDataExchange::QueryInterface(const KLN::InterfaceID& id, void** out) {
    if (!out) return KLN::kNoInterface;
    if (!(id == KLN::kKLNUnknownIID)) {
        *out = nullptr;
        return KLN::kNoInterface;
    }
    *out = this;
    AddRef();
    return 0;
}

TrevixSetupDialogDataExchange::operator KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown>() {
    return KLN::InterfaceRef<KLN::KLNUnknown, KLN::KLNUnknown>(this);
}

std::string TrevixSetupDialogDataExchange::ClipPath() const {
    char field[sizeof mClipRecord.Path];
    std::memcpy(field, mClipRecord.Path, sizeof field);
    return std::string(field, strnlen(field, sizeof field));
}

moxcore::utility::UTF16String TrevixSetupDialogDataExchange::ClipPathUTF16() const {
    moxcore::utility::UTF16String path;
    if (!moxcore::utility::TryUTF8to16(ClipPath(), path)) path.clear();
    return path;
}

Zpix** TrevixSetupDialogDataExchange::DecodeVideo(int trackCount, unsigned long long frame,
                                                  moxcore::geom::RectT<int> source,
                                                  moxcore::geom::RectT<int> destination,
                                                  const TrevixClient::ImportOptions_V10& options, char** outPixels,
                                                  char* outText) {
    const DecodeVideoDialogCallbackFunction callback = mDecodeCallback;
    if (!callback) return nullptr;
    const int64_t fileID = mClipRecord.FileID;
    const auto fileID32 = static_cast<unsigned int>(static_cast<uint64_t>(fileID) & 0xFFFFFFFFu);
    const int timecode = static_cast<int>(options.TimecodePreference);
    // The path field may lack its terminator: read no further than the field.
    const moxcore::utility::UTF16String path = KLN::MakeString(ClipPath().c_str());
    const moxmediatypes::PixelAspectRatio aspect{mClipRecord.PixelAspectNumerator, mClipRecord.PixelAspectDenominator};
    return callback(trackCount, frame, source, destination, aspect, options, path, fileID32, timecode, outPixels,
                    outText);
}
