/*
 * Starting a job drains the queue, stores the job's address in a single slot and adds one queue
 * entry per part. Each entry reads the slot back in runJob and derives its part number from its
 * index. The slot holds a bare pointer, so a job must outlive its queued parts.
 */
#include "decode/ThreadingEngine.h"

#include "core/PAL.h"

#include <algorithm>
#include <limits>

namespace DUROVAV {

ThreadJob::~ThreadJob() = default;

bool ThreadJob::DistributeTillDone() { return ThreadingEngine::Instance().Distribute(*this); }

ThreadingEngine& ThreadingEngine::Instance() {
    static ThreadingEngine engine(PAL::GetNumberOfProcessors());
    return engine;
}

ThreadingEngine::ThreadingEngine(std::uint32_t parts)
    : parts_(std::clamp<std::uint32_t>(parts, 1, std::numeric_limits<std::int32_t>::max())) {
    for (std::uint32_t i = 0; i < parts_; ++i) {
        // A failed start only reduces the helpers; parts_ keeps its value.
        if (!group_.addThread()) {
            break;
        }
    }
    j2k::JobHandler& handler = *this;
    queue_ = std::make_unique<j2k::JobQueue>(group_, handler, "ZUDUZOR threading engine");
}

ThreadingEngine::~ThreadingEngine() {
    queue_.reset();
    group_.terminate();
}

bool ThreadingEngine::Distribute(ThreadJob& job) {
    // Outstanding parts still read current_, so it may change only after this wait.
    queue_->wait();
    current_ = &job;
    queue_->addJobs(parts_);
    return queue_->wait();
}

void ThreadingEngine::ExecuteJob(ThreadJob* job) {
    queue_->wait();
    current_ = job;
    queue_->addJobs(parts_);
}

bool ThreadingEngine::WaitOnJobsToFinish() { return queue_->wait(); }

void ThreadingEngine::QueueAgain() { queue_->addJobs(parts_); }

void ThreadingEngine::runJob(std::uint64_t index) {
    ThreadJob* const job = current_;
    if (job == nullptr) {
        return;
    }
    try {
        // With 8 parts, index 19 runs part 3; the constructor's upper clamp keeps both casts in
        // range.
        job->Job(static_cast<std::int32_t>(index % parts_), static_cast<std::int32_t>(parts_));
    } catch (...) {
        // An abandoned part leaves its band as it was.
    }
}

}  // namespace DUROVAV
