// The board interface read off the software boards' event log: composed codes, retries, the command chain and
// its records, the half-float mapping, download pieces, turns, resilience, probing and alignment.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "BoardFixtures.h"
#include "D3UZIRInfo.h"
#include "ruvoza/Ruvoza.h"

namespace {

using DUROVAV::Ruvoza;
using namespace ruvozatest;

// The two pixel types handle the lookup table differently. With kBRA8 the chain hands the table to
// the board through sv_render_push_1dlut. With kRBHF no such push appears in the log, and the
// table is applied to the values after they are downloaded.
constexpr uint32_t kBRA8 = D3UZIR::PixelType_8Bit_BGRA;
constexpr uint32_t kRBHF = D3UZIR::PixelType_HalfFloat_RGB_Interleaved;

// An open board with one session and a frame request of a pattern board.
struct Request {
    // Run passes this one size for all three width and height pairs of Decode, so tests that need
    // the pairs to differ call Decode themselves.
    uint64_t width = 64, height = 32;
    uint32_t type = kBRA8;
    // 5000 bytes of frame in a buffer that holds their upload rounded up to the board's alignment.
    std::vector<uint8_t> input = std::vector<uint8_t>(8192, 0x5A);
    uint64_t inputSize = 5000;
    // 16384 entries of 4 bytes, 65536 bytes in all. The half-float type reads the same parameter
    // as 65536 entries of 16 bits, twice as many bytes, so a test of that type has to bring its
    // own table.
    std::vector<unsigned int> lut = std::vector<unsigned int>(4 * 4096, 0);
    // Row-major: columns 0 to 2 are the coefficients and column 3 holds offsets in 16-bit units,
    // which reach the board divided by 65535. The values include a negative coefficient, a
    // negative offset and a full-scale offset of 65535, so a lost sign or a missed scaling shows
    // up.
    float matrix[16] = {1.5f, -0.25f, 0.125f, 300.0f,   0.1f, 0.9f, 0.2f, -655.35f,
                        0.0f, 0.5f,   1.25f,  65535.0f, 0,    0,    0,    1};
    // Room for 64 x 32 pixels of 6 bytes plus 4096 spare bytes. That covers both pixel types above
    // at the default size, but a larger frame needs a new buffer first.
    std::vector<uint8_t> output = std::vector<uint8_t>(64 * 32 * 6 + 4096, 0);

