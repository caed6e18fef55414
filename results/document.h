// Building the JSON objects of the method families' sections.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace freqan::results {

// A value, or null where it is not available.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

}  // namespace freqan::results
