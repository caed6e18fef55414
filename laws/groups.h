// The two groups of rows of the table (internal to the laws library).
#pragma once

#include "laws/laws.h"

namespace freqan::laws {

// The nine methods of the report, in the report's order.
std::span<const Law> method_laws();
// The laws of L-moment practice, in Hosking's parameterisation.
std::span<const Law> hosking_laws();

}  // namespace freqan::laws