    // The sequence number decides the order in which requests take board memory. A test starts at
    // 1 on a freshly opened board and counts up, since a skipped number makes the next request
    // wait for a turn that does not come.
    int Run(Ruvoza& board, void* session, uint64_t sequence) {
        return board.Decode(session, input.data(), inputSize, width, height, width, height, width, height,
                            output.data(), output.size(), type, lut.data(), matrix, sequence);
    }
};

// Declare it after the SoftBoards it runs on: locals are destroyed in reverse order, so the
// session and the board are then given back while the software boards still exist.
class OpenBoard {
public:
    explicit OpenBoard(unsigned card = 0) {
        // Google Test's fatal assertions cannot be used in a constructor, so a failed open is
        // recorded here and the test carries on.
        EXPECT_EQ(board.Open(card), 0);
        session = board.DecodeCreateSession();
        EXPECT_NE(session, nullptr);
    }
    ~OpenBoard() {
        // The session belongs to the board, so it goes before the board is closed.
        board.DecodeDestroySession(session);
        board.Close();
    }
    Ruvoza board;
    void* session = nullptr;
};

// The extra lines land after "board 0" and so configure that board. They have to bring their own
// line ends.
std::string PatternBoard(const std::string& extra = "") { return "boards 1\nboard 0\npattern yes\n" + extra; }

// ----------------------------------------------------------------------------------------------------------

struct StepFailure {
    // An injected fault: the named call answers 7 on the listed attempts, counted from 1 over the
    // life of the SoftBoards, and Decode is expected to return the given code.
    const char* call;
    const char* attempts;
    int expected;
};

// A composed code holds the step in its upper half and the board's answer in the lower: 0x20007 is
// step 2 with answer 7. Calls that occur twice are told apart by attempt. The first allocation is
// step 2 and the second step 9, the upload is step 3 and the download step D.
TEST(BoardInterface, EachFailingStepGivesItsComposedCode) {
    // Transfers are tried ten times, so an upload fails for good only when attempts 1-10 fail. For
    // a failing download attempt 1 must succeed as the upload, which leaves 2-11. An allocation
    // answered with 7 is not retried, so a single attempt is enough there.
    const StepFailure cases[] = {
        {"sv_render_malloc", "1", 0x20007},
        {"sv_render_malloc", "2", 0x90007},
        {"sv_render_dma", "1-10", 0x30007},
        {"sv_render_push_image", "1", 0x40007},
        {"sv_render_push_jpeg2000_decode", "1", 0x50007},
        {"sv_render_push_debayer", "1", 0x60007},
        {"sv_render_push_matrix", "1", 0x70007},
        {"sv_render_push_1dlut", "1", 0x80007},
        {"sv_render_push_scaler", "1", 0xA0007},
        {"sv_render_push_render", "1", 0xB0007},
        {"sv_render_issue", "*", 0xC0007},
        {"sv_render_reuse", "1", 0x10007},
        {"sv_render_dma", "2-11", 0xD0007},
    };
    for (const StepFailure& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.attempts);
        SoftBoards boards(PatternBoard(std::string("answer ") + c.call + " 7 " + c.attempts + "\n"));
        OpenBoard open;
        Request request;
        // LeakReport is read while the board and its session are still open, so the loop below
        // looks just for entries that mention memory instead of expecting an empty report.
        EXPECT_EQ(request.Run(open.board, open.session, 1), c.expected);
        // Board memory is given back on every path.
        for (const std::string& leak : sv::soft::LeakReport())
            EXPECT_EQ(leak.find("memory"), std::string::npos) << leak;
    }
}

// These requests are refused on their arguments. Empty input has its own code, 0xF0000, while a
// zero width in the second size pair and an unsupported pixel type both give a plain 1 with no
// step in the upper half.
TEST(BoardInterface, RefusalsBeforeAnyStep) {
    SoftBoards boards(PatternBoard());
    OpenBoard open;
    Request request;
    EXPECT_EQ(open.board.Decode(open.session, request.input.data(), 0, 64, 32, 64, 32, 64, 32, request.output.data(),
                                request.output.size(), kBRA8, nullptr, request.matrix, 1),
              0xF0000);
    EXPECT_EQ(open.board.Decode(open.session, request.input.data(), 10, 64, 32, 0, 32, 64, 32, request.output.data(),
                                request.output.size(), kBRA8, nullptr, request.matrix, 2),
              1);
    EXPECT_EQ(open.board.Decode(open.session, request.input.data(), 10, 64, 32, 64, 32, 64, 32, request.output.data(),
                                request.output.size(), D3UZIR::PixelType_32Bit_Float_BGRA, nullptr, request.matrix, 3),
              1);
    // Each passed its turn: the next request proceeds at once.
    EXPECT_EQ(request.Run(open.board, open.session, 4), 0);
    // One completed decode makes two allocations, so a count of two shows that the three refused
    // requests made none.
    EXPECT_TRUE(Calls("sv_render_malloc").size() == 2);
    Ruvoza closed;
    // A board that was not opened answers 10, even though the session passed in is a live one of
    // another board.
    EXPECT_EQ(closed.Decode(open.session, request.input.data(), 10, 64, 32, 64, 32, 64, 32, request.output.data(),
                            request.output.size(), kBRA8, nullptr, request.matrix, 1),
              10);
}

