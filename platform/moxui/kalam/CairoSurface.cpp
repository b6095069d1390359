/*
 * Paints the toolkit's drawing calls into an in-memory ARGB32 cairo image, which can be read back
 * pixel by pixel or written as a PNG. One cairo context carries the transform, clip and antialias
 * state, so BeginNode/EndNode and SaveState/RestoreState push and pop the same stack and must nest
 * like brackets. Numbers and text that cairo cannot take are filtered out before the call, because
 * an error in a cairo context is permanent and would silence later drawing.
 */
#include "moxui/kalam/CairoSurface.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <numbers>

namespace moxui::kalam {

// cr draws into surface and is destroyed before it. width and height hold the clamped size, which
// is also the bounds check of PixelAt.
struct CairoSurface::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int width = 0;
    int height = 0;
};

namespace {

bool Finite(const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

bool Finite(const RectT<float>& r) {
    const float v[4] = {r.x, r.y, r.width, r.height};
    return Finite(v, 4);
}

// Tests all six slots whatever the element kind; the Path methods leave the slots they do not use
// at zero, so those never fail the test.
bool PathFinite(const Path& path) {
    for (const PathElement& e : path.GetElements()) {
        if (!Finite(e.v, 6)) return false;
    }
    return true;
}

void SetColor(cairo_t* cr, const ColorRGBA& c) {
    // Out-of-range channels are clamped and non-finite ones become 0, so a NaN alpha paints fully
    // transparent.
    const auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
    cairo_set_source_rgba(cr, unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

void BuildPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const PathElement& e : path.GetElements()) {
        switch (e.kind) {
        case PathElement::kMove: cairo_move_to(cr, e.v[0], e.v[1]); break;
        case PathElement::kLine:
            if (cairo_has_current_point(cr)) {
                cairo_line_to(cr, e.v[0], e.v[1]);
            } else {
                cairo_move_to(cr, e.v[0], e.v[1]);
            }
            break;
        case PathElement::kCubic:
            // Without a current point the curve starts at its own first control point.
            if (!cairo_has_current_point(cr)) cairo_move_to(cr, e.v[0], e.v[1]);
            cairo_curve_to(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4], e.v[5]);
            break;
        case PathElement::kRect: cairo_rectangle(cr, e.v[0], e.v[1], e.v[2], e.v[3]); break;
        case PathElement::kArc: {
            const double radians = std::numbers::pi / 180.0;
            const double start = e.v[3] * radians;
            // The sweep is relative to the start angle, and its sign picks the direction. Start 90
            // with sweep -45 ends at 45; cairo_arc would raise that end to 405 and go 315 degrees
            // the other way, hence cairo_arc_negative below.
            const double end = (static_cast<double>(e.v[3]) + e.v[4]) * radians;
            if (e.v[2] < 0) break;
            // Drops the current point, so that no line joins the previous element to the start of
            // the arc.
            cairo_new_sub_path(cr);
            if (e.v[4] >= 0) {
                cairo_arc(cr, e.v[0], e.v[1], e.v[2], start, end);
            } else {
                cairo_arc_negative(cr, e.v[0], e.v[1], e.v[2], start, end);
            }
            break;
        }
        case PathElement::kClose: cairo_close_path(cr); break;
        }
    }
}

// A singular matrix would put the context into its permanent error state. The threshold also
// refuses extreme shrinking: a scale of 1e-7 on both axes has a determinant of 1e-14.
bool Invertible(const cairo_matrix_t& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::isfinite(m.x0) && std::isfinite(m.y0) && std::fabs(det) > 1e-12;
}

// cairo refuses malformed UTF-8 by entering an error state for good.
bool ValidUtf8(const std::string& text) {
    moxcore::utility::UTF16String units;
    return moxcore::utility::TryUTF8to16(text, units);
}

// Text brings in the font caches; they are freed at exit so that leak checks see none.
void FreeFontCachesAtExit() {
    // The static initialiser runs once, so the exit handler is registered once however much text
    // is drawn. cairo is reset before FcFini because its font caches hold fontconfig objects.
    static const bool registered = [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

CairoSurface::CairoSurface(int width, int height) : state_(std::make_unique<State>()) {
    // Out-of-range sizes are clamped, not refused: 0 x 20000 becomes 1 x 16384. Callers should
    // read the real size back from GetWidth and GetHeight.
    state_->width = std::clamp(width, 1, 16384);
    state_->height = std::clamp(height, 1, 16384);
    state_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, state_->width, state_->height);
    state_->cr = cairo_create(state_->surface);
}

CairoSurface::~CairoSurface() {
    cairo_destroy(state_->cr);
    cairo_surface_destroy(state_->surface);
}

int CairoSurface::GetWidth() const { return state_->width; }
int CairoSurface::GetHeight() const { return state_->height; }

CairoSurface::Pixel CairoSurface::PixelAt(int x, int y) {
    if (x < 0 || y < 0 || x >= state_->width || y >= state_->height) return {0, 0, 0, 0};
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(state_->surface);
    const unsigned char* data = cairo_image_surface_get_data(state_->surface);
    const int stride = cairo_image_surface_get_stride(state_->surface);
    const auto* word = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride) + x;
    const std::uint32_t v = *word;
    const std::uint8_t a = v >> 24;
    // Undoes cairo's premultiplied alpha with rounding: a stored 64 under alpha 128 gives (64 *
    // 255 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero.
    const auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    return {straight((v >> 16) & 0xFF), straight((v >> 8) & 0xFF), straight(v & 0xFF), a};
}

bool CairoSurface::WritePNG(const std::string& path) {
    cairo_surface_flush(state_->surface);
    return cairo_surface_write_to_png(state_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void CairoSurface::BeginNode(const std::string&, const RectT<float>& windowRect, const RectT<float>& clipLocal) {
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    // Makes windowRect absolute even when nodes nest. The clip is not reset, so that of an
    // enclosing node still applies.
    cairo_identity_matrix(cr);
    if (!Finite(windowRect) || !Finite(clipLocal)) {
        // An empty clip drops all drawing up to EndNode. The save above has already happened, so
        // EndNode's restore stays balanced.
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
        return;
    }
    // From here on the node draws in local coordinates, and the clip is local too: a node at (100,
    // 50) with clip (0, 0, 20, 10) can touch window x 100 to 120 and y 50 to 60.
    cairo_translate(cr, windowRect.x, windowRect.y);
    cairo_rectangle(cr, clipLocal.x, clipLocal.y, std::max(0.0f, clipLocal.width), std::max(0.0f, clipLocal.height));
    cairo_clip(cr);
}

void CairoSurface::EndNode() { cairo_restore(state_->cr); }
void CairoSurface::SaveState() { cairo_save(state_->cr); }
void CairoSurface::RestoreState() { cairo_restore(state_->cr); }

void CairoSurface::PaintRect(const RectT<float>& r, const ColorRGBA& color) {
    if (!Finite(r)) return;
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    SetColor(cr, color);
    cairo_fill(cr);
}

void CairoSurface::FillPath(const Path& path, const Brush& brush, int fillMode) {
    if (!PathFinite(path)) return;
    cairo_t* cr = state_->cr;
    BuildPath(cr, path);
    // Any mode other than kFillEvenOdd fills by the winding rule.
    cairo_set_fill_rule(cr, fillMode == kFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    SetColor(cr, brush.GetColor());
    cairo_fill(cr);
}

void CairoSurface::StrokePath(const Path& path, const Pen& pen) {
    const float width = pen.GetWidth();
    if (!PathFinite(path) || !std::isfinite(width) || width <= 0) return;
    cairo_t* cr = state_->cr;
    BuildPath(cr, path);
    cairo_set_line_width(cr, width);
    const int join = pen.GetLineJoin();
    cairo_set_line_join(cr, join == kJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : join == kJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                 : CAIRO_LINE_JOIN_MITER);
    // cairo treats a negative length or an all-zero pattern as an error, so such patterns fall
    // back to a solid line: {3, -1} sums to 2 but is still rejected. Lengths are in user units,
    // not multiples of the pen width.
    std::vector<double> dashes;
    double total = 0;
    bool valid = true;
    for (float d : pen.GetDashPattern()) {
        if (!std::isfinite(d) || d < 0) valid = false;
        dashes.push_back(d);
        total += d;
    }
    if (valid && total > 0) {
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    SetColor(cr, pen.GetColor());
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void CairoSurface::ClipPath(const Path& path, int) {
    // Both modes intersect: a node never draws outside its own clip.
    if (!PathFinite(path)) return;
    cairo_t* cr = state_->cr;
    BuildPath(cr, path);
    cairo_clip(cr);
}

void CairoSurface::SetAntialias(int mode) {
    cairo_set_antialias(state_->cr, mode == kAntialiasNone   ? CAIRO_ANTIALIAS_NONE
                                    : mode == kAntialiasFast ? CAIRO_ANTIALIAS_FAST
                                                             : CAIRO_ANTIALIAS_GOOD);
}

void CairoSurface::ResetAntialias() { cairo_set_antialias(state_->cr, CAIRO_ANTIALIAS_DEFAULT); }

// The rows hold the x axis, the y axis and the translation; the third column is ignored. Rows (2,
// 0), (0, 2), (10, 0) take the local point (5, 5) to (20, 10) in the coordinates used before the
// call. A matrix that cannot be inverted leaves the transform as it was.
void CairoSurface::ConcatTransform(const Transform3& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m[0][0], t.m[0][1], t.m[1][0], t.m[1][1], t.m[2][0], t.m[2][1]);
    if (!Invertible(m)) return;
    cairo_transform(state_->cr, &m);
}

void CairoSurface::DrawImage(const ImageInterface& image, const RectT<float>& r, int, float opacity) {
    if (!Finite(r) || r.width <= 0 || r.height <= 0 || !std::isfinite(opacity)) return;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    if (w <= 0 || h <= 0) return;
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(source);
    unsigned char* data = cairo_image_surface_get_data(source);
    const int stride = cairo_image_surface_get_stride(source);
    const std::uint8_t* pixels = image.GetPixels();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, in += 4) {
            // Packs B, G, R, A bytes into one native-endian word: 10 20 30 FF (hex) becomes
            // FF302010. cairo expects premultiplied colour, so GetPixels must supply it, in rows
            // without padding.
            row[x] = (std::uint32_t{in[3]} << 24) | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
        }
    }
    // Tells cairo that the pixels were changed behind its back.
    cairo_surface_mark_dirty(source);
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    // After this the units are image pixels: a 32 pixel wide image in a 64 wide rectangle is
    // scaled by 2. The source is set afterwards because caio binds a pattern to the transform
    // current at that moment.
    cairo_scale(cr, r.width / w, r.height / h);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    // Keeps the bilinear filter from spreading a soft edge outside the rectangle.
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, std::clamp(static_cast<double>(opacity), 0.0, 1.0));
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

void CairoSurface::DrawText(const std::string& text, const RectT<float>& r, const ColorRGBA& color, float size,
                            int align) {
    if (text.empty() || !Finite(r) || !std::isfinite(size) || size <= 0 || !ValidUtf8(text)) return;
    FreeFontCachesAtExit();
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Left alignment, with 2 units of padding, serves every align value but 1. Centred text with
    // advance 40 in a rectangle at x 10, width 100, starts at 40. Text too wide for the rectangle
    // is not cut here; only the clip in force stops it.
    double x = r.x + 2;
    if (align == 1) x = r.x + (r.width - extents.x_advance) / 2;
    // show_text takes a baseline, so it is put a little below the middle: height 20 at y 0 with
    // size 10 gives 13.5.
    const double y = r.y + r.height / 2 + size * 0.35;
    SetColor(cr, color);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

}  // namespace moxui::kalam
