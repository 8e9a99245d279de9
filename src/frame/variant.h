// Each kernel source is compiled once per variant set. The build defines
// OROVOX_SET (sse2 or avx2) and OROVOX_SET_AVX2 (0 or 1); they are read here,
// by the export machinery and by the vector layer (simd/vec.h), nowhere else.
//
// Every function of a set lives in Orovox::OROVOX_NAMESPACE, so the two
// copies never meet at link time; headers included by kernel sources keep
// their inline code inside it for the same reason. Kernels name the
// namespace, never the set.
#pragma once

#if !defined(OROVOX_SET) || !defined(OROVOX_SET_AVX2)
#error "kernel sources are compiled per variant set (OROVOX_SET, OROVOX_SET_AVX2)"
#endif

#define OROVOX_NAMESPACE OROVOX_SET

// The suffix of the set's exported symbols.
#if OROVOX_SET_AVX2
#define OROVOX_SET_SUFFIX "_avx2"
#else
#define OROVOX_SET_SUFFIX "_x64_sse2"
#endif

#include "frame/symbol.h"
