// Several threads on three boards: eight sessions of a board inside the board at once, every job completed
// once with the right picture, nothing left held after Close.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "BoardFixtures.h"
#include "BoardRoad.h"
#include "ClipFixtures.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
using namespace ruvozatest;
namespace gen = v3atest::gen;

TEST(BoardThreads, ThreadsOnThreeBoardsWithEightSessionsOverlapping) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = "B004_C501";
    spec.frames = 4;
    spec.audio.channels = 0;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    // Board 1's first eight issues wait until all eight are inside the board.
    SoftBoards boards(
        "boards 3\nboard 1\nhold sv_render_issue 1 120000\nhold sv_render_issue 2 120000\nhold sv_render_issue 3 120000\n"
        "hold sv_render_issue 4 120000\nhold sv_render_issue 5 120000\nhold sv_render_issue 6 120000\n"
        "hold sv_render_issue 7 120000\nhold sv_render_issue 8 120000\n");
    DozRuvoza board[3];
    for (int b = 0; b < 3; ++b) ASSERT_EQ(board[b].Open(unsigned(b), nullptr), DozRuvozaStatus_Success);
    ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);

    // The reference picture of each frame, from board 0 alone.
    std::vector<Picture> reference;
    for (uint32_t f = 0; f < spec.frames; ++f) {
        const BoardOutcome o = DecodeOnBoard(board[0], clip, f, DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA, &look);
        ASSERT_EQ(o.completed, DozRuvozaStatus_Success);
        reference.push_back(o.picture);
    }

    // Two threads per board (board 1 gets three), each with its own jobs and callbacks.
    const int perThread = 12;
    std::vector<std::unique_ptr<BoardJob>> jobs;
    std::vector<std::unique_ptr<Completions>> done;
    std::vector<int> boardOf;
    for (int t = 0; t < 7; ++t) {
        done.push_back(std::make_unique<Completions>());
        boardOf.push_back(t < 3 ? 1 : (t % 2 == 0 ? 0 : 2));
        for (int i = 0; i < perThread; ++i) {
            auto j = std::make_unique<BoardJob>(board[boardOf[t]], clip, uint32_t(i % spec.frames),
                                                DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA, &look);
            j->job.Callback = &Completions::Callback;
            j->job.PrivateData = done.back().get();
            jobs.push_back(std::move(j));
        }
    }
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 7; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                if (board[boardOf[t]].Decode(&jobs[size_t(t * perThread + i)]->job, 1) != DozRuvozaStatus_Success) {
                    ++refused;
                }
            }
        });
    }
    for (uint32_t attempt = 1; attempt <= 8; ++attempt) {
        EXPECT_TRUE(sv::soft::WaitUntilHeld(1, "sv_render_issue", attempt, 60000)) << attempt;
    }
    sv::soft::ReleaseAll();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(refused.load(), 0);
    for (int t = 0; t < 7; ++t) {
        ASSERT_TRUE(done[size_t(t)]->WaitFor(perThread));
        EXPECT_EQ(done[size_t(t)]->Arrived().size(), size_t(perThread));
        for (const auto& [job, status] : done[size_t(t)]->Arrived()) EXPECT_EQ(status, DozRuvozaStatus_Success);
    }
    for (const auto& j : jobs) EXPECT_EQ(j->Picture().rgb, reference[j->job.Frame].rgb);

    // Board 1 had eight sessions inside an issue at the same time.
    std::set<uint64_t> sessions;
    for (const auto& e : Calls("sv_render_issue")) {
        if (e.board == 1) sessions.insert(e.session);
    }
    EXPECT_EQ(sessions.size(), 8u);
    for (DozRuvoza& b : board) b.Close();
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

}  // namespace
