// The dialog's views, compared through the recording: curve editor, histograms, preview.
#include <cmath>
#include <cstring>

#include "DialogFixtures.h"
#include "moxui/kalam/CairoSurface.h"
#include "moxui/kalam/RecordingSurface.h"
#include "moxui/ui/Theme.h"

namespace {

using moxui::kalam::PathElement;
using moxui::kalam::RecordedCall;
using moxui::kalam::RecordingSurface;

// Paints the view and its children into a recording surface and returns the calls in painting
// order. An empty op keeps every call; otherwise only calls of exactly that name remain, so an
// index into the result counts calls of that kind.
std::vector<RecordedCall> Draw(moxui::ui::UI_Node& view, const std::string& op = "") {
    RecordingSurface surface;
    moxui::ui::UI_DrawTree(view, surface, moxui::kalam::GetStandardSupplier(), {0, 0});
    std::vector<RecordedCall> calls;
    for (const auto& call : surface.Calls()) {
        if (op.empty() || call.op == op) calls.push_back(call);
    }
    return calls;
}

// The caller owns the returned frame and must give it to ZpixSuite's Dispose. A failed creation is
// recorded with EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a
// function with a result, so null can come back. num and den form the pixel aspect ratio, square
// by default.
Zpix** NewFrame(velstra::Host& host, int width, int height, uint32_t num = 1, uint32_t den = 1) {
    Zpix** frame = nullptr;
    EXPECT_EQ(host.ZpixCreator()->CreateZpix(&frame, kZpixAccess_Write, kSxPixelFormat_BGRX_8u, width, height, 0, 0,
                                             num, den),
              0);
    return frame;
}

// Writes the same four bytes to every pixel, in memory order blue, green, red, x. It uses the
// bottom and right bounds as height and width, so the frame must start at 0,0.
void Fill(Zpix** frame, uint8_t b, uint8_t g, uint8_t r, uint8_t x) {
    Zpix* z = *frame;
    for (int y = 0; y < z->boundsBottom; ++y) {
        // Rows are found by rowBytes, not by width times four, because a row may be padded. The
        // padding keeps whatever it held, which the histogram test relies on.
        uint8_t* row = reinterpret_cast<uint8_t*>(z->firstRow) + static_cast<int64_t>(y) * z->rowBytes;
        for (int c = 0; c < z->boundsRight; ++c) {
            row[4 * c] = b;
            row[4 * c + 1] = g;
            row[4 * c + 2] = r;
            row[4 * c + 3] = x;
        }
    }
}

using Views = dialogtest::DialogTest;

// ---- Curve editor ----

boost::intrusive_ptr<Dialog::CurveEditorView> CurveView(const Dialog::ExchangeRef& exchange, float w, float h) {
    boost::intrusive_ptr<Dialog::CurveEditorView> view(new Dialog::CurveEditorView(exchange));
    // The size comes first, because the tests read curve positions in pixels of this rectangle:
    // with 100 by 100, curve value (0.75, 0.75) lies at (75, 25).
    view->UI_SetLocalRectF({0, 0, w, h});
    view->SynchronizeCurvePointsWithSDK(true);
    return view;
}

TEST_F(Views, CurveGridLinesSitOnPixelCentres) {
    auto view = CurveView(exchange, 200, 100);
    const auto strokes = Draw(*view, "stroke");
    ASSERT_FALSE(strokes.empty());
    const RecordedCall& grid = strokes[0];
    // Nine vertical and nine horizontal lines share one stroke, each a move and a line: 18 * 2 =
    // 36 elements.
    ASSERT_EQ(grid.path.size(), 36u);
    for (int i = 0; i < 9; ++i) {
        const PathElement& move = grid.path[2 * i];
        const PathElement& line = grid.path[2 * i + 1];
        EXPECT_EQ(move.kind, PathElement::kMove);
        // Ten divisions of a 200 px width are 20 px apart, so the last line, i = 8, is at 180.5.
        // The half pixel makes a 1 px line cover one whole column instead of half of two.
        EXPECT_FLOAT_EQ(move.v[0], 20.5f + 20.0f * i);
        EXPECT_FLOAT_EQ(move.v[1], 0.5f);
        EXPECT_FLOAT_EQ(line.v[0], 20.5f + 20.0f * i);
        EXPECT_FLOAT_EQ(line.v[1], 99.5f);
        // The horizontal lines follow the 18 elements of the vertical ones. Their step is a tenth
        // of the height, 10 px here, so it differs from the vertical lines' step and swapped axes
        // would show.
        const PathElement& hmove = grid.path[18 + 2 * i];
        const PathElement& hline = grid.path[18 + 2 * i + 1];
        EXPECT_FLOAT_EQ(hmove.v[0], 0.5f);
        EXPECT_FLOAT_EQ(hmove.v[1], 10.5f + 10.0f * i);
        EXPECT_FLOAT_EQ(hline.v[0], 199.5f);
    }
    EXPECT_EQ(grid.dash, (std::vector<float>{1, 1}));
    EXPECT_EQ(grid.args, (std::vector<float>{0.6f, 0.6f, 0.6f, 1, 1, 2}));
}

// The inactive curves keep the order 0, 1, 3 and the active one, channel 2, is moved to the end.
// It is also the only one drawn opaque and 2 wide, so it stays readable where curves overlap.
TEST_F(Views, CurvesDrawInChannelOrderWithTheActiveOneOnTop) {
    auto view = CurveView(exchange, 100, 100);
    view->SetActiveCurveChannel(2);
    // Channels run from 0 to 3. A number outside that range leaves the earlier choice in place.
    view->SetActiveCurveChannel(4);  // ignored
    EXPECT_EQ(view->GetActiveCurveChannel(), 2u);
    const auto all = Draw(*view);
    // (red, green, blue, alpha, width) of each curve in drawing order, then the discs.
    std::vector<std::vector<float>> curves;
    int discs = 0;
    for (const auto& c : all) {
        // A curve's path has seven elements and the grid's has 36, so the length alone tells them
        // apart. The first five arguments are the colour, alpha and width.
        if (c.op == "stroke" && c.path.size() == 7) curves.push_back({c.args.begin(), c.args.begin() + 5});
        if (c.op == "fill") {
            ++discs;
            EXPECT_EQ(curves.size(), 4u);  // after every curve
        }
    }
    EXPECT_EQ(curves, (std::vector<std::vector<float>>{
                          {1, 1, 1, 0.85f, 1}, {1, 0, 0, 0.85f, 1}, {0, 0, 1, 0.85f, 1}, {0, 1, 0, 1, 2}}));
    // One disc for each of the five points of the active curve; the other three curves get none.
    EXPECT_EQ(discs, 5);
    // Curves turn antialiasing back to the default and then to smooth; discs are radius 3.
    const auto fills = Draw(*view, "fill");
    EXPECT_EQ(fills[0].path[0].kind, PathElement::kArc);
    EXPECT_FLOAT_EQ(fills[0].path[0].v[2], 3.0f);
    // The arc's end angle is in degrees, so 360 closes the disc.
    EXPECT_FLOAT_EQ(fills[0].path[0].v[4], 360.0f);
}

TEST_F(Views, ACurveIsFourBezierSegmentsWithEdgeExtensions) {
    // Five collinear, evenly spaced points: a straight line from corner to corner.
    auto view = CurveView(exchange, 100, 100);
    const auto strokes = Draw(*view, "stroke");
    const RecordedCall* luma = nullptr;
    for (const auto& s : strokes) {
        // Alpha 1 marks the active curve. No channel was chosen here, so it is channel 0, the luma
        // curve. The pointer refers into strokes, which must therefore outlive it.
        if (s.path.size() == 7 && s.args[3] == 1.0f) luma = &s;
    }
    ASSERT_TRUE(luma);
    // The seven elements are a move, a line to P4, four cubics running from P4 back to P0, and a
    // closing line. View y grows downwards, so curve value 1 is at y 0 and value 0 at y 100.
    const auto& p = luma->path;
    EXPECT_EQ(p[0].kind, PathElement::kMove);
    EXPECT_FLOAT_EQ(p[0].v[0], 100);  // the right edge at P4's height
    EXPECT_FLOAT_EQ(p[0].v[1], 0);
    EXPECT_FLOAT_EQ(p[1].v[0], 100);  // P4
    EXPECT_EQ(p[2].kind, PathElement::kCubic);
    // Segment from P4 to B3 = (P2 + 4 P3 + P4) / 6 = (0.75, 0.75); controls C3 then A3.
    EXPECT_FLOAT_EQ(p[2].v[0], (0.333333f * 0.75f + 0.666667f * 1.0f) * 100);
    // C3 lies a third of the way from P4 to B3 and A3 two thirds: x is about 91.67 and 83.33,
    // ending at 75. The end's y is (1 - 0.75) * 100 = 25.
    EXPECT_FLOAT_EQ(p[2].v[2], (0.666667f * 0.75f + 0.333333f * 1.0f) * 100);
    EXPECT_FLOAT_EQ(p[2].v[4], 75.0f);
    EXPECT_FLOAT_EQ(p[2].v[5], 25.0f);
    EXPECT_FLOAT_EQ(p[5].v[4], 0.0f);  // the last segment ends at P0
    EXPECT_FLOAT_EQ(p[5].v[5], 100.0f);
    EXPECT_EQ(p[6].kind, PathElement::kLine);
    EXPECT_FLOAT_EQ(p[6].v[0], 0.0f);  // to the left edge at P0's height
    EXPECT_FLOAT_EQ(p[6].v[1], 100.0f);
}

// The distance is measured in view pixels and the limit itself counts as a hit: (50, 58) is
// exactly 8 from point 2, while 58.01 is just outside. (62, 38) is about 17 from point 2 and 18
// from point 3, so it finds neither.
TEST_F(Views, HitTestFindsTheFirstPointWithinEight) {
    auto view = CurveView(exchange, 100, 100);
    // Luma points in view coordinates: (0,100) (25,75) (50,50) (75,25) (100,0).
    struct {
        float x, y;
        bool hit;
        int index;
    } const cases[] = {{50, 58, true, 2},       {50, 58.01f, false, -1}, {33, 75, true, 1},
                       {33.01f, 75, false, -1}, {0, 100, true, 0},       {62, 38, false, -1}};
    for (const auto& c : cases) {
        // Starts at a value no point has, so the -1 expected for a miss proves that the call
        // writes the index even when it returns false.
        int32_t index = 99;
        EXPECT_EQ(view->MouseOverAPoint({c.x, c.y}, index), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(index, c.index);
    }
    // Coincident points: the lower index.
    CLIENTV3A::ImageProcessingSettings look = exchange->mOptions.ImageProcessing;
    // The middle point, index 2, is moved onto the lights point, index 3, so both lie at (75, 25).
    look.LumaCurve.MidX = 0.75f;
    look.LumaCurve.MidY = 0.75f;
    exchange->mOptions.ImageProcessing = look;
    int32_t index = 0;
    // The old place no longer hits, although SynchronizeCurvePointsWithSDK was not called again:
    // the hit test must follow the exchange's present settings.
    EXPECT_TRUE(view->MouseOverAPoint({50, 50}, index) == false);
    EXPECT_TRUE(view->MouseOverAPoint({75, 25}, index));
    EXPECT_EQ(index, 2);
    // Without an exchange the record cannot be read.
    auto empty = CurveView(exchange, 10, 10);
    boost::intrusive_ptr<Dialog::CurveEditorView> none(new Dialog::CurveEditorView(Dialog::ExchangeRef()));
    EXPECT_THROW(none->MouseOverAPoint({0, 0}, index), KLN::NullInterfaceException);
}

TEST_F(Views, DraggingAPointReportsClampedPositionsUntilTheRelease) {
    boost::intrusive_ptr<moxui::ui::UI_DialogViewContainer> window(new moxui::ui::UI_DialogViewContainer());
    window->UI_SetLocalRectF({0, 0, 300, 300});
    auto view = CurveView(exchange, 100, 100);
    // The view is set off from the window's corner by 50. The mouse positions below are still the
    // view's own, so (75, 25) is the lights point without adding the offset.
    view->UI_SetLocalRectF({50, 50, 100, 100});
    window->ChildPushBack(view);
    std::vector<std::tuple<uint32_t, int32_t, float, float>> reports;
    // The callback only collects channel, index and position. It stores nothing in the exchange,
    // which is what the comparison at the end depends on.
    view->SetDataChangingNotification(
        [&](uint32_t channel, int32_t index, Dialog::CurvePoint p) { reports.emplace_back(channel, index, p.x, p.y); });
    moxui::ui::UserDriver driver(*window);
    const auto before = Draw(*view, "stroke");
    EXPECT_TRUE(driver.Mouse("-", 1, 0, 0) == false);  // no node of that id
    view->UI_SetNodeID(moxui::MakeU8("curve"));
    // The second argument is the kind of event: 1 press, 3 drag, 2 release, 0 plain move. After
    // the position come the button and the click count.
    EXPECT_TRUE(driver.Mouse("curve", 1, 75, 25, 2, 1, 0));  // right button: no drag
    EXPECT_FALSE(moxui::ui::UI_NodeManager::Get(false)->GetActiveCapture());
    EXPECT_TRUE(driver.Mouse("curve", 1, 75, 25, 1, 2, 0));  // double click: no drag
    EXPECT_FALSE(moxui::ui::UI_NodeManager::Get(false)->GetActiveCapture());
    // The press is about 2.2 px from the point, well within the hit radius. It captures the mouse
    // and remembers the index, but reports nothing yet.
    EXPECT_TRUE(driver.Mouse("curve", 1, 77, 24));  // the lights point (index 3)
    EXPECT_TRUE(moxui::ui::UI_NodeManager::Get(false)->GetActiveCapture());
    EXPECT_EQ(view->GetCapturedPointIndex(), 3);
    driver.Mouse("curve", 3, 60, 40);
    driver.Mouse("curve", 3, -500, -500);  // far to the upper left
    driver.Mouse("curve", 0, 10, 10);      // a plain move is not a drag step
    driver.Mouse("curve", 2, 60, 40);
    EXPECT_FALSE(moxui::ui::UI_NodeManager::Get(false)->GetActiveCapture());
    // Only the two drag steps report. The press, the plain move and the release add nothing, even
    // though the release gives a position.
    ASSERT_EQ(reports.size(), 2u);
    // (60, 40) becomes x = 60 / 100 and y = 1 - 40 / 100. The pointer's own position is reported;
    // the small distance between the press and the point's centre is not carried along.
    EXPECT_EQ(reports[0], std::make_tuple(0u, 3, 0.6f, 0.6f));
    // (-500, -500) would give (-5, 6); each coordinate is limited to 0..1 by itself, which leaves
    // (0, 1).
    EXPECT_EQ(reports[1], std::make_tuple(0u, 3, 0.0f, 1.0f));
    // Nobody stored the points: the drawn curve is unchanged.
    const auto after = Draw(*view, "stroke");
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(moxui::kalam::FormatCall(before[i]), moxui::kalam::FormatCall(after[i]));
}

// ---- Histograms ----

TEST_F(Views, HistogramStatisticsCountEveryPixelOfEveryRow) {
    Dialog::HistogramArrays arrays;
    // A null frame is valid input and leaves 256 empty bins for each channel, so the bins can be
    // indexed without a check. The object may also be its own output argument.
    arrays.BuildHistogram(nullptr, arrays);
    EXPECT_EQ(arrays.mRedBins.size(), 256u);
    EXPECT_EQ(arrays.mPixelCount, 0u);

    // The padding and its fill byte are set on the host before the frame is created, so that this
    // frame gets them.
    host.SetFrameRowPad(32);
    host.SetFrameFillByte(0x99);  // the row ends beyond the pixels hold this, never counted
    Zpix** frame = NewFrame(host, 2, 2);
    Fill(frame, 10, 20, 30, 255);
    arrays.BuildHistogram(frame, arrays);
    EXPECT_EQ(arrays.mBlueBins[10], 4u);
    EXPECT_EQ(arrays.mGreenBins[20], 4u);
    EXPECT_EQ(arrays.mRedBins[30], 4u);
    EXPECT_EQ(arrays.mBlueBins[0x99] + arrays.mRedBins[0x99] + arrays.mGreenBins[255], 0u);
    EXPECT_EQ(arrays.mRedMaximum, 4u);
    EXPECT_EQ(arrays.mBlueMaximum, 4u);
    // The mean is the average pixel value, here 4 * 30 / 4. The mean from CreateMergedHistogram is
    // something else: the average bin height.
    EXPECT_DOUBLE_EQ(arrays.mRedMean, 30.0);
    EXPECT_DOUBLE_EQ(arrays.mGreenMean, 20.0);
    EXPECT_DOUBLE_EQ(arrays.mBlueMean, 10.0);
    EXPECT_EQ(arrays.mPixelCount, 4u);
    // The fourth byte never counts.
    auto* row = reinterpret_cast<uint8_t*>((*frame)->firstRow);
    row[3] = 1;
    row[7] = 2;
    arrays.BuildHistogram(frame, arrays);
    // Still 4 and not 8: each build starts from empty bins instead of adding to the last result.
    EXPECT_EQ(arrays.mRedBins[30], 4u);
    Zul::ZpixSuite::Get()->Dispose(frame);

    // Records that do not describe their pixels count nothing.
    uint8_t pixels[64] = {};
    // In turn: a negative height, a negative width, a row of 15 bytes where 4 pixels need 16, and
    // a top bound other than 0.
    struct {
        int16_t top, left, bottom, right;
        int32_t rowBytes;
    } const broken[] = {{0, 0, -2, 2, 8}, {0, 0, 2, -2, 8}, {0, 0, 2, 4, 15}, {1, 0, 2, 2, 8}};
    for (const auto& b : broken) {
        Zpix record{b.top, b.left, b.bottom, b.right, b.rowBytes, 0, reinterpret_cast<char*>(pixels)};
        Zpix* pointer = &record;
        arrays.BuildHistogram(&pointer, arrays);
        EXPECT_EQ(arrays.mPixelCount, 0u);
        // The pixels are all zero, so any that were read would be counted in bin 0.
        EXPECT_EQ(arrays.mRedBins[0], 0u);
    }
}

TEST_F(Views, MergedHistogramsAreBinwiseMinima) {
    std::vector<uint32_t> out;
    double mean = -1;
    uint64_t maximum = 9;
    // The minima are 3, 1, 7 and 0, so the mean is their sum 11 over 4 bins and the maximum is 7.
    // The starting values -1 and 9 show that both outputs are overwritten.
    Dialog::CreateMergedHistogram({5, 1, 7, 0}, {3, 4, 7, 2}, out, mean, maximum);
    EXPECT_EQ(out, (std::vector<uint32_t>{3, 1, 7, 0}));
    EXPECT_DOUBLE_EQ(mean, 11.0 / 4);
    EXPECT_EQ(maximum, 7u);
    for (const auto& [a, b] : std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>{
             {{1, 2}, {1, 2, 3}}, {{}, {1}}, {{1}, {}}}) {
        // Inputs of different lengths, an empty one included, cannot be paired bin by bin. The
        // output becomes 256 zero bins whatever it held before, so drawing code still finds its
        // full range.
        Dialog::CreateMergedHistogram(a, b, out, mean, maximum);
        EXPECT_EQ(out, std::vector<uint32_t>(256, 0));
        EXPECT_EQ(mean, 0.0);
        EXPECT_EQ(maximum, 0u);
    }
}

// The view consults the radio group when it draws, so a later SetIndex changes the next Draw
// without a call to the view. The group belongs to the caller and has to stay alive while the view
// is drawn.
boost::intrusive_ptr<Dialog::HistogramView> HistogramOver(moxui::controls::UI_RadioGroup* radio, float w, float h,
                                                          const Dialog::HistogramArrays& arrays) {
    boost::intrusive_ptr<Dialog::HistogramView> view(new Dialog::HistogramView(radio));
    view->UI_SetLocalRectF({0, 0, w, h});
    view->SetHistogramArrays(arrays);
    return view;
}

TEST_F(Views, HistogramBarsScaleToTheirMaximumAndOverlaysToTheirOwn) {
    boost::intrusive_ptr<moxui::controls::UI_RadioGroup> radio(new moxui::controls::UI_RadioGroup());
    for (const char* item : {"all", "red", "green", "blue"}) radio->AddItem(moxcore::utility::AsciiToUTF16(item));
    Dialog::HistogramArrays arrays;
    arrays.mRedBins[0] = 1;
    // With this maximum, bin 0 would be 100 / 1000000 = 0.0001 px high and vanish. The view raises
    // it to 1 px so that a rare value can still be seen.
    arrays.mRedBins[5] = 1000000;
    arrays.mRedMaximum = 1000000;
    radio->SetIndex(1);
    auto view = HistogramOver(radio.get(), 256, 100, arrays);
    auto bars = Draw(*view, "stroke");
    // Empty bins are stroked too, with height 0, so the position in the list is the bin number.
    ASSERT_EQ(bars.size(), 257u);  // 256 bars and the frame
    const auto height = [](const RecordedCall& c) { return c.path[0].v[1] - c.path[1].v[1]; };
    EXPECT_FLOAT_EQ(height(bars[0]), 1.0f);  // at least 1 px when not empty
    EXPECT_FLOAT_EQ(height(bars[1]), 0.0f);  // an empty bin
    EXPECT_FLOAT_EQ(height(bars[5]), 100.0f);
    EXPECT_FLOAT_EQ(bars[5].path[0].v[0], 5.0f);
    EXPECT_FLOAT_EQ(bars[5].args[4], 1.0f);  // bar width
    EXPECT_EQ(bars[5].args[0], 1.0f);        // red
    // A channel whose maximum is 0 draws no bars; another index none at all.
    radio->SetIndex(2);
    // Only the frame's stroke is left. Skipping a channel with maximum 0 also avoids dividing by
    // it.
    EXPECT_EQ(Draw(*view, "stroke").size(), 1u);
    radio->SetIndex(-1);
    EXPECT_EQ(Draw(*view, "stroke").size(), 1u);
    // Index 0: red and blue sharing one bin gives a magenta overlay at full height, scaled by its
    // own maximum.
    Dialog::HistogramArrays shared;
    // Bin 7 holds 10 red and 3 blue, so the overlay's bin is min(10, 3) = 3. Bin 9 has no blue and
    // adds nothing, which makes 3 the overlay's maximum as well.
    shared.mRedBins[7] = 10;
    shared.mRedBins[9] = 40;
    shared.mRedMaximum = 40;
    shared.mBlueBins[7] = 3;
    shared.mBlueMaximum = 3;
    radio->SetIndex(0);
    view->SetHistogramArrays(shared);
    bars = Draw(*view, "stroke");
    ASSERT_EQ(bars.size(), 256u * 3 + 1);  // red, blue, magenta; green and the other overlays are empty
    // Red and blue take the first 2 * 256 strokes, and the overlay follows so that it covers them.
    // Its bin 7 is 3 / 3 of the height, while red's is 10 / 40, or 25 px.
    const RecordedCall& magenta = bars[2 * 256 + 7];
    EXPECT_EQ((std::vector<float>{magenta.args[0], magenta.args[1], magenta.args[2]}), (std::vector<float>{1, 0, 1}));
    EXPECT_FLOAT_EQ(height(magenta), 100.0f);
    EXPECT_FLOAT_EQ(height(bars[7]), 25.0f);  // red bin 7 against red's maximum
}

TEST_F(Views, AGreyFrameShowsOnlyWhiteOnTop) {
    boost::intrusive_ptr<moxui::controls::UI_RadioGroup> radio(new moxui::controls::UI_RadioGroup());
    radio->AddItem(moxcore::utility::AsciiToUTF16("all"));
    radio->SetIndex(0);
    Zpix** frame = NewFrame(host, 4, 3);
    Fill(frame, 128, 128, 128, 0);
    Dialog::HistogramArrays arrays;
    arrays.BuildHistogram(frame, arrays);
    // The arrays hold counts, not pixels, so the frame can be released before the view draws.
    Zul::ZpixSuite::Get()->Dispose(frame);
    auto view = HistogramOver(radio.get(), 512, 50, arrays);  // bars 2 px wide, centred on even columns
    // Set before drawing, because the view takes its background from this theme entry; 0.1 * 255
    // is about 26, the value checked below.
    moxui::ui::Theme::Get().SetColor(277, {0.1f, 0.1f, 0.1f, 1});
    moxui::kalam::CairoSurface surface(512, 50);
    moxui::ui::UI_DrawTree(*view, surface, moxui::kalam::GetStandardSupplier(), {0, 0});
    // Bin 128 is centred on x = 128 * 2 = 256 and 2 px wide, so it fills columns 255 and 256. All
    // three channels peak there, and the white overlay has to hide the coloured bars beneath it.
    for (int x : {255, 256}) {
        const auto bar = surface.PixelAt(x, 25);
        EXPECT_EQ((std::vector<int>{bar.red, bar.green, bar.blue}), (std::vector<int>{255, 255, 255})) << x;
    }
    // Column 120 belongs to bin 60, which is empty, so the background shows.
    const auto background = surface.PixelAt(120, 25);
    EXPECT_NEAR(background.red, 26, 1);
    EXPECT_NEAR(background.blue, 26, 1);
}

// ---- Preview ----

struct Fit {
    // The frame's size in pixels, before the pixel aspect ratio num / den widens or narrows it.
    int frameWidth, frameHeight;
    uint32_t num, den;
    // The expected size of the image in the 400 by 300 view, and the margins to its left and top.
    int drawWidth, drawHeight, x, y;
};

TEST_F(Views, PreviewFitsTheFrameByItsAspect) {
    // A frame wider than the view's 4:3 fills the width, a narrower one the height. 960x540 at 2:1
    // has ratio 3.556, so its height is 400 / 3.556 = 112.5, rounded to 113, and its offset is
    // (300 - 113) / 2 = 93.5, cut to 93. Sizes round, offsets truncate.
    const Fit cases[] = {
        {1920, 1080, 1, 1, 400, 225, 0, 37}, {960, 540, 2, 1, 400, 113, 0, 93}, {1080, 1920, 1, 1, 169, 300, 115, 0},
        {800, 600, 1, 1, 400, 300, 0, 0},    {400, 300, 1, 0, 0, 300, 200, 0},  // a denominator of 0 counts as ratio 0
    };
    for (const Fit& c : cases) {
        boost::intrusive_ptr<Dialog::PreviewSubView> view(new Dialog::PreviewSubView({10, 20, 399.6f, 299.5f}));
        view->UI_SetLocalRectF({0, 0, 400, 300});
        Zpix** frame = NewFrame(host, c.frameWidth, c.frameHeight, c.num, c.den);
        if (!frame) continue;
        view->SetZpix(frame, (*frame)->firstRow, static_cast<uint32_t>(c.frameWidth),
                      static_cast<uint32_t>(c.frameHeight));
        EXPECT_EQ(
            (std::vector<int>{view->GetDrawWidth(), view->GetDrawHeight(), view->GetXOffset(), view->GetYOffset()}),
            (std::vector<int>{c.drawWidth, c.drawHeight, c.x, c.y}))
            << c.frameWidth << "x" << c.frameHeight << " " << c.num << "/" << c.den;
        const auto paints = Draw(*view, "paint");
        // The single paint is the black behind the margins. It is left out when the image covers
        // the whole view, as with 800x600.
        EXPECT_EQ(paints.size(), c.drawWidth == 400 && c.drawHeight == 300 ? 0u : 1u);
        // The view goes back to the frame whenever it draws, so it must let go of it before
        // Dispose frees it.
        view->SetZpix(nullptr, nullptr, 0, 0);
        Zul::ZpixSuite::Get()->Dispose(frame);
    }
}

TEST_F(Views, PreviewDrawsFlippedAndRepaintsOnEveryFrame) {
    boost::intrusive_ptr<Dialog::PreviewSubView> view(new Dialog::PreviewSubView({0, 0, 400, 300}));
    view->UI_SetLocalRectF({0, 0, 400, 300});
    EXPECT_TRUE(Draw(*view, "save").empty());  // no frame: nothing
    Zpix** frame = NewFrame(host, 160, 90);
    Fill(frame, 1, 2, 3, 0);
    view->SetZpix(frame, (*frame)->firstRow, 160, 90);
    const unsigned repaints = view->UI_GetRepaintCount();
    view->SetZpix(frame, (*frame)->firstRow, 160, 90);  // the same size and ratio: kept, repainted
    // The host may hand over the same frame with new pixels, so an unchanged size must not
    // suppress the repaint.
    EXPECT_EQ(view->UI_GetRepaintCount(), repaints + 1);
    const auto calls = Draw(*view);
    std::vector<std::string> ops;
    for (const auto& c : calls) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"node", "save", "paint", "transform", "image", "restore", "end"}));
    // The matrix maps y to 300 - y, turning the picture about the middle of the view, because the
    // frame's first row belongs at the bottom.
    EXPECT_EQ(calls[3].args, (std::vector<float>{1, 0, 0, 0, -1, 0, 0, 300, 1}));
    // The 160x90 source goes to (0, 37) at 400x225 before the flip; on screen that covers y 38 to
    // 263.
    EXPECT_EQ(calls[4].args, (std::vector<float>{160, 90, 0, 37, 400, 225, 0, 1}));
    // Cairo: the frame's first row at the bottom of the image rectangle.
    for (int y = 0; y < 10; ++y) {
        auto* row = reinterpret_cast<uint8_t*>((*frame)->firstRow) + y * (*frame)->rowBytes;
        for (int x = 0; x < 160; ++x) row[4 * x + 2] = 250;
    }
    moxui::kalam::CairoSurface surface(400, 300);
    moxui::ui::UI_DrawTree(*view, surface, moxui::kalam::GetStandardSupplier(), {0, 0});
    // Each row is 225 / 90 = 2.5 px high, so the ten changed rows cover y 238 to 263, and 250
    // falls inside.
    EXPECT_EQ(surface.PixelAt(200, 250).red, 250);  // the first ten rows, 25 px at the bottom
    EXPECT_EQ(surface.PixelAt(200, 150).red, 3);
    EXPECT_EQ(surface.PixelAt(200, 10).red, 0);  // the black bar above
    EXPECT_EQ(surface.PixelAt(200, 10).alpha, 255);
    // No frame clears the view.
    view->SetZpix(nullptr, nullptr, 160, 90);
    // A null frame clears the view even though a size is passed with it.
    EXPECT_EQ(view->GetDrawWidth(), 0);
    EXPECT_TRUE(Draw(*view, "image").empty());
    Zul::ZpixSuite::Get()->Dispose(frame);
}

