// Nodes belong to the UI thread: calls from another thread are contract errors.
#include <thread>

#include "Support.h"
#include "moxui/controls/Controls.h"
#include "moxui/ui/NodeManager.h"

namespace {

using namespace moxui::controls;

// The worker only collects error numbers; the comparisons run on the test's own thread after the
// join.
TEST(Threads, NodeCallsOffTheUIThreadAreContractErrors) {
    boost::intrusive_ptr<UI_Slider> slider(new UI_Slider());
    boost::intrusive_ptr<moxui::ui::UI_SubView> parent(new moxui::ui::UI_SubView());
    std::vector<int> minors;
    std::thread worker([&] {
        const auto minor = [](auto&& f) { return moxtest::ErrorMinor(f); };
        minors.push_back(minor([&] { slider->UI_Invalidate(); }));
        minors.push_back(minor([&] { slider->UI_UpdateNow(0); }));
        minors.push_back(minor([&] { slider->SetValue(0.5); }));
        minors.push_back(minor([&] { slider->UI_SetLocalRectF({0, 0, 1, 1}); }));
        // Attaching is tried off the thread here and repeated on the UI thread below, so the
        // failed attempt must not leave the slider half attached.
        minors.push_back(minor([&] { parent->ChildPushBack(slider); }));
        minors.push_back(minor([&] { moxui::ui::UI_NodeManager::Get(false)->DispatchTimer(0); }));
    });
    // The vector has no lock, so it may be read only after the worker has finished.
    worker.join();
    EXPECT_EQ(minors, std::vector<int>(6, 25));
    // A refused call must have no effect: no invalidation counted, no child added.
    EXPECT_EQ(slider->UI_GetInvalidationCount(), 0u);
    EXPECT_EQ(parent->UI_GetChildCount(), 0u);
    // On the UI thread the same calls are fine.
    slider->UI_Invalidate();
    parent->ChildPushBack(slider);
    EXPECT_EQ(slider->UI_GetParentNode(), parent.get());
}

}  // namespace
