// The JPEG 2000 decoder: everything in one include.
#pragma once

#include "j2k/Codestream.h"
#include "j2k/Error.h"
#include "j2k/Geometry.h"
#include "j2k/Messages.h"
#include "j2k/ThreadGroup.h"
#include "j2k/TileDecoder.h"
