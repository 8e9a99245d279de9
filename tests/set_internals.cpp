// One variant set's internal forms as a table (see set_internals.h).
#include "set_internals.h"

#include "dsp/algorithm.h"
#include "frame/zero_fill.h"

namespace Orovox::OROVOX_NAMESPACE::Test {

const ::Orovox::Test::SetInternals kInternals = {
    &Algorithm::LowPassFilter, &Algorithm::LowPassFilterForDecimation, &Algorithm::DownSample,
    &Algorithm::MelFilterBank, &ZeroFill,
};

}  // namespace Orovox::OROVOX_NAMESPACE::Test