TEST_F(Views, PreviewReadsNoMoreThanTheFrameHolds) {
    boost::intrusive_ptr<Dialog::PreviewSubView> view(new Dialog::PreviewSubView({0, 0, 100, 100}));
    view->UI_SetLocalRectF({0, 0, 100, 100});
    Zpix** frame = NewFrame(host, 8, 8);
    // Handed with a larger size than it has: the image holds the frame's own rows and columns.
    view->SetZpix(frame, (*frame)->firstRow, 64, 32);
    auto images = Draw(*view, "image");
    ASSERT_EQ(images.size(), 1u);
    // The size handed over, 64 by 32, is limited to the frame's bounds; otherwise the image would
    // read past the end of the pixel memory.
    EXPECT_EQ(images[0].args[0], 8.0f);
    EXPECT_EQ(images[0].args[1], 8.0f);
    // Rows shorter than their pixels, or a view of no size: nothing drawn, nothing divided by 0.
    (*frame)->rowBytes = 16;
    // A row of 8 pixels needs 32 bytes. The record changed after SetZpix, so the row length has to
    // be checked at each draw, not just when the frame is set.
    EXPECT_TRUE(Draw(*view, "image").empty());
    (*frame)->rowBytes = 64;
    boost::intrusive_ptr<Dialog::PreviewSubView> flat(new Dialog::PreviewSubView({0, 0, 0, 40}));
    flat->SetZpix(frame, (*frame)->firstRow, 8, 8);
    // The height is 40 but the width 0, and both drawn sizes become 0, so no ratio is taken from
    // an empty side.
    EXPECT_EQ(flat->GetDrawWidth(), 0);
    EXPECT_EQ(flat->GetDrawHeight(), 0);
    EXPECT_TRUE(Draw(*flat, "image").empty());
    // Both views were given this frame, so both are cleared before it is disposed.
    view->SetZpix(nullptr, nullptr, 0, 0);
    flat->SetZpix(nullptr, nullptr, 0, 0);
    Zul::ZpixSuite::Get()->Dispose(frame);
}

}  // namespace
