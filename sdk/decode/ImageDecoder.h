#pragma once
// A frame decoder: one compressed frame into rows handed to a line processor.

namespace DUROVAV {

class Buffer;
class LineProcessor;
struct ImageProcessingJob;

class ImageDecoder {
public:
    virtual ~ImageDecoder();
    virtual bool Decode(const Buffer& payload, LineProcessor& lp, const ImageProcessingJob& job) = 0;
};

}  // namespace DUROVAV