// The line added to the board's configuration, the code Decode should return, and how often the
// named call should then appear in the log.
struct Retry {
    const char* config;
    int expected;
    const char* call;
    size_t calls;
};

// The counts pin the retry limits: 200 attempts for an allocation answered with 2, 10 for a
// transfer and 36 for an issue answered with 150. Answer 0x100000 to a transfer counts as success
// and is not repeated, so the log shows just the upload and the download.
TEST(BoardInterface, RetriesAndTheQueuedTransfer) {
    // In the first case attempts 1-199 fail, attempt 200 succeeds and the second allocation makes
    // 201 calls. One more failure uses up the limit and the decode stops at 200. An exhausted
    // issue gives 0xC0096 because 150 is 0x96.
    const Retry cases[] = {
        {"answer sv_render_malloc 2 1-199", 0, "sv_render_malloc", 201},
        {"answer sv_render_malloc 2 1-200", 0x20002, "sv_render_malloc", 200},
        {"answer sv_render_malloc 2 2-201", 0x90002, "sv_render_malloc", 201},
        {"answer sv_render_dma 2 1-9", 0, "sv_render_dma", 11},
        {"answer sv_render_dma 9 1-10", 0x30009, "sv_render_dma", 10},
        {"answer sv_render_issue 150 1-35", 0, "sv_render_issue", 36},
        {"answer sv_render_issue 150 1-36", 0xC0096, "sv_render_issue", 36},
        {"answer sv_render_dma 0x100000 1", 0, "sv_render_dma", 2},
        {"answer sv_render_dma 0x100000 2", 0, "sv_render_dma", 2},
        {"answer sv_render_dma 5 2-11", 0xD0005, "sv_render_dma", 11},
    };
    for (const Retry& c : cases) {
        SCOPED_TRACE(c.config);
        SoftBoards boards(PatternBoard(std::string(c.config) + "\n"));
        OpenBoard open;
        Request request;
        EXPECT_EQ(request.Run(open.board, open.session, 1), c.expected);
        EXPECT_EQ(Calls(c.call).size(), c.calls);
        if (c.expected == 0) {
            // The picture arrived: red of pixel (40, 0).
            EXPECT_EQ(request.output[40 * 4 + 2], uint8_t(uint32_t(sv::soft::PatternValue(40, 0, 0)) * 255 / 65535));
        }
    }
}

