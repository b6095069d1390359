#pragma once
// A processor's job run on the threading engine in the background while the decode goes on (the columns of
// delivered stripes), waited for before the processor's own distributions. Its parts count down as they end;
// the last part of a step may queue the job's parts again for the next step, or end the run.
//
//   ColumnsDelivered:  if (!run.Busy()) { ... run.Start(engine, *this); }
//   Job:               BackgroundRun::Part part(run, [&] { ... run.Again(engine) or run.End(); });
//   Debayer, ~:        run.Finish(engine);

#include "decode/ThreadingEngine.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace DUROVAV {

class BackgroundRun {
public:
    // A run is still going: its parts are queued or running.
    bool Busy() const { return busy_.load(std::memory_order_acquire); }

    // Queues the job's parts; the job's state for them must be set before.
    void Start(ThreadingEngine& engine, ThreadJob& job) {
        busy_.store(true, std::memory_order_release);
        parts_.store(static_cast<std::int32_t>(engine.Parts()), std::memory_order_release);
        queued_ = true;
        engine.ExecuteJob(&job);
    }

    // From the last part of a step: the job's parts once more, for its next step (set before).
    void Again(ThreadingEngine& engine) {
        parts_.store(static_cast<std::int32_t>(engine.Parts()), std::memory_order_release);
        engine.QueueAgain();
    }

    // From the last part of the last step.
    void End() { busy_.store(false, std::memory_order_release); }

    // Waits for the run, taking part in it; nothing when none was started since the last wait.
    void Finish(ThreadingEngine& engine) {
        if (queued_) {
            engine.WaitOnJobsToFinish();
            queued_ = false;
        }
    }

    // One part of the job: when the run is going, its end counts down, and the last part of the step calls
    // `last` (which must not throw).
    template <class Last>
    class Part {
    public:
        Part(BackgroundRun& run, Last last)
            : run_(run), last_(std::move(last)), counted_(run.parts_.load(std::memory_order_acquire) > 0) {}
        ~Part() {
            if (counted_ && run_.parts_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                last_();
            }
        }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

    private:
        BackgroundRun& run_;
        Last last_;
        bool counted_;
    };

private:
    bool queued_ = false;  // started and not waited for (the processor's thread only)
    std::atomic<bool> busy_{false};
    std::atomic<std::int32_t> parts_{0};  // parts of the current step still to end
};

}  // namespace DUROVAV
