/*
 * Tests the two ways objects are counted here, RefCountedObject held by boost::intrusive_ptr and
 * KLN interfaces held by InterfaceRef, and then the CriticalSection lock. The test classes report
 * each construction and destruction to Census, so a leak leaves its count above zero and a second
 * destruction would push it below. That count is shared by the whole program, so the tests that
 * use it set it to zero first. Several tests run threads, which they join before the final check.
 */
#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KLN/CriticalSection.h"
#include "KLN/KLNUnknown.h"
#include "KLN/Support.h"
#include "moxcore/utility/RefCountedObject.h"

namespace {

// Counts the objects of a test class alive.
struct Census {
    // Atomic because the last release, and with it the destructor, may run on a worker thread.
    static inline std::atomic<int> alive{0};
};

class Counted : public moxcore::utility::RefCountedObject {
public:
    Counted() { ++Census::alive; }
    // Needed because the destructor takes one off for copies too; the implicit copy constructor
    // would not add to the census.
    Counted(const Counted& other) : RefCountedObject(other) { ++Census::alive; }
    ~Counted() override { --Census::alive; }
    // Lets an object on the stack be held by an intrusive_ptr: once flagged, the last release must
    // not delete it.
    void KeepStorage() { MarkNotDeletable(); }
};

TEST(RefCountedObject, TheLastReleaseDestroysOnce) {
    Census::alive = 0;
    auto* raw = new Counted;
    // A new object starts at zero, and the first intrusive_ptr brings it to 1. A raw object that
    // nobody takes hold of is therefore never released.
    EXPECT_EQ(raw->GetRefCount(), 0);
    {
        boost::intrusive_ptr<Counted> first(raw);
        EXPECT_EQ(raw->GetRefCount(), 1);
        boost::intrusive_ptr<Counted> second = first;
        EXPECT_EQ(raw->GetRefCount(), 2);
        Counted copy(*raw);  // a copy counts for itself
        EXPECT_EQ(copy.GetRefCount(), 0);
        EXPECT_EQ(Census::alive, 2);
    }
    EXPECT_EQ(Census::alive, 0);
}

TEST(RefCountedObject, AFlaggedObjectIsNotDestroyed) {
    Census::alive = 0;
    Counted local;
    local.KeepStorage();
    { boost::intrusive_ptr<Counted> ref(&local); }
    EXPECT_EQ(Census::alive, 1);
    EXPECT_FALSE(local.IsBeingDestroyed());
}

TEST(RefCountedObject, ConcurrentHoldersDestroyExactlyOnce) {
    Census::alive = 0;
    boost::intrusive_ptr<Counted> shared(new Counted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread captures a reference of its own, so the object outlives shared.reset() below
        // for as long as a thread still needs it. The final release can then fall to any of the
        // holders.
        threads.emplace_back([copy = shared] {
            for (int i = 0; i < 2000; ++i) boost::intrusive_ptr<Counted> again = copy;
        });
    }
    shared.reset();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(Census::alive, 0);
}

// An interface object as the importer makes them: counted by itself, or by the singleton support.
class SelfCounted : public KLN::KLNUnknown {
public:
    SelfCounted() { ++Census::alive; }
    ~SelfCounted() override { --Census::alive; }
    uint32_t AddRef() override { return ++mCount; }
    // Works on the value returned by the decrement and does not read mCount again: after it
    // another thread may release the last reference, and after delete this the member is gone.
    uint32_t Release() override {
        const uint32_t left = --mCount;
        if (left == 0) delete this;
        return left;
    }
    int32_t QueryInterface(const KLN::InterfaceID& id, void** out) override {
        if (id == KLN::kKLNUnknownIID) {
            *out = this;
            // The caller receives a reference of its own and has to release it. On failure the
            // output is nulled and the count stays unchanged.
            AddRef();
            return 0;
        }
        *out = nullptr;
        return KLN::kNoInterface;
    }
    operator KLN::InterfaceRef<KLN::KLNUnknown>() override { return KLN::InterfaceRef<KLN::KLNUnknown>(this); }
    uint32_t Count() const { return mCount; }

private:
    std::atomic<uint32_t> mCount{0};
};

// Sends both counting calls to SingletonSupport, which keeps the count for the one instance. The
// inherited mCount is then not touched, so Count() would stay at 0 for this class.
class OneOfAKind : public SelfCounted {
public:
    uint32_t AddRef() override { return KLN::SingletonSupport<OneOfAKind>::AddRef(); }
    uint32_t Release() override { return KLN::SingletonSupport<OneOfAKind>::Release(this); }
};

TEST(InterfaceRef, CountsItsHoldAndRefusesEmptyUse) {
    Census::alive = 0;
    KLN::InterfaceRef<SelfCounted> ref = KLN::FreeSupport<SelfCounted>::Create();
    EXPECT_EQ(ref->Count(), 1u);
    {
        KLN::InterfaceRef<SelfCounted> copy = ref;
        EXPECT_EQ(ref->Count(), 2u);
        // Goes through the object's conversion operator, which builds a second kind of reference
        // to the same object; hence the count of 3.
        KLN::InterfaceRef<KLN::KLNUnknown> base = *ref;
        EXPECT_EQ(ref->Count(), 3u);
        void* out = reinterpret_cast<void*>(1);
        const KLN::InterfaceID other = {{1}};
        EXPECT_EQ(ref->QueryInterface(other, &out), KLN::kNoInterface);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(ref->Count(), 1u);
    ref.Reset();
    EXPECT_EQ(Census::alive, 0);
    // Using an empty reference through -> or * throws, while Get() simply returns null.
    EXPECT_THROW(ref->Count(), KLN::NullInterfaceException);
    EXPECT_THROW(*ref, KLN::NullInterfaceException);
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(SingletonSupport, OneInstanceWhileReferencedAndNoneAfter) {
    Census::alive = 0;
    using Support = KLN::SingletonSupport<OneOfAKind>;
    EXPECT_FALSE(Support::Get());
    KLN::InterfaceRef<OneOfAKind> first = Support::Create();
    KLN::InterfaceRef<OneOfAKind> second = Support::Create();
    // Get hands out a counted reference as well: third alone keeps the instance alive after the
    // other two are reset.
    KLN::InterfaceRef<OneOfAKind> third = Support::Get();
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first.Get(), third.Get());
    EXPECT_EQ(Census::alive, 1);
    first.Reset();
    second.Reset();
    EXPECT_EQ(Census::alive, 1);
    third.Reset();
    EXPECT_EQ(Census::alive, 0);
    EXPECT_FALSE(Support::Get());
    // A release with no reference outstanding does not wrap the count.
    EXPECT_EQ(Support::Release(nullptr), 0u);
    // Shows that the extra release did no harm: had the count dropped below zero, this new
    // reference would not bring it to 1.
    KLN::InterfaceRef<OneOfAKind> again = Support::Create();
    EXPECT_EQ(Census::alive, 1);
    again.Reset();
    EXPECT_EQ(Census::alive, 0);
}

TEST(SingletonSupport, ConcurrentUsersShareOneInstance) {
    Census::alive = 0;
    using Support = KLN::SingletonSupport<OneOfAKind>;
    // Held for the whole run so that the instance cannot vanish between two Get calls; without it
    // a thread could find none and report a mismatch.
    KLN::InterfaceRef<OneOfAKind> keeper = Support::Create();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (Support::Get().Get() != keeper.Get()) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
    keeper.Reset();
    EXPECT_EQ(Census::alive, 0);
}

TEST(CriticalSection, IsReentrantAndExcludesOthers) {
    KLN::CriticalSection section;
    int shared = 0;
    {
        KLN::CriticalSectionLock outer(section);
        KLN::CriticalSectionLock inner(section);
        // The attempt has to come from another thread, since the holder itself may enter again.
        // TryEnter returns at once; a blocking enter would never finish, because join waits while
        // both locks are held.
        std::thread other([&] { EXPECT_FALSE(section.TryEnter()); });
        other.join();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                KLN::CriticalSectionLock lock(section);
                // A plain int on purpose: only the lock keeps increments from being lost, so 4
                // threads of 10000 must give exactly 40000.
                ++shared;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared, 40000);
}

}  // namespace