// The three size pairs differ here so that the log shows where each one goes: 40 x 20 reaches the
// scaler, and the output width of 50 reaches the second allocation as 64.
TEST(BoardInterface, ChainOrderAndDecodedRecords) {
    SoftBoards boards(PatternBoard("alignment 1000\n"));
    OpenBoard open;
    Request request;
    // A 64-byte line holds 16 pixels of 4 bytes, so 50 goes up to 64, the next multiple of 16.
    request.width = 50;  // aligned to 64 for 4-byte pixels and 64-byte lines
    for (size_t i = 0; i < request.lut.size(); ++i) request.lut[i] = unsigned(i * 3 % 65536);
    // Opening the board and creating the session are logged too. Without clearing them the list of
    // names below would not match.
    sv::soft::ClearLog();
    open.board.Decode(open.session, request.input.data(), request.inputSize, 64, 32, 40, 20, 50, 20,
                      request.output.data(), request.output.size(), kBRA8, request.lut.data(), request.matrix, 1);
    // The storage query comes before the second allocation, whose width is the aligned one. After
    // sv_render_reuse one allocation is freed before the download and the other after it, since
    // the download still needs its source.
    const std::vector<std::string> expected = {
        "sv_render_malloc",       "sv_storage_status",     "sv_render_malloc",
        "sv_render_dma",          "sv_render_push_image",  "sv_render_push_jpeg2000_decode",
        "sv_render_push_debayer", "sv_render_push_matrix", "sv_render_push_1dlut",
        "sv_render_push_scaler",  "sv_render_push_render", "sv_render_issue",
        "sv_render_reuse",        "sv_render_free",        "sv_render_dma",
        "sv_render_free"};
    EXPECT_EQ(CallNames(), expected);

    const auto mallocs = Calls("sv_render_malloc");
    // The upload is already a multiple of 1000, so rounding leaves it at 5000. A size of 5001 here
    // would have become 6000.
    EXPECT_EQ(NumberField(mallocs[0], "size"), 5000);  // 5000 rounded up to the alignment of 1000
    EXPECT_EQ(NumberField(mallocs[0], "width"), 64);
    EXPECT_EQ(NumberField(mallocs[1], "width"), 64);
    EXPECT_EQ(sv::soft::Field(mallocs[1], "mode"), "0x400c0000");
    EXPECT_EQ(NumberField(Calls("sv_render_dma")[0], "count"), 5000);

    const auto decode = Calls("sv_render_push_jpeg2000_decode")[0];
    EXPECT_EQ(NumberField(decode, "size"), 5000);
    // The logged address is that of the caller's buffer, so the decode step refers to the input in
    // place. The input has to stay valid until Decode returns.
    EXPECT_EQ(std::strtoull(sv::soft::Field(decode, "host").c_str(), nullptr, 16),
              uint64_t(reinterpret_cast<uintptr_t>(request.input.data())));
    EXPECT_EQ(sv::soft::Field(Calls("sv_render_push_debayer")[0], "words"), "1,1,1");

    const auto matrix = Calls("sv_render_push_matrix")[0];
    const float k = 1.0f / 65535.0f;
    const std::string coefficients = sv::soft::Field(matrix, "coefficients");
    std::vector<double> c;
    for (size_t at = 0; at < coefficients.size();) {
        size_t comma = coefficients.find(',', at);
        // For the last number comma is npos, and substr cuts the oversized length down to the end
        // of the string. The next line then ends the loop.
        c.push_back(std::strtod(coefficients.substr(at, comma - at).c_str(), nullptr));
        at = comma == std::string::npos ? coefficients.size() : comma + 1;
    }
    // Positions of the upper left 3 x 3 block in the row-major 4 x 4 matrix. Indices 3, 7 and 11
    // are the offsets, checked separately below.
    const int rows[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    ASSERT_EQ(c.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c[size_t(i)], double(request.matrix[rows[i]]));
    char offsets[200];
    // The product is formed in float and widened afterwards, because the comparison is of text
    // with 17 significant digits. Multiplying in double would give different last digits. The
    // offset 300 becomes about 0.00458.
    std::snprintf(offsets, sizeof offsets, "%.17g,%.17g,%.17g", double(request.matrix[3] * k),
                  double(request.matrix[7] * k), double(request.matrix[11] * k));
    EXPECT_EQ(sv::soft::Field(matrix, "offsets"), offsets);
    EXPECT_EQ(sv::soft::Field(matrix, "ones"), "1,1");

    const auto lut = Calls("sv_render_push_1dlut")[0];
    EXPECT_EQ(std::strtoull(sv::soft::Field(lut, "host").c_str(), nullptr, 16),
              uint64_t(reinterpret_cast<uintptr_t>(request.lut.data())));
    // The size is in bytes: 16384 entries of 4 bytes make 65536.
    EXPECT_EQ(NumberField(lut, "size"), 65536);
    const auto scaler = Calls("sv_render_push_scaler")[0];
    EXPECT_EQ(NumberField(scaler, "width"), 40);
    EXPECT_EQ(NumberField(scaler, "height"), 20);
}

// The table is inverted, 65535 - i, so a value that skipped the mapping or went through it twice
// would differ from the expected one.
TEST(BoardInterface, HalfFloatOutputMapsEveryDownloadedValue) {
    SoftBoards boards(PatternBoard());
    OpenBoard open;
    Request request;
    request.type = kRBHF;
    // 40 pixels of 6 bytes are 240 bytes, not a whole number of 64-byte lines, while 64 pixels are
    // 384 bytes, exactly six lines. The delivered rows are therefore 64 pixels apart.
    request.width = 40;  // rows of 6 x 64 bytes: the aligned width
    std::vector<uint16_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(65535 - i);
    std::fill(request.output.begin(), request.output.end(), 0xEE);
    EXPECT_EQ(open.board.Decode(open.session, request.input.data(), request.inputSize, 40, 32, 40, 32, 40, 32,
                                request.output.data(), request.output.size(), kRBHF,
                                reinterpret_cast<const unsigned*>(table.data()), request.matrix, 1),
              0);
    EXPECT_TRUE(Calls("sv_render_push_1dlut").empty());
    const uint32_t aligned = 64;
    for (uint32_t y = 0; y < 32; ++y) {
        // The loop runs over the aligned width and not just the 40 requested pixels: the padding
        // columns are downloaded and mapped as well.
        for (uint32_t x = 0; x < aligned; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint16_t v;
                std::memcpy(&v, request.output.data() + (uint64_t(y) * aligned + x) * 6 + 2 * c, 2);
                ASSERT_EQ(v, uint16_t(65535 - sv::soft::PatternValue(x, y, c))) << x << "," << y;
            }
        }
    }
    // Nothing past what was delivered is touched.
    EXPECT_EQ(request.output[aligned * 32 * 6], 0xEE);
}

