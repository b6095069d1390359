#pragma once
// v3a-render: names of the public interface's decode modes, pixel types, results and board states.

#include <cstddef>
#include <cstdint>
#include <string>

#include "D3UZIRSDK.h"

namespace v3arender {

struct Named {
    const char* name;
    uint32_t code;
    const char* alias;  // "" for none
};

extern const Named kModes[6];
extern const Named kTypes[9];

// The four-letter name of a mode or pixel type, else the number.
std::string CodeName(uint32_t code);
std::string ResultText(D3UZIR::DecodeResult result);
std::string BoardStatusText(D3UZIR::DozRuvozaStatus status);

}  // namespace v3arender
