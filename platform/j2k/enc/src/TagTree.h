// Tag tree encoder (ISO/IEC 15444-1 B.10.2).
#pragma once

#include <cstdint>
#include <vector>

#include "HeaderBits.h"

namespace j2k::enc::detail {

class TagTree {
public:
    // A tree over a grid of width x height leaves (both may be 0: an empty tree).
    void Build(uint32_t width, uint32_t height);
    // Leaf values; call Prepare() once all are set and before coding.
    void SetLeaf(uint32_t leaf, uint32_t value) { nodes_[leaf].value = value; }
    void Prepare();
    // Codes what the decoder learns about the leaf's value up to threshold: whether it is below it, and if so the
    // value itself.
    void Encode(HeaderBits& bits, uint32_t leaf, uint32_t threshold);

private:
    struct Node {
        uint32_t value = 0;
        uint32_t low = 0;
        int32_t parent = -1;
        bool known = false;
    };
    std::vector<Node> nodes_;
    std::vector<int32_t> path_;
};

}  // namespace j2k::enc::detail
