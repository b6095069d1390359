#include "DOZRuvoza.h"

namespace Ruvoza {

void Initialize() {}

void Shutdown() {}

int GetNumberAvailable() { return 0; }

int GetNumberInUse() { return 0; }

boost::shared_ptr<Clip> OpenClipForDecodes(TrevixClient::VelsR3FileClient*) { return {}; }

bool InitiateFrameDecode(const boost::shared_ptr<Clip>&, uint32_t, int32_t, int32_t, SxPixelFormat,
                         const TrevixClient::ImportOptions_V10&) {
    return false;
}

bool CancelFrameDecode(const boost::shared_ptr<Clip>&, uint32_t, int32_t, int32_t, SxPixelFormat,
                       const TrevixClient::ImportOptions_V10&) {
    return false;
}

bool CancelAllDecodes(const boost::shared_ptr<Clip>&) { return true; }

}  // namespace Ruvoza
