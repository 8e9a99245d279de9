// Pictures as PNG files.
#pragma once

#include <string>

#include "orovox/orovox.h"

namespace Orovox::Tool {

// The PNG encoding of `picture`; throws Error for an empty one.
std::string EncodePng(const Picture& picture);

}  // namespace Orovox::Tool