TEST(BoardInterface, LargeDownloadsMoveIn16MiBPieces) {
    SoftBoards boards(PatternBoard());
    OpenBoard open;
    Request request;
    request.width = 2048;
    request.height = 1400;  // 6 x 2048 x 1400 = 17,203,200 bytes
    request.type = D3UZIR::PixelType_16Bit_RGB_Interleaved;
    // The default output is far too small for this size. Rows of 2048 x 6 = 12288 bytes are
    // already whole 64-byte lines, so the exact picture size is enough.
    request.output.assign(6 * 2048 * 1400, 0);
    EXPECT_EQ(request.Run(open.board, open.session, 1), 0);
    const auto dma = Calls("sv_render_dma");
    // Entry 0 is the upload. The download follows in two pieces, 16,777,216 bytes at offset 0 and
    // the remaining 425,984 bytes directly behind them.
    ASSERT_EQ(dma.size(), 3u);
    EXPECT_EQ(NumberField(dma[1], "offset"), 0);
    EXPECT_EQ(NumberField(dma[1], "count"), 0x1000000);
    EXPECT_EQ(NumberField(dma[2], "offset"), 0x1000000);
    EXPECT_EQ(NumberField(dma[2], "count"), 6 * 2048 * 1400 - 0x1000000);
}

// ----------------------------------------------------------------------------------------------------------
// Turns.

TEST(BoardInterface, MemoryIsTakenInSequenceOrderAndAFailedAllocationPassesTheTurn) {
    // Requests 1 to 3 make two allocations each, so the seventh belongs to request 4, provided
    // request 5 has not gone ahead of it. Answer 7 is not retried.
    SoftBoards boards(PatternBoard("answer sv_render_malloc 7 7\n"));  // request 4's first allocation
    OpenBoard open;
    void* second = open.board.DecodeCreateSession();
    // Requests 4 and 5 overlap in time, so each has its own buffers, and request 5 its own
    // session.
    Request request, later;
    for (uint64_t s = 1; s <= 3; ++s) ASSERT_EQ(request.Run(open.board, open.session, s), 0);
    // Request 5 starts before request 4 exists and has to wait for it. Had it allocated first, it
    // would have met the failing seventh allocation in place of request 4.
    auto fifth = std::async(std::launch::async, [&] { return later.Run(open.board, second, 5); });
    ASSERT_EQ(request.Run(open.board, open.session, 4), 0x20007);
    EXPECT_EQ(fifth.get(), 0);
    const auto mallocs = Calls("sv_render_malloc");
    // Six allocations from the first three requests, one failed one from request 4 and two from
    // request 5.
    ASSERT_EQ(mallocs.size(), 9u);
    EXPECT_EQ(mallocs[6].answer, 7);  // request 4 took its turn first
    open.board.DecodeDestroySession(second);
}

