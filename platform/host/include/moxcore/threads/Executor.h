#pragma once
// Executors: queues of tasks run by worker threads. The host keeps one CPU-bound pool (a worker
// per processor) and one I/O-bound pool; a sub-executor runs its tasks on its parent, at most a
// given number at once.

#include <boost/function.hpp>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameworkExport.h"

namespace moxcore::threads {

using Task = boost::function<void()>;

class FRAMEWORK_API Executor {
public:
    virtual ~Executor();
    // Queues the task; it runs later on a worker. An exception that leaves a task is dropped.
    virtual void Post(Task task) = 0;
    // Returns once every task posted so far has run and none is running.
    virtual void Wait() = 0;
};

using ExecutorPtr = std::shared_ptr<Executor>;

// A pool of worker threads; destruction runs what is queued, then joins the workers. The last
// reference may go inside one of its own tasks: that worker is then let go instead of joined and
// finishes on the queue's shared state.
class FRAMEWORK_API AsyncThreadedExecutor : public Executor {
public:
    explicit AsyncThreadedExecutor(int workers);
    ~AsyncThreadedExecutor() override;
    void Post(Task task) override;
    void Wait() override;
    int WorkerCount() const { return static_cast<int>(mWorkers.size()); }

private:
    struct Queue;
    static void Work(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> mQueue;
    std::vector<std::thread> mWorkers;
};

// The process-wide pools, made on first use.
FRAMEWORK_API ExecutorPtr CreateCPUBoundExecutor();
FRAMEWORK_API ExecutorPtr CreateIOBoundExecutor();

// Runs its tasks on parent, at most maxConcurrent at once (at least 1), in the order posted.
FRAMEWORK_API ExecutorPtr CreateSubExecutor(const ExecutorPtr& parent, int maxConcurrent);

}  // namespace moxcore::threads
