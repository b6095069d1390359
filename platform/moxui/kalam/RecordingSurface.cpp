/*
 * Records drawing calls instead of painting them, and formats each as one line of text. The
 * drawing methods go through Add, which tags the call with the innermost open node, and then fill
 * args in a fixed order for each op. FormatCall later reads those args by position, so the two
 * sides must change together. Nothing is checked or dropped here: geometry that a painting surface
 * would skip is still recorded.
 */
#include "moxui/kalam/RecordingSurface.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace moxui::kalam {

namespace {

std::string Number(float v) {
    char buffer[32];
    // Nine significant digits tell any two different floats apart, so 0.1f prints as 0.100000001
    // while 1 stays "1".
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
}

void AppendNumbers(std::string& line, const float* v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        line += ' ';
        line += Number(v[i]);
    }
}

// A move to (1, 2), a line to (3, 4) and a close give "[M 1 2 L 3 4 Z]". Each kind prints only the
// slots it uses.
std::string PathText(const std::vector<PathElement>& path) {
    std::string text = "[";
    for (const PathElement& e : path) {
        // The text holds just the bracket before the first element, so only later ones get a
        // separating space.
        if (text.size() > 1) text += ' ';
        switch (e.kind) {
        case PathElement::kMove:
            text += 'M';
            AppendNumbers(text, e.v, 2);
            break;
        case PathElement::kLine:
            text += 'L';
            AppendNumbers(text, e.v, 2);
            break;
        case PathElement::kCubic:
            text += 'C';
            AppendNumbers(text, e.v, 6);
            break;
        case PathElement::kRect:
            text += 'R';
            AppendNumbers(text, e.v, 4);
            break;
        case PathElement::kArc:
            text += 'A';
            AppendNumbers(text, e.v, 5);
            break;
        case PathElement::kClose: text += 'Z'; break;
        }
    }
    return text + "]";
}

// Escaping newlines keeps a call on a single line, and escaping quotes and backslashes keeps the
// closing quote unambiguous. Other bytes pass through unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

// The op string selects the layout. The number of args is not checked, so a call must carry the
// full set for its op: "text", for one, reads up to a[9] and needs ten.
std::string FormatCall(const RecordedCall& call) {
    const float* a = call.args.data();
    std::string line = call.op;
    if (call.op == "node") {
        line += ' ' + call.node;
        AppendNumbers(line, a, 4);
        line += " clip";
        AppendNumbers(line, a + 4, 4);
    } else if (call.op == "end") {
        line += ' ' + call.node;
    } else if (call.op == "paint") {
        AppendNumbers(line, a, 4);
        line += " rgba";
        AppendNumbers(line, a + 4, 4);
    } else if (call.op == "fill") {
        line += ' ' + PathText(call.path) + " rgba";
        AppendNumbers(line, a, 4);
        line += " mode";
        AppendNumbers(line, a + 4, 1);
    } else if (call.op == "stroke") {
        line += ' ' + PathText(call.path) + " rgba";
        AppendNumbers(line, a, 4);
        line += " width";
        AppendNumbers(line, a + 4, 1);
        line += " join";
        AppendNumbers(line, a + 5, 1);
        if (!call.dash.empty()) {
            line += " dash";
            AppendNumbers(line, call.dash.data(), call.dash.size());
        }
    } else if (call.op == "clip") {
        line += ' ' + PathText(call.path) + " mode";
        AppendNumbers(line, a, 1);
    } else if (call.op == "image") {
        // Size and digest stand in for the pixels, so the line shows a change of content without
        // holding the image.
        line += ' ' + Number(a[0]) + 'x' + Number(a[1]) + " digest " + call.text + " rect";
        AppendNumbers(line, a + 2, 4);
        line += " option";
        AppendNumbers(line, a + 6, 1);
        line += " opacity";
        AppendNumbers(line, a + 7, 1);
    } else if (call.op == "text") {
        line += ' ' + Quoted(call.text) + " rect";
        AppendNumbers(line, a, 4);
        line += " rgba";
        AppendNumbers(line, a + 4, 4);
        line += " size";
        AppendNumbers(line, a + 8, 1);
        line += " align";
        AppendNumbers(line, a + 9, 1);
    } else {
        // Ops without a layout of their own, such as "save", "antialias" and "transform", print
        // whatever args they have, which may be none.
        AppendNumbers(line, a, call.args.size());
    }
    return line;
}