TEST(BoardInterface, ATurnThatNeverComesGivesUpAndLaterRequestsStillRun) {
    SoftBoards boards(PatternBoard());
    OpenBoard open;
    Request request;
    // Code 0xE0000 stands for a turn that did not come: there is no board answer in the lower
    // half, and no memory was taken. Giving up also moves the turn on, which lets request 3 run
    // next.
    EXPECT_EQ(request.Run(open.board, open.session, 2), 0xE0000);  // request 1 never arrives
    EXPECT_TRUE(Calls("sv_render_malloc").empty());
    EXPECT_EQ(request.Run(open.board, open.session, 3), 0);
    EXPECT_EQ(request.Run(open.board, open.session, 1), 0);  // late: its turn has gone by
    EXPECT_EQ(request.Run(open.board, open.session, 4), 0);
}

// ----------------------------------------------------------------------------------------------------------
// Opening, probing, facts and alignment.

struct ResilienceCase {
    int32_t setting;
    const char* driver;
    int sent;
};

TEST(BoardInterface, ResilienceSentByDriverVersion) {
    const ResilienceCase cases[] = {
        {3, "1.4.19.0", 3}, {3, "1.4.9.0", 1}, {7, "1.4.19.0", 4}, {-1, "1.4.19.0", 0}, {1, "1.4.9.255", 1}};
    for (const ResilienceCase& c : cases) {
        SCOPED_TRACE(c.driver);
        SoftBoards boards(std::string("boards 1\nboard 0\ndriver ") + c.driver + "\n");
        // The setting is a global that takes effect when the board opens, so it is set before Open
        // and put back to 1 afterwards, or later tests in the same process would inherit it.
        D3UZIR::CONFIG_RUVOZA_RESILIENCE = c.setting;
        Ruvoza board;
        EXPECT_EQ(board.Open(0), 0);
        D3UZIR::CONFIG_RUVOZA_RESILIENCE = 1;
        const auto set = Calls("sv_render_option_set");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(NumberField(set[0], "option"), 2);
        EXPECT_EQ(NumberField(set[0], "value"), c.sent);
    }
}

// Probing opens cards from 0 upwards. With two boards the third open, of card 2, answers 162 for a
// missing board and ends the count.
TEST(BoardInterface, ProbingCountsBoardsUpToTheConfiguredMost) {
    {
        SoftBoards boards("boards 2\n");
        // The starting value of 9 shows that the count is overwritten, also when no board is
        // found.
        unsigned count = 9;
        EXPECT_EQ(Ruvoza::AccelerationAvailable(count), 0);
        EXPECT_EQ(count, 2u);
        const auto opens = Calls("sv_openex");
        ASSERT_EQ(opens.size(), 3u);
        EXPECT_EQ(sv::soft::Field(opens[2], "device"), "PCI,card:2");
        EXPECT_EQ(opens[2].answer, 162);
        EXPECT_TRUE(sv::soft::LeakReport().empty());
    }
    {
        SoftBoards boards("");
        unsigned count = 9;
        EXPECT_EQ(Ruvoza::AccelerationAvailable(count), 2);
        EXPECT_EQ(count, 0u);
    }
    {
        // In use by another program, or held open by this process: counted, and the open answers 3.
        SoftBoards boards("boards 5\nboard 1\nin-use yes\n");
        Ruvoza held;
        ASSERT_EQ(held.Open(0), 0);
        unsigned count = 0;
        EXPECT_EQ(Ruvoza::AccelerationAvailable(count), 0);
        EXPECT_EQ(count, 3u);  // five present, three used at most
        Ruvoza other;
        EXPECT_EQ(other.Open(1), 3);
        EXPECT_EQ(other.Open(0), 3);
        EXPECT_EQ(other.Open(3), 2);  // past the most boards used
        other.Close();
    }
}

