#pragma once
// The four process-wide payload caches: software, board and HDRx render payloads keyed by the internal look,
// and the input tables keyed by the kind of input code. Use through Instance():
//
//     IPPointers* payload = SoftwarePayloadCache::Instance().GetItemFor(look);  // null: out of memory
//     ...
//     SoftwarePayloadCache::Instance().ReleaseItem(payload);

#include "color/CacheMgr.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/InputToFloatLUT.h"
#include "color/RenderPayloads.h"

namespace DUROVAV {

constexpr int kPayloadCacheReuseFrom = 5;

using SoftwarePayloadCache = CacheMgr<ImageProcessingSettingsInt, IPPointers, kPayloadCacheReuseFrom>;
using BoardPayloadCache = CacheMgr<ImageProcessingSettingsInt, IPPointersRuvoza, kPayloadCacheReuseFrom>;
using HDRxPayloadCache = CacheMgr<ImageProcessingSettingsInt, IPPointersHDR, kPayloadCacheReuseFrom>;
using InputTableCache = CacheMgr<InputToFloatLUT, float, kPayloadCacheReuseFrom>;

// One instantiation of each, in the colour library, so that every user shares the same process-wide cache.
extern template class CacheMgr<ImageProcessingSettingsInt, IPPointers, kPayloadCacheReuseFrom>;
extern template class CacheMgr<ImageProcessingSettingsInt, IPPointersRuvoza, kPayloadCacheReuseFrom>;
extern template class CacheMgr<ImageProcessingSettingsInt, IPPointersHDR, kPayloadCacheReuseFrom>;
extern template class CacheMgr<InputToFloatLUT, float, kPayloadCacheReuseFrom>;

}  // namespace DUROVAV
