#pragma once
// The blend of the two tracks of an HDRx frame.

#include "VelstraSDK/ImporterEntry.h"

// Cross-dissolves a (track 1) and b (track 2) into output with amount bias x 0.5 + 0.5 (bias -1:
// a alone, 1: b alone), over a's bounds. Nothing happens, and output stays untouched, unless a, b and
// output exist, share a's pixel format, b and output hold at least a's bounds, a's bounds are 1 to
// 65,535 on each side and the bias is a number; each frame is read and written with its own row bytes.
// True when the output was written.
bool BlendTwoFrames(Zpix**& a, Zpix**& b, float bias, Zpix**& output);
