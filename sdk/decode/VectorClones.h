#pragma once
// V3A_VECTOR_CLONES before a function builds it once for AVX-512, once for AVX2 and once for the baseline, and
// the loader picks the widest the processor has: for plain loops that the compiler vectorises by itself. With
// GCC everything the function calls is inlined into each copy, so that the loops inside are widened too.
// Every copy computes the same values (no contraction into fused multiply-adds, no reassociation).
// The loader runs the resolvers before a ThreadSanitizer runtime is up; a ThreadSanitizer build therefore
// compiles this library without the function entry and exit hooks, the only instrumentation a resolver gets
// (CMakeLists.txt).

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define V3A_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default"), flatten))
#elif defined(__x86_64__) && defined(__clang__)
#define V3A_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define V3A_VECTOR_CLONES
#endif
