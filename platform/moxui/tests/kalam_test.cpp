// The drawing library: the recording's lines, cairo's pixels, images from buffers and PNG data.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Support.h"
#include "moxui/kalam/CairoSurface.h"
#include "moxui/kalam/RecordingSurface.h"
#include "moxui/ui/Node.h"

namespace {

using namespace moxui::kalam;

const SupplierInterface* Supplier() { return GetStandardSupplier(); }

TEST(Recording, OneLinePerCallWithNineDigitFloats) {
    RecordingSurface s;
    s.BeginNode("view", {10, 20, 100, 50}, {0, 0, 100, 50});
    s.SaveState();
    s.PaintRect({0, 0, 100, 50}, {0, 0, 0, 1});
    PathP path(Supplier());
    path->MoveTo({0.1f, 1});
    // 0.1f is recorded as 0.100000001: nine significant digits are enough to read a float back
    // exactly.
    path->LineTo({2, 3});
    path->CubicTo({1, 2}, {3, 4}, {5, 6});
    path->AddRect({0, 0, 4, 4});
    path->AddArc({3, 3}, 3, 0, 360);
    path->Close();
    PenP pen(Supplier(), {1, 0, 0, 0.85f}, 2);
    const float dash[] = {1, 1};
    pen->SetDashPattern(dash, 2);
    pen->SetLineJoin(kJoinRound);
    s.StrokePath(*path.Get(), *pen.Get());
    BrushP brush(Supplier(), {1, 1, 1, 1});
    s.FillPath(*path.Get(), *brush.Get(), kFillWinding);
    s.ClipPath(*path.Get(), kClipIntersect);
    s.ResetAntialias();
    s.SetAntialias(kAntialiasSmooth);
    Transform3 flip;
    flip.m[1][1] = -1;
    // Points are row vectors and the translation sits in the third row, so this maps y to 50 - y
    // and is recorded as 1 0 0 0 -1 0 0 50 1.
    flip.m[2][1] = 50;
    s.ConcatTransform(flip);
    const std::uint8_t pixels[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    auto image = Supplier()->CreateImageFromBuffer(2, 1, 8, kPixelLayoutBGRX8, pixels);
    s.DrawImage(*image, {0, 37, 400, 225}, 0, 1);
    s.DrawText("a \"b\"", {1, 2, 3, 4}, {1, 1, 1, 1}, 11, 1);
    s.RestoreState();
    s.EndNode();
    // The digest is taken from the recording itself, and only its length of 16 is checked below.
    // Index 9 counts from the node line at 0, so a call added ahead of DrawImage shifts it.
    const std::vector<std::string> expected = {
        "node view 10 20 100 50 clip 0 0 100 50",
        "save",
        "paint 0 0 100 50 rgba 0 0 0 1",
        "stroke [M 0.100000001 1 L 2 3 C 1 2 3 4 5 6 R 0 0 4 4 A 3 3 3 0 360 Z] rgba 1 0 0 0.850000024 width 2 join 2 dash 1 1",
        "fill [M 0.100000001 1 L 2 3 C 1 2 3 4 5 6 R 0 0 4 4 A 3 3 3 0 360 Z] rgba 1 1 1 1 mode 1",
        "clip [M 0.100000001 1 L 2 3 C 1 2 3 4 5 6 R 0 0 4 4 A 3 3 3 0 360 Z] mode 1",
        "antialias-reset",
        "antialias 2",
        "transform 1 0 0 0 -1 0 0 50 1",
        "image 2x1 digest " + std::string(s.Calls()[9].text) + " rect 0 37 400 225 option 0 opacity 1",
        "text \"a \\\"b\\\"\" rect 1 2 3 4 rgba 1 1 1 1 size 11 align 1",
        "restore",
        "end view",
    };
    EXPECT_EQ(s.Lines(), expected);
    EXPECT_EQ(s.Calls()[3].node, "view");
    EXPECT_EQ(s.Calls()[9].text.size(), 16u);
}

TEST(Images, FromBuffersByLayoutRowsAndRefusals) {
    // Two rows of two pixels with padding after each row; BGRX ignores its fourth byte.
    const std::uint8_t rows[] = {10, 20, 30, 99, 11, 21, 31, 98, 0xEE, 0xEE,
                                 12, 22, 32, 97, 13, 23, 33, 96, 0xEE, 0xEE};
    // Each row is 10 bytes: two pixels of 4 and 2 of padding. The result is packed, with no
    // padding, and each fourth byte is set to 255.
    auto bgrx = Supplier()->CreateImageFromBuffer(2, 2, 10, kPixelLayoutBGRX8, rows);
    ASSERT_TRUE(bgrx);
    const std::uint8_t expect[] = {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 13, 23, 33, 255};
    EXPECT_EQ(std::memcmp(bgrx->GetPixels(), expect, sizeof expect), 0);
    auto same = Supplier()->CreateImageFromBuffer(2, 2, 10, kPixelLayoutBGRX8, rows);
    EXPECT_EQ(bgrx->GetDigest(), same->GetDigest());
    // Fourth bytes and padding differ too, but they are not part of the picture; the one
    // difference in colour is the last red, 34 instead of 33.
    const std::uint8_t other[] = {10, 20, 30, 0, 11, 21, 31, 0, 0, 0, 12, 22, 32, 0, 13, 23, 34, 0, 0, 0};
    EXPECT_NE(bgrx->GetDigest(), Supplier()->CreateImageFromBuffer(2, 2, 10, kPixelLayoutBGRX8, other)->GetDigest());
    // Straight alpha is premultiplied.
    const std::uint8_t half[] = {200, 100, 50, 128};
    // 200 x 128 / 255 is about 100.4, stored as 100, while the alpha itself stays 128.
    auto bgra = Supplier()->CreateImageFromBuffer(1, 1, 4, kPixelLayoutBGRA8, half);
    EXPECT_EQ(bgra->GetPixels()[0], 100);
    EXPECT_EQ(bgra->GetPixels()[3], 128);

    // Each row spoils one argument. The third has 16385 x 4 = 65540 bytes to a row, so only its
    // width is out of range, and the fourth has 7 bytes where two pixels need 8. The rows buffer
    // holds just 20 bytes, so the refusal has to come before pixels are read.
    struct {
        int w, h, rowBytes, layout;
        const void* data;
    } const refused[] = {{0, 1, 4, 6, rows}, {1, 0, 4, 6, rows},    {16385, 1, 65540, 6, rows}, {2, 1, 7, 6, rows},
                         {1, 1, 4, 3, rows}, {1, 1, 4, 6, nullptr}, {-2, 1, 4, 6, rows}};
    for (const auto& r : refused) {
        EXPECT_FALSE(Supplier()->CreateImageFromBuffer(r.w, r.h, r.rowBytes, r.layout, r.data)) << r.w << "x" << r.h;
    }
}

// rgba must hold w x h x 4 bytes, since libpng is not told its length.
std::vector<unsigned char> EncodePNG(int w, int h, const std::vector<std::uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no output buffer libpng only reports the size needed; the second call then writes. A
    // row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    // The second call stores the number of bytes it wrote in size, and the vector is cut to it.
    out.resize(size);
    return out;
}

TEST(Images, FromPNGData) {
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 10, 20, 30, 0};
    const auto png = EncodePNG(2, 2, rgba);
    FileImageP image(Supplier(), kImageFileTypePNG, png.data(), png.size());
    ASSERT_TRUE(image.Get());
    EXPECT_EQ(image.Get()->GetWidth(), 2);
    const std::uint8_t* p = image.Get()->GetPixels();
    // Pixels come out blue first: the red input pixel 255 0 0 255 reads 0 0 255 255.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}),
              (std::vector<int>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(p[12], 0);  // transparent: premultiplied to 0

    EXPECT_FALSE(FileImageP(nullptr, kImageFileTypePNG, png.data(), png.size()).Get());
    EXPECT_FALSE(FileImageP(Supplier(), kImageFileTypeUnknown, png.data(), png.size()).Get());
    EXPECT_FALSE(FileImageP(Supplier(), kImageFileTypePNG, png.data(), 0).Get());
    EXPECT_FALSE(FileImageP(Supplier(), kImageFileTypePNG, png.data(), png.size() / 2).Get());
    const char junk[] = "not a png at all";
    EXPECT_FALSE(FileImageP(Supplier(), kImageFileTypePNG, junk, sizeof junk).Get());
}

TEST(Cairo, DrawsNodesTransformsImagesAndClips) {
    CairoSurface s(100, 60);
    // Node at (20, 10): a red rectangle in its own coordinates, clipped to its extent.
    s.BeginNode("n", {20, 10, 40, 30}, {0, 0, 40, 30});
    s.PaintRect({-10, -10, 100, 100}, {1, 0, 0, 1});
    s.EndNode();
    // The node covers pixels x 20 to 59 and y 10 to 39, so (59, 39) is its last one. The painted
    // rectangle reaches x 10 to 110 and y 0 to 100 on the surface, so the three clear probes lie
    // within it and only the clip keeps them empty.
    struct {
        int x, y;
        std::uint8_t r, g, b, a;
    } const probes[] = {{25, 15, 255, 0, 0, 255},
                        {59, 39, 255, 0, 0, 255},
                        {19, 15, 0, 0, 0, 0},
                        {61, 15, 0, 0, 0, 0},
                        {25, 41, 0, 0, 0, 0}};
    for (const auto& p : probes) {
        const auto px = s.PixelAt(p.x, p.y);
        EXPECT_EQ((std::vector<int>{px.red, px.green, px.blue, px.alpha}), (std::vector<int>{p.r, p.g, p.b, p.a}))
            << p.x << "," << p.y;
    }
    // A vertical flip puts an image's first row at the bottom of its rectangle.
    CairoSurface flipped(4, 4);
    flipped.BeginNode("f", {0, 0, 4, 4}, {0, 0, 4, 4});
    Transform3 flip;
    // Together with the next line this maps y to 4 - y. The image's first row, drawn over y 0 to
    // 2, lands on y 2 to 4 and shows at (1, 3).
    flip.m[1][1] = -1;
    flip.m[2][1] = 4;
    flipped.ConcatTransform(flip);
    const std::uint8_t rows[] = {0,   0, 255, 0, 0,   0, 255, 0,   // first row red (BGRX)
                                 255, 0, 0,   0, 255, 0, 0,   0};  // second row blue
    auto image = Supplier()->CreateImageFromBuffer(2, 2, 8, kPixelLayoutBGRX8, rows);
    flipped.DrawImage(*image, {0, 0, 4, 4}, 0, 1);
    flipped.EndNode();
    EXPECT_EQ(flipped.PixelAt(1, 3).red, 255);
    EXPECT_EQ(flipped.PixelAt(1, 0).blue, 255);
    EXPECT_EQ(flipped.PixelAt(1, 0).red, 0);
    // Transforms that cannot be inverted, and non-finite numbers, draw nothing and break nothing.
    CairoSurface robust(10, 10);
    robust.BeginNode("r", {0, 0, 10, 10}, {0, 0, 10, 10});
    // cairo keeps a context's first error and ignores the drawing after it. A singular matrix, a
    // negative dash length or malformed UTF-8 passed on to it would thus also lose the valid
    // rectangle painted last.
    robust.ConcatTransform(Transform3{{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}});
    robust.PaintRect({0, 0, std::nanf(""), 5}, {1, 1, 1, 1});
    PenP pen(Supplier(), {1, 1, 1, 1}, 1);
    const float bad[] = {-1, 2};
    pen->SetDashPattern(bad, 2);
    PathP path(Supplier());
    path->MoveTo({0, 5});
    path->LineTo({10, 5});
    robust.StrokePath(*path.Get(), *pen.Get());
    robust.DrawText("\xFF", {0, 0, 10, 10}, {1, 1, 1, 1}, 8, 0);
    // Kept in force, the zero scale above would shrink this rectangle to a point; it fills the
    // node because that matrix was passed over.
    robust.PaintRect({0, 0, 10, 10}, {0, 1, 0, 1});
    robust.EndNode();
    EXPECT_EQ(robust.PixelAt(5, 5).green, 255);
}

TEST(Cairo, WritesPNGThatDecodesBack) {
    CairoSurface s(3, 2);
    // Drawn outside a node, so the coordinates are the surface's own.
    s.PaintRect({0, 0, 3, 2}, {0, 0.5f, 1, 1});
    const std::string path = ::testing::TempDir() + "kalam_cairo_test.png";
    ASSERT_TRUE(s.WritePNG(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<char> bytes(4096);
    // fread runs before resize, so the buffer is still 4096 bytes long while it is filled and then
    // shrinks to what was read. The file has to fit in those 4096 bytes, or the decoder gets only
    // part of it.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // Removed before the checks below, so a failing one leaves no file behind.
    std::remove(path.c_str());
    FileImageP image(Supplier(), kImageFileTypePNG, bytes.data(), bytes.size());
    ASSERT_TRUE(image.Get());
    EXPECT_EQ(image.Get()->GetWidth(), 3);
    EXPECT_EQ(image.Get()->GetPixels()[0], 255);  // blue
    EXPECT_EQ(image.Get()->GetPixels()[2], 0);    // red
}

}  // namespace