// Known answers of sv_openex have their own results, and an answer outside that set, such as 12,
// becomes 9. Failure of the alignment query that follows a successful open also ends in 9.
TEST(BoardInterface, OpenFailuresMap) {
    const std::pair<int, int> cases[] = {{161, 3}, {162, 2}, {179, 4}, {147, 5}, {12, 9}};
    for (const auto& [answer, expected] : cases) {
        SoftBoards boards("boards 1\nboard 0\nanswer sv_openex " + std::to_string(answer) + " 1\n");
        Ruvoza board;
        EXPECT_EQ(board.Open(0), expected) << answer;
        EXPECT_TRUE(board.Status());
    }
    SoftBoards boards("boards 1\nboard 0\nanswer sv_query 1 1\n");  // the alignment query fails
    Ruvoza board;
    EXPECT_EQ(board.Open(0), 9);
    board.Close();
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

TEST(BoardInterface, VersionsReadAsFourParts) {
    SoftBoards boards("boards 1\nboard 0\ndriver 1.4.19.200\nfirmware 2.0.1.255\n");
    Ruvoza board;
    ASSERT_EQ(board.Open(0), 0);
    EXPECT_EQ(board.DriverVersion(), 0x010413C8u);  // not 1.4.18.200
    EXPECT_EQ(board.FirmwareVersion(), 0x020001FFu);
    DUROVAV::RuvozaBoardInfo info{};
    ASSERT_TRUE(board.BoardInfo(&info));
    // The configuration sets neither the bus nor the two queried values, so these are the software
    // board's defaults.
    EXPECT_EQ(info.bus, 8);
    EXPECT_EQ(info.driverVersion, 0x010413C8u);
    EXPECT_FLOAT_EQ(info.query87Index0, 40.0f);
    EXPECT_FLOAT_EQ(info.query121, 1.0f);
}

struct AlignCase {
    const char* storage;  // B L P
    int width;
    int result;
    int aligned;
};

// The width goes up until a row fills whole lines. With 3-byte pixels and 64-byte lines that
// happens every 64 pixels, so 100 becomes 128. With 4 bytes it happens every 16, so 1 becomes 16.
// A zero in L or P leaves the width as it was and still counts as success.
TEST(BoardInterface, AlignOutputWidth) {
    const AlignCase cases[] = {
        {"6 64 4", 1917, 0, 1920}, {"4 64 1", 1920, 0, 1920}, {"4 64 1", 1, 0, 16},    {"9 128 2", 1921, 0, 1920 + 128},
        {"4 64 0", 1917, 0, 1917}, {"4 0 1", 1917, 0, 1917},  {"3 64 1", 100, 0, 128},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.storage);
        SoftBoards boards(std::string("boards 1\nboard 0\nstorage 0x400C0000 ") + c.storage + "\n");
        Ruvoza board;
        ASSERT_EQ(board.Open(0), 0);
        int width = c.width;
        EXPECT_EQ(board.AlignOutputWidth(&width, 0x400C0000), c.result);
        EXPECT_EQ(width, c.aligned);
    }
    SoftBoards boards("boards 1\n");
    Ruvoza board;
    int width = 100;
    // Result 1 covers three refusals: a board that is not open, a mode without a storage record
    // and a width of zero.
    EXPECT_EQ(board.AlignOutputWidth(&width, 0x400C0000), 1);  // not open
    ASSERT_EQ(board.Open(0), 0);
    EXPECT_EQ(board.AlignOutputWidth(&width, 0x12345678), 1);  // no storage record for the mode
    width = 0;
    EXPECT_EQ(board.AlignOutputWidth(&width, 0x400C0000), 1);
}

}  // namespace
