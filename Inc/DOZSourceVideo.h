#pragma once
// Synchronous frames: one decode through the decode queue's clip servers, or both tracks of an HDRx
// clip decoded side by side and blended; and the timecode text of a frame.

#include <cstdint>
#include <memory>

#include "TrevixClient.h"
#include "VelstraSDK/ImporterEntry.h"
#include "moxcore/geom/Rect.h"
#include "moxcore/threads/Gate.h"
#include "moxcore/utility/Strings.h"

// Rectangles are at the origin: their width and height are the right and bottom edges.
using FrameRect = moxcore::geom::RectT<int>;

// Decodes one frame into the slot, in "BGrx" when the options' precision byte is set, else "bgrx", at
// the destination's size; the slot is left alone when nothing is decoded.
void SynchronousVideoDecode(uint64_t frame, const FrameRect& source, const FrameRect& destination,
                            uint32_t aspectNumerator, uint32_t aspectDenominator,
                            const TrevixClient::ImportOptions_V10& options, const moxcore::utility::UTF16String& path,
                            uint32_t fileID, Zpix*** slot);

// SynchronousVideoDecode, then opens the gate, whatever happened: the task of a second track.
void AsnycVideoDecode(uint64_t frame, const FrameRect& source, const FrameRect& destination, uint32_t aspectNumerator,
                      uint32_t aspectDenominator, const TrevixClient::ImportOptions_V10& options,
                      const moxcore::utility::UTF16String& path, uint32_t fileID, Zpix*** slot,
                      const std::shared_ptr<moxcore::threads::Gate>& gate);

// Both tracks decoded (the second on a host I/O-bound worker) and cross-dissolved by the options' bias
// into a new frame in the slot; one track alone at a bias of -1 (track 1) or 1 (track 2). The slot is
// left alone, and nothing kept, when a track or the blend cannot be made.
void GetHDRBlendedFrame(uint64_t frame, const FrameRect& source, const FrameRect& destination, uint32_t aspectNumerator,
                        uint32_t aspectDenominator, const TrevixClient::ImportOptions_V10& options,
                        const moxcore::utility::UTF16String& path, uint32_t fileID, Zpix*** slot);

// One decode when the options select a track, else GetHDRBlendedFrame.
void DecodeVideoWithPossibleHDRBlend(uint64_t frame, const FrameRect& source, const FrameRect& destination,
                                     uint32_t aspectNumerator, uint32_t aspectDenominator,
                                     const TrevixClient::ImportOptions_V10& options,
                                     const moxcore::utility::UTF16String& path, uint32_t fileID, Zpix*** slot);

// The frame's timecode text from a clip server (preference 0 edge, 1 absolute, other the clip's own)
// into text, which holds 256 bytes; an empty text when the server cannot say.
void SynchronousGetTimecodeString(uint64_t frame, uint32_t fileID, const moxcore::utility::UTF16String& path,
                                  int32_t timecodePreference, char* text);
