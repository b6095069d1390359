#pragma once
// The whole public interface of the V3A SDK.

#include "D3UZIRClip.h"
#include "D3UZIRImageProcessing.h"
#include "D3UZIRInfo.h"
#include "D3UZIRRuvoza.h"
#include "D3UZIRTypes.h"
