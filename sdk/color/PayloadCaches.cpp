/*
 * Holds the explicit instantiations that pair with the header's extern template declarations;
 * programs using the caches link against them.
 */
#include "color/PayloadCaches.h"

namespace DUROVAV {

template class CacheMgr<ImageProcessingSettingsInt, IPPointers, kPayloadCacheReuseFrom>;
template class CacheMgr<ImageProcessingSettingsInt, IPPointersRuvoza, kPayloadCacheReuseFrom>;
template class CacheMgr<ImageProcessingSettingsInt, IPPointersHDR, kPayloadCacheReuseFrom>;
template class CacheMgr<InputToFloatLUT, float, kPayloadCacheReuseFrom>;

}  // namespace DUROVAV
