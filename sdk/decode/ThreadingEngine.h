#pragma once
// Banded work run in parts on one process-wide pool of worker threads.
//
// A ThreadJob does part `part` of `parts` in Job(); DistributeTillDone() runs Job(i, n) for i = 0..n-1 on the
// engine's workers and the calling thread and returns when every part has returned. n is the processor count
// when the engine was built. A part that throws is abandoned silently. Distributions must not overlap and Job
// must not distribute itself: the engine has one current-job slot and takes no lock around it (the clip
// interface serialises all decodes).

#include <cstdint>
#include <memory>

#include "j2k/ThreadGroup.h"

namespace DUROVAV {

class ThreadJob {
public:
    virtual ~ThreadJob();
    // Part `part` of `parts`, 0 <= part < parts. Touches only its own band's output.
    virtual void Job(std::int32_t part, std::int32_t parts) = 0;
    // Runs every part on the process-wide engine; the answer is the engine's wait result.
    bool DistributeTillDone();
};

class ThreadingEngine final : private j2k::JobHandler {
public:
    // The process-wide engine with one part (and one worker thread) per processor, built on the first call.
    static ThreadingEngine& Instance();

    // An engine of `parts` parts (at least 1) with up to that many worker threads.
    explicit ThreadingEngine(std::uint32_t parts);
    ~ThreadingEngine();
    ThreadingEngine(const ThreadingEngine&) = delete;
    ThreadingEngine& operator=(const ThreadingEngine&) = delete;

    std::uint32_t Parts() const { return parts_; }
    std::uint32_t WorkerThreads() const { return group_.threadCount(); }

    // Waits for an earlier distribution, runs the job's parts with the calling thread taking part, and
    // answers the wait's result.
    bool Distribute(ThreadJob& job);
    // Waits for an earlier distribution, then queues the job's parts without waiting for them.
    void ExecuteJob(ThreadJob* job);
    // Waits until no part is outstanding, taking part in the work.
    bool WaitOnJobsToFinish();
    // From a part of the job queued last: queues its parts once more without waiting (a job of several steps,
    // each needing the one before complete, starts its next step from the last part of a step). A wait for
    // the job covers these parts too.
    void QueueAgain();

private:
    // One job of the queue: part index mod n of the current job.
    void runJob(std::uint64_t index) override;

    j2k::ThreadGroup group_;
    std::unique_ptr<j2k::JobQueue> queue_;
    std::uint32_t parts_;
    ThreadJob* current_ = nullptr;
};

}  // namespace DUROVAV
