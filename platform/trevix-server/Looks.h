#pragma once
// Looks between the client record and the SDK's, word for word. Towards the client the SDK look is clamped
// to its limits first and a gamma curve or colour space that the limits do not list becomes the default.

#include "D3UZIRImageProcessing.h"
#include "TrevixClient.h"

namespace TrevixServer {

D3UZIR::ImageProcessingSettings SdkLook(const CLIENTV3A::ImageProcessingSettings& client);
CLIENTV3A::ImageProcessingSettings ClientLook(D3UZIR::ImageProcessingSettings sdk);

}  // namespace TrevixServer
