/*
 * Prepares software boards and debug keys for tests of the board manager and turns its results
 * into values that can be compared. ManagerTest brackets each test: it clears the keys on both
 * sides and shuts the manager down before looking for leaked boards. One table of clip kinds feeds
 * both the clip generator and the scene expected in the picture. Cached host frames and in-process
 * SDK decodes both end as a Picture of B, G, R floats in memory row order, which ExpectSamePatches
 * compares patch by patch.
 */
#include "RuvozaFixtures.h"

#include <algorithm>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "D3UZIRClip.h"
#include "DOZUtils.h"
#include "ServerClips.h"

namespace ruvozatest {

// The database is one shared instance, so an entry can outlive the test that set it. Just these
// two keys are removed; a test that sets another through SetKey has to remove it itself.
void ClearManagerKeys() {
    auto& database = moxcore::debug::DebugDatabase::Instance();
    database.RemoveEntry(Ruvoza::kCompletelyDisabledKey);
    database.RemoveEntry(Ruvoza::kMaximumNumberOfCardsKey);
}

void SetKey(const char* key, const std::string& text) { moxcore::debug::DebugDatabase::Instance().SetEntry(key, text); }

std::vector<int32_t> BoardsOpened() {
    std::vector<int32_t> boards;
    for (const sv::soft::Event& event : sv::soft::Log()) {
        // Only successful opens pass, and the flags are compared as text, so 0x100 combined with
        // another bit would not match. A board opened twice is listed twice.
        if (event.call == "sv_openex" && sv::soft::Field(event, "flags") == "0x100" && event.answer == 0) {
            boards.push_back(event.board);
        }
    }
    return boards;
}

std::vector<int32_t> BoardsClosed() {
    std::vector<int32_t> boards;
    for (const sv::soft::Event& event : sv::soft::Log()) {
        if (event.call == "sv_render_close" && event.answer == 0) boards.push_back(event.board);
    }
    return boards;
}

size_t CallCount(const std::string& call) {
    size_t n = 0;
    for (const sv::soft::Event& event : sv::soft::Log()) n += event.call == call;
    return n;
}

namespace {

// The size is written twice, here and in the arguments, and the two must agree: SceneOf builds its
// scene from the numbers while the clip is generated from the text.
struct ClipKind {
    int32_t width, height;
    const char* arguments;  // doz-test-clip's
};

const std::map<std::string, ClipKind> kClipKinds = {
    {"small", {640, 360, "size=640x360 frames=1 audio=0"}},
    {"long", {128, 72, "size=128x72 frames=20 audio=0"}},
    {"hd", {1920, 1080, "size=1920x1080 frames=1 audio=0"}},
    {"flip-none", {256, 144, "size=256x144 frames=1 audio=0"}},
    {"flip-h", {256, 144, "size=256x144 frames=1 audio=0 flip=h"}},
    {"flip-v", {256, 144, "size=256x144 frames=1 audio=0 flip=v"}},
    {"flip-hv", {256, 144, "size=256x144 frames=1 audio=0 flip=hv"}},
    {"big-flip-h", {640, 360, "size=640x360 frames=1 audio=0 flip=h"}},
    {"big-flip-hv", {640, 360, "size=640x360 frames=1 audio=0 flip=hv"}},
    {"hdrx", {256, 144, "size=256x144 frames=2 audio=0 tracks=2 version=5.9"}},
    {"big-hdrx", {640, 360, "size=640x360 frames=1 audio=0 tracks=2 version=5.9"}},
};

// The mean of channel c over picture rows (top first) y0 <= y < y1 of memory rows bottom-up.
float MeanOver(const Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int c) {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        // Memory holds the bottom row first: in a picture 360 high, picture row 0 is memory row
        // 359.
        for (int32_t x = x0; x < x1; ++x) sum += p.At(x, p.height - 1 - y, c);
    }
    return float(sum / (double(x1 - x0) * (y1 - y0)));
}

}  // namespace

