// The software boards as a board library: configuration, the checks a real library makes, memory budget,
// devices in use, versions, the event log, holds and the leak report.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "sv/SoftBoards.h"
#include "sv/sv.h"

namespace {

using namespace sv::soft;

// Pairs Configure with Reset for the length of a test. Declare it before an Open: locals are
// destroyed in reverse order, so the handles are closed while their board still exists and the
// boards are cleared last.
struct Configured {
    explicit Configured(const std::string& text) {
        std::string error;
        EXPECT_TRUE(Configure(text, &error)) << error;
    }
    ~Configured() { Reset(); }
};

// An open board with a render handle and a session.
struct Open {
    // The order matters: the render handle is opened on the device handle and the session is begun
    // on both. EXPECT does not stop a test, so after a failure here the body still runs with null
    // handles.
    Open() {
        EXPECT_EQ(sv_openex(&handle, "PCI,card:0", 1, SV_OPEN_RENDER, 0, 0), SV_OK);
        EXPECT_EQ(sv_render_open(handle, &render), SV_OK);
        EXPECT_EQ(sv_render_begin(handle, render, &session), SV_OK);
    }
    // Undoes the constructor in reverse and ignores the answers, because a test may already have
    // closed the device itself, as LeakReport does.
    ~Open() {
        sv_render_end(handle, render, session);
        sv_render_close(handle, render);
        sv_close(handle);
    }
    // The last word of the descriptor is a size in bytes for compressed memory and a board mode
    // for output memory. The pointer starts as null, which is how callers recognise a refusal; the
    // code behind it goes to status when one is given.
    sv_render_memory* Malloc(int type, uint32_t width, uint32_t height, uint32_t sizeOrMode, int* status = nullptr) {
        sv_memory_descriptor d{width, height, sizeOrMode, {0, 0, 0}};
        sv_render_memory* m = nullptr;
        const int r = sv_render_malloc(handle, render, &m, type, sizeof d, &d);
        if (status) *status = r;
        return m;
    }
    sv_handle* handle = nullptr;
    sv_render_handle* render = nullptr;
    sv_render_context* session = nullptr;
};

TEST(SoftBoards, ConfigurationErrorsNameTheLine) {
    const char* bad[] = {"board 0\n",
                         "boards 1\nboard 1\n",
                         "boards 1\nboard 0\ndriver 1.4.19\n",
                         "boards 1\nboard 0\nmemory lots\n",
                         "boards 1\nboard *\nanswer sv_close 2 0\n",
                         "boards 1\nboard 0\nhold issue 1\n",
                         "boards 1\nboard 0\ncolour blue\n",
                         "boards 99\n"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(Configure(text, &error)) << text;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
        // A failed Configure leaves no boards at all, even where the text had a valid "boards 1"
        // line before the bad one.
        EXPECT_EQ(BoardCount(), 0u);
    }
    // Text after # is skipped both on a line of its own and behind a setting.
    EXPECT_TRUE(Configure("# two boards\nboards 2\nboard *\nmemory 64M\nboard 1\nin-use yes  # busy\n"));
    EXPECT_EQ(BoardCount(), 2u);
    Reset();
    EXPECT_EQ(BoardCount(), 0u);
}

TEST(SoftBoards, TheEnvironmentNamesTheConfiguration) {
    const std::string path = ::testing::TempDir() + "softboards.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the configuration is read from it.
    std::ofstream(path) << "boards 3\n";
    setenv("SV_SOFTBOARDS", path.c_str(), 1);
    EXPECT_TRUE(ConfigureFromEnvironment());
    EXPECT_EQ(BoardCount(), 3u);
    unsetenv("SV_SOFTBOARDS");
    // With the variable unset the call still succeeds, and it replaces the three boards from above
    // with none. A named file that is missing is a failure instead.
    EXPECT_TRUE(ConfigureFromEnvironment());
    EXPECT_EQ(BoardCount(), 0u);
    EXPECT_FALSE(ConfigureFromFile(path + ".missing"));
    std::remove(path.c_str());
}

TEST(SoftBoards, ChecksAsARealLibrary) {
    Configured boards("boards 1\nboard 0\nmemory 100000\n");
    Open b;
    int value = 0;
    // Not null, but no handle the library gave out, so the calls have to recognise their own
    // handles rather than only test for null.
    auto* bogus = reinterpret_cast<sv_handle*>(&value);
    EXPECT_EQ(sv_query(bogus, SV_QUERY_DRIVER, 0, &value), SV_ERROR_SVNULL);
    EXPECT_EQ(sv_render_issue(b.handle, b.render, reinterpret_cast<sv_render_context*>(&value), nullptr),
              SV_ERROR_SVNULL);
    uint8_t in[SV_STORAGE_RECORD_SIZE] = {}, out[SV_STORAGE_RECORD_SIZE] = {};
    EXPECT_EQ(sv_storage_status(b.handle, 0x400C0000, in, out, 347, 1), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_query(b.handle, 9999, 0, &value), SV_ERROR_PARAMETER);

    sv_memory_descriptor d{64, 32, 4096, {0, 0, 0}};
    sv_render_memory* m = nullptr;
    EXPECT_EQ(sv_render_malloc(b.handle, b.render, &m, SV_MEMORY_COMPRESSED, 23, &d), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_render_malloc(b.handle, b.render, &m, 5, sizeof d, &d), SV_ERROR_PARAMETER);
    sv_render_memory* compressed = b.Malloc(SV_MEMORY_COMPRESSED, 64, 32, 4096);
    // Here the last word is a mode, and the size follows from it: 64 x 32 pixels at 4 bytes make
    // the 8192 bytes expected below.
    sv_render_memory* output = b.Malloc(SV_MEMORY_OUTPUT, 64, 32, 0x400C0000);
    ASSERT_NE(compressed, nullptr);
    ASSERT_NE(output, nullptr);
    // The memory record holds the size in its third word.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(compressed)[2], 4096u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(output)[2], 64u * 32 * 4);
    // Beyond the budget: 100,000 - 4096 - 8192 bytes are left.
    int status = 0;
    // The 87,712 bytes that remain are 2,288 too few for this request.
    EXPECT_EQ(b.Malloc(SV_MEMORY_COMPRESSED, 64, 32, 90000, &status), nullptr);
    EXPECT_EQ(status, SV_ERROR_MALLOC);
    // Output rows whose bytes pass 2^64 (by 11,936, which the budget holds) are refused.
    EXPECT_EQ(b.Malloc(SV_MEMORY_OUTPUT, 4294760058u, 1073793636u, SV_MODE_BGRA8, &status), nullptr);
    EXPECT_EQ(status, SV_ERROR_PARAMETER);

    // The host buffer is twice the size of the board memory, so only the board side can be
    // overrun. The ones copied here are also the bytes that the last chain of this test tries to
    // decode.
    std::vector<uint8_t> host(8192, 1);
    EXPECT_EQ(sv_render_dma(b.handle, b.render, SV_DMA_TO_BOARD, compressed, host.data(), 0, 4096, nullptr), SV_OK);
    // Offset 1 plus 4096 bytes ends at 4097, one byte past the memory.
    EXPECT_EQ(sv_render_dma(b.handle, b.render, SV_DMA_TO_BOARD, compressed, host.data(), 1, 4096, nullptr),
              SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_render_dma(b.handle, b.render, 2, compressed, host.data(), 0, 16, nullptr), SV_ERROR_PARAMETER);

    // The source of a chain has to be compressed memory; the same push with the compressed memory
    // is accepted further down.
    EXPECT_EQ(sv_render_push_image(b.handle, b.render, b.session, output), SV_ERROR_PARAMETER);
    sv_matrix_record matrix{};
    EXPECT_EQ(sv_render_push_matrix(b.handle, b.render, b.session, 2, 147, &matrix), SV_ERROR_PARAMETER);
    sv_jpeg2000_record decode{0, 5000, 0, {0, 0, 0, 0}};
    EXPECT_EQ(sv_render_push_jpeg2000_decode(b.handle, b.render, b.session, compressed, 1, sizeof decode, &decode),
              SV_ERROR_PARAMETER);  // more than the memory holds
    // A chain without an image, a decode or a render is refused.
    decode.size = 4096;
    EXPECT_EQ(sv_render_push_jpeg2000_decode(b.handle, b.render, b.session, compressed, 1, sizeof decode, &decode),
              SV_OK);
    EXPECT_EQ(sv_render_push_render(b.handle, b.render, b.session, output), SV_OK);
    // This chain has a decode and a render but no image.
    EXPECT_EQ(sv_render_issue(b.handle, b.render, b.session, nullptr), SV_ERROR_PARAMETER);
    EXPECT_EQ(sv_render_push_image(b.handle, b.render, b.session, compressed), SV_OK);
    EXPECT_EQ(sv_render_push_render(b.handle, b.render, b.session, output), SV_OK);
    // This one has an image and a render but no decode. Had the refused issue above kept its
    // pushes, the earlier decode would have completed the chain, so the answer also shows that a
    // refused issue empties the session.
    EXPECT_EQ(sv_render_issue(b.handle, b.render, b.session, nullptr), SV_ERROR_PARAMETER);
    // A complete chain over bytes that are no frame: the board cannot render it.
    EXPECT_EQ(sv_render_push_image(b.handle, b.render, b.session, compressed), SV_OK);
    EXPECT_EQ(sv_render_push_jpeg2000_decode(b.handle, b.render, b.session, compressed, 1, sizeof decode, &decode),
              SV_OK);
    EXPECT_EQ(sv_render_push_render(b.handle, b.render, b.session, output), SV_OK);
    // All three parts are pushed again because nothing is left from the refused chains. The chain
    // now passes the parameter checks, and the failure comes from rendering it.
    EXPECT_EQ(sv_render_issue(b.handle, b.render, b.session, nullptr), SV_ERROR_RENDER);

    EXPECT_EQ(sv_render_free(b.handle, b.render, compressed), SV_OK);
    // A freed memory is no longer known to the library, so a second free is answered like a
    // foreign handle.
    EXPECT_EQ(sv_render_free(b.handle, b.render, compressed), SV_ERROR_SVNULL);
    EXPECT_EQ(sv_render_free(b.handle, b.render, output), SV_OK);
}

TEST(SoftBoards, DevicesVersionsAndFacts) {
    Configured boards(
        "boards 2\nboard 0\ndriver 1.4.19.200\nfirmware 1.1.16.5\nalignment 512\nbus 4\n"
        "board 1\nin-use yes\n");
    sv_handle* h = nullptr;
    // Cards count from 0, so with two boards card 2 is the first that does not exist.
    EXPECT_EQ(sv_openex(&h, "PCI,card:2", 1, SV_OPEN_PROBE, 0, 0), SV_ERROR_DEVICENOTFOUND);
    EXPECT_EQ(sv_openex(&h, "PCI,card:1", 1, SV_OPEN_PROBE, 0, 0), SV_ERROR_DEVICEINUSE);
    EXPECT_EQ(sv_openex(&h, "USB,card:0", 1, SV_OPEN_PROBE, 0, 0), SV_ERROR_DEVICENOTFOUND);
    EXPECT_EQ(sv_openex(&h, "PCI,card:0", 1, 0x7, 0, 0), SV_ERROR_PARAMETER);
    sv_handle* held = nullptr;
    ASSERT_EQ(sv_openex(&held, "PCI,card:0", 1, SV_OPEN_RENDER, 0, 0), SV_OK);
    // A board that is open refuses a second open even from the same process and even for a probe.
    // It can be opened again once the holder has closed it, as the end of this test checks.
    EXPECT_EQ(sv_openex(&h, "PCI,card:0", 1, SV_OPEN_PROBE, 0, 0), SV_ERROR_DEVICEINUSE);
    int v = 0;
    ASSERT_EQ(sv_query(held, SV_QUERY_DRIVER, 0, &v), SV_OK);
    EXPECT_EQ(uint32_t(v), 0xC8010413u);  // d, a, b, c
    ASSERT_EQ(sv_query(held, SV_QUERY_ALIGNMENT, 0, &v), SV_OK);
    EXPECT_EQ(v, 512);
    ASSERT_EQ(sv_query(held, SV_QUERY_BUS, 0, &v), SV_OK);
    EXPECT_EQ(v, 4);
    uint8_t in[SV_STORAGE_RECORD_SIZE] = {}, out[SV_STORAGE_RECORD_SIZE];
    // Filled with 0xFF so that the zero expected in the first byte below must have been written by
    // the call.
    std::memset(out, 0xFF, sizeof out);
    ASSERT_EQ(sv_storage_status(held, 0x48040000, in, out, SV_STORAGE_RECORD_SIZE, 1), SV_OK);
    int32_t B = 0, L = 0, P = 0;
    std::memcpy(&B, out + SV_STORAGE_BYTES_PER_PIXEL_OFFSET, 4);
    std::memcpy(&L, out + SV_STORAGE_LINE_MULTIPLE_OFFSET, 4);
    std::memcpy(&P, out + SV_STORAGE_PIXEL_MULTIPLE_OFFSET, 4);
    EXPECT_EQ(B, 9);
    EXPECT_EQ(L, 128);
    EXPECT_EQ(P, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(sv_close(held), SV_OK);
    EXPECT_EQ(sv_close(held), SV_ERROR_SVNULL);
    EXPECT_EQ(sv_openex(&h, "PCI,card:0", 1, SV_OPEN_PROBE, 0, 0), SV_OK);
    EXPECT_EQ(sv_close(h), SV_OK);
}

TEST(SoftBoards, InjectedAnswersDelaysHoldsAndTheLog) {
    // Calls are counted per function from 1: the second and third sv_query answer 7 and the fifth
    // is held until it is released.
    Configured boards("boards 1\nboard 0\nanswer sv_query 7 2,3\nhold sv_query 5\n");
    sv_handle* h = nullptr;
    ASSERT_EQ(sv_openex(&h, "PCI,card:0", 1, SV_OPEN_PROBE, 0, 0), SV_OK);
    int v = 0;
    EXPECT_EQ(sv_query(h, SV_QUERY_BUS, 0, &v), SV_OK);
    EXPECT_EQ(sv_query(h, SV_QUERY_BUS, 0, &v), 7);
    EXPECT_EQ(sv_query(h, SV_QUERY_BUS, 0, &v), 7);
    EXPECT_EQ(sv_query(h, SV_QUERY_BUS, 0, &v), SV_OK);
    // The fifth query blocks inside the library, so it needs a thread of its own. The test does
    // not touch v again until that thread is joined.
    std::thread held([&] { EXPECT_EQ(sv_query(h, SV_QUERY_BUS, 0, &v), SV_OK); });
    // Without this wait the log could be read before the other thread had even made its call, and
    // the count of five would prove nothing.
    EXPECT_TRUE(WaitUntilHeld(0, "sv_query", 5, 60000));
    EXPECT_EQ(Log().size(), 5u);  // the held call has not answered yet
    // Has to come before the join, which would otherwise wait for a call that is never let go.
    Release(0, "sv_query", 5);
    held.join();
    const std::vector<Event> log = Log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].call, "sv_openex");
    EXPECT_EQ(Field(log[0], "device"), "PCI,card:0");
    // Entry 0 is the open and entry 1 the first query, so entry 2 is the second query, the first
    // with the injected answer.
    EXPECT_EQ(log[2].answer, 7);
    EXPECT_EQ(Field(log[5], "code"), "181");
    EXPECT_NE(log[5].thread, log[4].thread);
    EXPECT_LE(log[5].start, log[5].end);
    sv_close(h);
}

TEST(SoftBoards, LeakReport) {
    Configured boards("boards 1\n");
    {
        Open b;
        EXPECT_NE(b.Malloc(SV_MEMORY_COMPRESSED, 8, 8, 512), nullptr);
        // Closing the device on the thread that holds a session of it is reported.
        sv_close(b.handle);
        const std::vector<std::string> report = LeakReport();
        ASSERT_EQ(report.size(), 3u);
        EXPECT_NE(report[0].find("closed on thread"), std::string::npos);
        EXPECT_NE(report[1].find("session"), std::string::npos);
        EXPECT_NE(report[2].find("512 bytes"), std::string::npos);
    }
    // Clears the report along with the boards. The destructor of the guard calls Reset once more,
    // so a repeated Reset has to be harmless.
    Reset();
    EXPECT_TRUE(LeakReport().empty());
}

}  // namespace