// The reference is good only until the next Add, which may move the vector's storage; callers
// finish filling one call before adding another. Calls made outside any node get an empty node
// name.
RecordedCall& RecordingSurface::Add(const char* op) {
    RecordedCall call;
    call.op = op;
    call.node = nodes_.empty() ? std::string() : nodes_.back();
    calls_.push_back(std::move(call));
    return calls_.back();
}

std::vector<std::string> RecordingSurface::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(calls_.size());
    for (const RecordedCall& call : calls_) lines.push_back(FormatCall(call));
    return lines;
}

// Every line ends in a newline, the last one too; with no calls the text is empty.
std::string RecordingSurface::Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + '\n';
    return text;
}

bool RecordingSurface::WriteFile(const std::string& path) const {
    // Replaces an existing file. Binary mode keeps newlines as they are on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Text();
    return static_cast<bool>(out);
}

void RecordingSurface::BeginNode(const std::string& id, const RectT<float>& w, const RectT<float>& c) {
    // Pushed before Add, so that the "node" line carries its own id.
    nodes_.push_back(id);
    Add("node").args = {w.x, w.y, w.width, w.height, c.x, c.y, c.width, c.height};
}

void RecordingSurface::EndNode() {
    // Added before the pop, so that "end" names the node being closed. An unmatched EndNode is
    // still recorded, with whatever name Add finds.
    Add("end");
    if (!nodes_.empty()) nodes_.pop_back();
}

void RecordingSurface::SaveState() { Add("save"); }
void RecordingSurface::RestoreState() { Add("restore"); }

void RecordingSurface::PaintRect(const RectT<float>& r, const ColorRGBA& c) {
    Add("paint").args = {r.x, r.y, r.width, r.height, c.red, c.green, c.blue, c.alpha};
}

void RecordingSurface::FillPath(const Path& path, const Brush& brush, int fillMode) {
    RecordedCall& call = Add("fill");
    const ColorRGBA& c = brush.GetColor();
    call.args = {c.red, c.green, c.blue, c.alpha, static_cast<float>(fillMode)};
    // The elements are copied, so the record stays the same if the caller goes on building the
    // path.
    call.path = path.GetElements();
}

void RecordingSurface::StrokePath(const Path& path, const Pen& pen) {
    RecordedCall& call = Add("stroke");
    const ColorRGBA& c = pen.GetColor();
    call.args = {c.red, c.green, c.blue, c.alpha, pen.GetWidth(), static_cast<float>(pen.GetLineJoin())};
    call.path = path.GetElements();
    call.dash = pen.GetDashPattern();
}

void RecordingSurface::ClipPath(const Path& path, int clipMode) {
    RecordedCall& call = Add("clip");
    call.args = {static_cast<float>(clipMode)};
    call.path = path.GetElements();
}

void RecordingSurface::SetAntialias(int mode) { Add("antialias").args = {static_cast<float>(mode)}; }
void RecordingSurface::ResetAntialias() { Add("antialias-reset"); }

void RecordingSurface::ConcatTransform(const Transform3& t) {
    RecordedCall& call = Add("transform");
    // Appends the matrix row by row as nine numbers; the translation ends up seventh and eighth.
    for (const auto& row : t.m) call.args.insert(call.args.end(), row, row + 3);
}

void RecordingSurface::DrawImage(const ImageInterface& image, const RectT<float>& r, int option, float opacity) {
    RecordedCall& call = Add("image");
    call.args = {static_cast<float>(image.GetWidth()),
                 static_cast<float>(image.GetHeight()),
                 r.x,
                 r.y,
                 r.width,
                 r.height,
                 static_cast<float>(option),
                 opacity};
    char digest[24];
    // Sixteen zero-padded hex digits, so digests have equal length; with the terminator they fit
    // the buffer. Computing one reads every pixel of the image on each call.
    std::snprintf(digest, sizeof digest, "%016" PRIx64, image.GetDigest());
    call.text = digest;
}

void RecordingSurface::DrawText(const std::string& text, const RectT<float>& r, const ColorRGBA& c, float size,
                                int align) {
    RecordedCall& call = Add("text");
    call.args = {r.x, r.y, r.width, r.height, c.red, c.green, c.blue, c.alpha, size, static_cast<float>(align)};
    call.text = text;
}

}  // namespace moxui::kalam
