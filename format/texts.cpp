// Texts for messages: the nearest known word to a misspelt one, numbers and
// error numbers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "format/format.h"

namespace freqan {
namespace {

// Word comparisons here ignore letter case: nearest_word measures the given word against each
// known one with edit_distance and returns the closest, or an empty string; number_text and
// error_text work alone.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Levenshtein distance with a transposition counted as one edit.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // The last two characters may be swapped: "hepl" against "help" costs 1 here, not 2.
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
          folded(a[i - 2]) == folded(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_word(std::string_view given, const std::vector<std::string>& known) {
  std::string best;
  size_t best_distance = std::string::npos;
  for (const std::string& k : known) {
    const size_t dist = edit_distance(given, k);
    if (dist < best_distance) best_distance = dist, best = k;
  }
  const size_t letters = std::max<size_t>(given.size(), 1);
  // A word already known, in whatever case, gets no suggestion. Four letters allow two edits (6 >
  // 6 fails), three allow only one (6 > 5).
  if (best_distance == 0 || best_distance * 3 > letters + 2) return "";
  return best;
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

std::string error_text(int errnum) {
  return std::error_code(errnum, std::generic_category()).message();
}

}  // namespace freqan
