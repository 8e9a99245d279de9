// Compiled once per variant set: the set's zero fill under a plain C name.
#include <cstddef>

#include "frame/zero_fill.h"

#define OROVOX_BRIDGE_NAME2(name, set) OrovoxTest##name##_##set
#define OROVOX_BRIDGE_NAME(name, set) OROVOX_BRIDGE_NAME2(name, set)

extern "C" void OROVOX_BRIDGE_NAME(ZeroFill, OROVOX_SET)(void* memory, size_t bytes) {
  Orovox::OROVOX_SET::ZeroFill(memory, bytes);
}
