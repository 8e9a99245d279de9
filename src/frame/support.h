// The three support entries: a probe and the MXCSR control/status register.
#pragma once

#include <cstdint>

#include "simd/vec.h"

namespace Orovox::OROVOX_NAMESPACE::Support {

inline bool ProbeCompiled() { return true; }

inline void SetControlStatus(int32_t bits) { simd::SetControlStatus(bits); }
inline int32_t GetControlStatus() { return simd::GetControlStatus(); }

}  // namespace Orovox::OROVOX_NAMESPACE::Support
