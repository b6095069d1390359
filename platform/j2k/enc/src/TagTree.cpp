/*
 * Keeps the tag tree in one flat array, leaves first and row by row, then the coarser levels up to
 * a single root. A node's low is the lower bound that the bits written so far have established,
 * and known says that its exact value has been sent. The order of calls is Build, SetLeaf for the
 * leaves, Prepare, then Encode, whose node state persists between calls so that nothing is sent
 * twice.
 */
#include "TagTree.h"

#include <algorithm>

namespace j2k::enc::detail {

void TagTree::Build(uint32_t width, uint32_t height) {
    nodes_.clear();
    if (width == 0 || height == 0) return;
    // Levels from the leaves up; record each level's start and size.
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    uint32_t w = width, h = height;
    while (true) {
        sizes.emplace_back(w, h);
        if (w == 1 && h == 1) break;
        // Odd sizes round up: a 5 x 3 grid gives levels of 5 x 3, 3 x 2, 2 x 1 and 1 x 1, 24 nodes
        // in all.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    std::size_t total = 0;
    for (auto [lw, lh] : sizes) total += static_cast<std::size_t>(lw) * lh;
    nodes_.resize(total);
    std::size_t start = 0;
    for (std::size_t level = 0; level + 1 < sizes.size(); ++level) {
        const auto [lw, lh] = sizes[level];
        const std::size_t next = start + static_cast<std::size_t>(lw) * lh;
        const uint32_t pw = sizes[level + 1].first;
        for (uint32_t y = 0; y < lh; ++y) {
            for (uint32_t x = 0; x < lw; ++x) {
                nodes_[start + static_cast<std::size_t>(y) * lw + x].parent =
                    static_cast<int32_t>(next + static_cast<std::size_t>(y / 2) * pw + x / 2);
            }
        }
        start = next;
    }
}

void TagTree::Prepare() {
    // Parents come after their children, so one pass from the leaves up sets every node to its subtree's minimum.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        // Clears minima left by an earlier Prepare, which could otherwise be too small for new
        // leaf values.
        if (nodes_[i].parent >= 0) nodes_[nodes_[i].parent].value = UINT32_MAX;
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const int32_t p = nodes_[i].parent;
        if (p >= 0) nodes_[p].value = std::min(nodes_[p].value, nodes_[i].value);
    }
    for (Node& n : nodes_) {
        n.low = 0;
        n.known = false;
    }
}

void TagTree::Encode(HeaderBits& bits, uint32_t leaf, uint32_t threshold) {
    path_.clear();
    for (int32_t n = static_cast<int32_t>(leaf); n >= 0; n = nodes_[n].parent) path_.push_back(n);
    uint32_t low = 0;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
        Node& node = nodes_[*it];
        // Goes from root to leaf. A parent holds its subtree's minimum, so the bound reached there
        // is valid for the child as well.
        if (low > node.low) {
            node.low = low;
        } else {
            low = node.low;
        }
        // In a one-node tree of value 2, threshold 4 first writes 0, 0, 1; repeating the call
        // writes nothing.
        while (low < threshold) {
            if (low >= node.value) {
                if (!node.known) {
                    bits.Put(1);
                    node.known = true;
                }
                break;
            }
            bits.Put(0);
            ++low;
        }
        node.low = low;
    }
}

}  // namespace j2k::enc::detail
