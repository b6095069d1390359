#pragma once
// Copies header and footer facts into the two metadata records of a file (main and second video track).

#include "core/DozFileProcessor.h"

namespace DUROVAV {

struct MetadataStore;

class DozFileParserProcessor : public DozFileProcessor {
public:
    DozFileParserProcessor(MetadataStore* main, MetadataStore* second);
    bool ProcessHeader(DozFileHeader* header) override;
    bool ProcessFooter(DozFileFooter* footer) override;

private:
    MetadataStore* main_;
    MetadataStore* second_;
};

}  // namespace DUROVAV
