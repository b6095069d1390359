#pragma once
// A bounded work queue with consumer threads: every consumer runs the worker's Startup once, then takes items
// in FIFO order, works each with the worker's DoWork and hands the item with the result to the completion,
// until it takes a null item (the stop marker); then Shutdown. At most maxItems + 3 items wait.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ruvoza/ThreadPrimitives.h"

namespace DUROVAV {

template <typename Item, typename Data>
class ConsumerProducer : public Worker {
public:
    using Completion = void (*)(Item* item, Data* data, bool result);

    // Usable only with a worker, a completion, 0 < threadCount <= maxItems, and at least one started thread.
    ConsumerProducer(Worker* worker, Data* data, unsigned long maxItems, unsigned long threadCount,
                     Completion completion)
        : worker_(worker), data_(data), completion_(completion) {
        if (worker == nullptr || maxItems == 0 || threadCount == 0 || maxItems < threadCount || completion == nullptr ||
            maxItems > UINT32_MAX - 3) {
            return;
        }
        semaphore_ = Semaphore::Create(uint32_t(maxItems + 3));
        if (!semaphore_) return;
        for (unsigned long i = 0; i < threadCount; ++i) {
            auto thread = std::make_unique<Thread>(this);
            if (thread->Started()) threads_.push_back(std::move(thread));
        }
        // Only started threads count: without one, nothing would ever take an item.
        if (threads_.empty()) semaphore_.reset();
    }

    ~ConsumerProducer() override {
        if (!threads_.empty()) {
            for (size_t i = 0; i < threads_.size(); ++i) AddItem(nullptr, true);
            threads_.clear();  // joins each
            semaphore_.reset();
        }
    }

    ConsumerProducer(const ConsumerProducer&) = delete;
    ConsumerProducer& operator=(const ConsumerProducer&) = delete;

    // The number of consumer threads; 0 for an unusable queue.
    uint32_t ThreadCount() const { return uint32_t(threads_.size()); }

    // Queues an item (null stops one consumer). When the queue is full: false without blocking, or waits
    // until a consumer takes an item.
    bool AddItem(Item* item, bool blocking) {
        if (!semaphore_) return false;
        for (;;) {
            mutex_.Lock();
            fifo_.push_back(item);
            const bool queued = semaphore_->Signal();
            if (!queued) fifo_.pop_back();
            mutex_.Unlock();
            if (queued) return true;
            if (!blocking) return false;
            space_.WaitOn();
        }
    }

    // The consumer loop; its arguments are not used.
    bool DoWork(void*, void*, bool*) override {
        void* context = nullptr;
        if (!worker_->Startup(&context)) return false;
        for (;;) {
            const int waited = semaphore_->Wait(keepWaiting_);
            if (waited == Semaphore::kTimeout) {
                CallWork(context, nullptr);
                continue;
            }
            if (waited != 0) return false;
            mutex_.Lock();
            Item* item = fifo_.front();
            fifo_.pop_front();
            mutex_.Unlock();
            if (item == nullptr) break;
            space_.Signal();
            const bool result = CallWork(context, item);
            try {
                completion_(item, data_, result);
            } catch (...) {
            }
        }
        worker_->Shutdown(context);
        return true;
    }

private:
    bool CallWork(void* context, Item* item) {
        try {
            return worker_->DoWork(context, item, &keepWaiting_);
        } catch (...) {
            return false;
        }
    }

    Worker* worker_;
    Data* data_;
    Completion completion_;
    std::unique_ptr<Semaphore> semaphore_;
    Mutex mutex_;
    Event space_;
    std::vector<std::unique_ptr<Thread>> threads_;
    bool keepWaiting_ = true;
    std::deque<Item*> fifo_;
};

}  // namespace DUROVAV
