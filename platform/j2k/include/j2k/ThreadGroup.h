// Thread groups: a set of worker threads with named job queues.
//
// A ThreadGroup owns worker threads; any number of JobQueues may be attached to it. Jobs are added
// to a queue in batches and delivered to the queue's JobHandler with an index that counts the
// queue's jobs consecutively from 0 over the queue's whole life (the k-th batch of n jobs gets
// the indexes following those of the batches before it). Workers take jobs from every attached
// queue; JobQueue::wait() makes the calling thread execute jobs of its queue too, and returns once
// the queue has no job that is queued or running. A group without workers still works: wait()
// then runs every job on the calling thread.
//
// The same group serves the decoder inside a tile (pass it to TileDecoder: code-block decoding
// and wavelet synthesis of the tile run on its workers and on the caller; the TileDecoder attaches
// a queue of its own for its lifetime) and plain job pools such as a banded image-processing
// engine: attach a JobQueue with your own handler, add n jobs per distribution, and wait() — job
// index k of the queue's life belongs to part k mod n of the current distribution.
//
// All members are thread-safe, except that a JobQueue must not be destroyed while another thread
// uses it, and a group must outlive its queues.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace j2k {

// Receives the jobs of a queue. runJob may be called concurrently from several threads with
// different indexes. An exception leaving runJob is caught by the queue; the next wait() then
// answers false.
class JobHandler {
public:
    virtual void runJob(std::uint64_t index) = 0;

protected:
    ~JobHandler() = default;
};

class ThreadGroup {
public:
    // A group without worker threads; add them with addThread().
    ThreadGroup();
    // A group that starts up to `workers` threads (fewer when the system refuses more).
    explicit ThreadGroup(unsigned workers);
    // Stops the workers (see terminate()).
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts one more worker thread; false when it could not be started or after terminate().
    bool addThread() noexcept;
    // The number of worker threads running (the threads that call wait() come on top).
    unsigned threadCount() const noexcept;
    // Lets the workers finish the jobs already queued, then stops and joins them. Queues stay
    // usable afterwards: their jobs are then run by the threads that wait on them.
    void terminate() noexcept;

    // The number of processors available to this process (at least 1).
    static unsigned processorCount() noexcept;

    struct Impl;

private:
    friend class JobQueue;
    std::unique_ptr<Impl> impl_;
};

class JobQueue {
public:
    // Attaches a queue that delivers its jobs to `handler` (which must outlive the queue).
    JobQueue(ThreadGroup& group, JobHandler& handler, std::string name = {});
    // Waits for the queue's jobs (taking part in them) and detaches it from the group.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Queues `count` more jobs; they get the next `count` job indexes of this queue.
    void addJobs(std::uint32_t count);
    // Executes queued jobs of this queue on the calling thread and returns once none is queued or
    // running. True when no job threw since the previous wait().
    bool wait() noexcept;
    // The number of jobs added over the queue's life (the next job index).
    std::uint64_t jobsAdded() const noexcept;
    const std::string& name() const noexcept { return name_; }

    struct State;

private:
    ThreadGroup::Impl& group_;
    std::unique_ptr<State> state_;
    std::string name_;
};

}  // namespace j2k
