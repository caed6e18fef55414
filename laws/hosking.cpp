// The laws of L-moment practice (Hosking and Wallis 1997, appendix A).
#include "laws/groups.h"

namespace freqan::laws {

std::span<const Law> hosking_laws() { return {}; }

}  // namespace freqan::laws
