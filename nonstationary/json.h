// The "nonstationary" JSON object of a data set, under the names programs
// rely on (nonstationary/schema.json, assembled into results/freqan.schema.json).
#pragma once

#include <nlohmann/json.hpp>

#include "nonstationary/nonstationary.h"

namespace freqan::nonstationary {

// Keys always present; a value that cannot be given is null and the notices
// of its model or of the object say why.
nlohmann::ordered_json to_json(const Result& r);

}  // namespace freqan::nonstationary