v3atest::gen::Scene SceneOf(const std::string& kind) {
    const ClipKind& clip = kClipKinds.at(kind);
    v3atest::gen::SceneSpec spec;  // the generator's own: its scene at the clip's size and seed (1)
    spec.width = clip.width;
    spec.height = clip.height;
    return v3atest::gen::Scene(spec);
}

void ExpectSamePatches(const Picture& a, const Picture& b, const v3atest::gen::Scene& scene, uint32_t shift,
                       bool eightBit, const std::string& what, bool mirrored, bool flipped) {
    // ASSERT leaves only this function, so after a size mismatch the calling test goes on.
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    const float tolerance = eightBit ? 2.0f / 255.0f : 0.008f;
    for (const v3atest::gen::Patch& patch : scene.Patches()) {
        // Away from the edges, where debayering and scaling mix in the neighbours.
        const int32_t reach = 3 << shift;
        const int32_t mx = std::max({2, patch.rect.Width() / 5, reach}),
                      my = std::max({2, patch.rect.Height() / 5, reach});
        // Patch rectangles are at full size, and the margin comes off before the shift. A patch
        // from 200 to 300 at shift 2 has a margin of max(2, 20, 12) = 20, which gives 220 to 280
        // and then columns 55 to 70.
        int32_t x0 = std::max(0, patch.rect.x0 + mx) >> shift, y0 = std::max(0, patch.rect.y0 + my) >> shift;
        // At least one column and one row remain for small patches, which keeps MeanOver from
        // dividing by zero.
        int32_t x1 = std::max(x0 + 1, std::max(0, patch.rect.x1 - mx) >> shift);
        int32_t y1 = std::max(y0 + 1, std::max(0, patch.rect.y1 - my) >> shift);
        if (x1 > a.width || y1 > a.height) continue;
        // Where the camera's flips put the patch.
        if (mirrored) std::tie(x0, x1) = std::make_pair(a.width - x1, a.width - x0);
        // make_pair takes both old values before either is assigned. Rows 10 to 20 of 90 become 70
        // to 80, still in ascending order.
        if (flipped) std::tie(y0, y1) = std::make_pair(a.height - y1, a.height - y0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(MeanOver(a, x0, y0, x1, y1, c), MeanOver(b, x0, y0, x1, y1, c), tolerance)
                << what << ": " << patch.name << " channel " << c;
        }
    }
}

const std::string& TestClip(const std::string& kind) { return servertest::TestClip(kClipKinds.at(kind).arguments); }

std::unique_ptr<TrevixClient::VelsR3FileClient> ClipRecord(const std::string& path, int64_t fileID) {
    auto record = std::make_unique<TrevixClient::VelsR3FileClient>();
    // Zeroing the record first also terminates the path: at most size - 1 characters are copied,
    // so a longer path is cut and the last byte stays 0.
    std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
    record->FileID = fileID;
    std::strncpy(record->Path, path.c_str(), sizeof record->Path - 1);
    return record;
}

TrevixClient::ImportOptions_V10 OptionsFor(const std::string& path, uint32_t track, bool orientation) {
    // Value-initialised because CachedPicture passes the whole record as the cache key, fields not
    // set here included.
    TrevixClient::ImportOptions_V10 options{};
    options.Version = 17;
    D3UZIR::Clip clip(path.c_str());
    D3UZIR::ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);
    look.GammaCurve = D3UZIR::ImageGammaRec709;
    look.ColorSpace = D3UZIR::ImageColorRec709;
    options.ImageProcessing = DOZUtils::TranslateImageProcessingSettingsToClient(look);
    options.UseCameraOrientation = orientation ? 1 : 0;
    options.HDRxTrack = track;
    return options;
}

// Unlike MeanOver, this takes memory rows as they are. y1 must be above y0, since an empty range
// divides zero by zero.
float Picture::RowsMean(int32_t y0, int32_t y1, int c) const {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = 0; x < width; ++x) sum += At(x, y, c);
    }
    return float(sum / (double(y1 - y0) * width));
}

