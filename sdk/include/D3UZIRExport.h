#pragma once
// Marks the declarations that the SDK library exports.

#if defined(__GNUC__) || defined(__clang__)
#define D3UZIR_EXPORT __attribute__((visibility("default")))
#else
#define D3UZIR_EXPORT
#endif
