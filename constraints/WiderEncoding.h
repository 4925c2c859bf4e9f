#pragma once

// The hottest projections get an AVX2 clone on x86-64, picked when the program loads. The clone
// runs the same operations in the three-operand encoding, with no fused multiply-add, so the
// results do not change; it just needs fewer instructions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define STRANDORA_WIDER_ENCODING __attribute__((target_clones("avx2", "default"), flatten))
#else
#define STRANDORA_WIDER_ENCODING
#endif