Picture PictureOf(Zpix** frame) {
    Picture picture;
    velstra::Host& host = velstra::Host::Get();
    ZpixRect bounds{};
    SxPixelFormat format = 0;
    // The null test has to come before the calls that use the frame. A failure returns an empty
    // picture, and the frame stays the caller's to dispose of.
    if (!frame || host.Zpix()->GetBounds(frame, &bounds) != 0 || host.Zpix()->GetPixelFormat(frame, &format) != 0) {
        return picture;
    }
    picture.width = bounds.right - bounds.left;
    picture.height = bounds.bottom - bounds.top;
    const Zpix& record = **frame;
    picture.bgr.resize(size_t(picture.width) * picture.height * 3);
    for (int32_t y = 0; y < picture.height; ++y) {
        const char* row = record.firstRow + int64_t(y) * record.rowBytes;
        for (int32_t x = 0; x < picture.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                float v = 0;
                if (format == kSxPixelFormat_BGRX_32f) {
                    std::memcpy(&v, row + size_t(x) * 16 + size_t(c) * 4, 4);
                } else {
                    // Plain char may be signed, so without the cast a value of 200 could read as
                    // -56. Every format but the float one is read as 4 bytes a pixel.
                    v = float(uint8_t(row[size_t(x) * 4 + c])) / 255.0f;
                }
                picture.bgr[(size_t(y) * picture.width + x) * 3 + c] = v;
            }
        }
    }
    return picture;
}

Picture CachedPicture(int32_t fileID, uint32_t frame, int32_t width, int32_t height, SxPixelFormat format,
                      const TrevixClient::ImportOptions_V10& key) {
    velstra::Host& host = velstra::Host::Get();
    const imFrameFormat wanted{width, height, format};
    Zpix** found = nullptr;
    if (host.ZpixCache()->GetFrameFromCache(fileID, 0, int32_t(frame), 1, &wanted, &found, &key, int32_t(sizeof key)) !=
        0) {
        return {};
    }
    // The pixels are copied out before the frame is given back, so the Picture stays valid after
    // Dispose.
    Picture picture = PictureOf(found);
    host.Zpix()->Dispose(found);
    return picture;
}

Picture SoftwareDecode(const std::string& path, uint32_t frame, uint32_t mode, SxPixelFormat format,
                       const TrevixClient::ImportOptions_V10& options, uint64_t track) {
    const bool isFloat = format == kSxPixelFormat_BGRX_32f;
    const servertest::Picture decoded = servertest::SdkDecode(
        path, frame, mode, isFloat ? CLIENTV3A::PixelType_32Bit_Float_BGRA : CLIENTV3A::PixelType_8Bit_BGRA,
        options.ImageProcessing, track);
    Picture picture;
    if (decoded.pixels.empty()) return picture;
    picture.width = int32_t(decoded.width);
    picture.height = int32_t(decoded.height);
    picture.bgr.resize(size_t(picture.width) * picture.height * 3);
    // Rows keep the order in which the decode returns them, without a flip, to line up with those
    // of PictureOf.
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = decoded.pixels.data() + size_t(y) * decoded.rowBytes;
        for (int32_t x = 0; x < picture.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                float v = 0;
                if (isFloat) {
                    std::memcpy(&v, row + size_t(x) * 16 + size_t(c) * 4, 4);
                } else {
                    v = float(row[size_t(x) * 4 + c]) / 255.0f;
                }
                picture.bgr[(size_t(y) * picture.width + x) * 3 + c] = v;
            }
        }
    }
    return picture;
}

void ManagerTest::SetUp() {
    SuiteLayerTest::SetUp();
    ClearManagerKeys();
}

void ManagerTest::TearDown() {
    // Shutdown comes first so that boards the manager still holds are not reported as leaks. The
    // report is read before Reset, and each of its lines becomes a test failure.
    Ruvoza::Shutdown();
    for (const std::string& line : sv::soft::LeakReport()) ADD_FAILURE() << "boards: " << line;
    sv::soft::Reset();
    ClearManagerKeys();
    SuiteLayerTest::TearDown();
}

void ManagerTest::Boards(const std::string& text) {
    std::string error;
    // A refused text fails the test but returns only from this helper; the test body runs on
    // unless it checks for the failure.
    ASSERT_TRUE(sv::soft::Configure(text, &error)) << error;
}

}  // namespace ruvozatest
