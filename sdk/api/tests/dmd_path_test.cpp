/*
 * Checks how DmdPathForClip turns a clip path into the path of its sidecar, by a table of inputs
 * and results.
 */
#include "api/DmdPath.h"

#include <gtest/gtest.h>

namespace {

TEST(DmdPath, ClipPathToSidecarPath) {
    // Trailing digits are dropped first, then the underscores before them, so "12_34" keeps its
    // 12. A name of digits alone stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/clips/A001_C001_0101AB_001.V3A", "/clips/A001_C001_0101AB.DMD"},
        {"/clips/Take12.V3A", "/clips/Take.DMD"},
        {"/clips/A_B__12.V3A", "/clips/A_B.DMD"},
        {"/clips/12_34.V3A", "/clips/12.DMD"},
        {"/clips/001.V3A", "/clips/001.DMD"},
        {"0001.V3A", "0001.DMD"},
        {"/clips/clip_001", "/clips/clip.DMD"},
        {"/Vol.1/clip", "/Vol.DMD"},
        // The scan stops at index 0: the whole name stays.
        {"a12.V3A", "a12.DMD"},
        {"C:\\clips\\007.V3A", "C:\\clips\\007.DMD"},
        {"/clips/plain.V3A", "/clips/plain.DMD"},
        {"/clips/A001_.V3A", "/clips/A001.DMD"},
        // Nothing before the dot.
        {"", ".DMD"},
        {".V3A", ".DMD"},
    };
    for (const auto& [clip, sidecar] : cases) EXPECT_EQ(DUROVAV::DmdPathForClip(clip), sidecar) << clip;
}

}  // namespace
