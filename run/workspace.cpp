/*
 * Turns trouble during a run into exceptions, warning lines or stored notices. data_fault and
 * data_warning both begin their text with data_set_name, so a data set is named alike whether its
 * analysis stops or goes on. note_unavailable prints nothing and only appends to NOTICES.
 */
#include "run/workspace.h"

#include <cstring>
#include <string>

namespace freqan {

void capacity_fault(const char* table, int index, int capacity) {
  throw CapacityFault(std::string("index ") + std::to_string(index) + " outside " + table +
                      " of capacity " + std::to_string(capacity));
}

// No terminator is stored, and s must have 8 readable bytes, so shorter verdicts such as kOk carry
// blanks up to that width.
void Text8::set(const char* s) { std::memcpy(c, s, 8); }

bool Text8::operator==(const char* s) const { return std::memcmp(c, s, 8) == 0; }

std::string data_set_name(const Workspace& ws) {
  // The title without its trailing blanks.
  int len = kTitleLen;
  while (len > 0 && ws.DTITLE.c[len - 1] == ' ') --len;
  std::string title(ws.DTITLE.c, len);
  size_t lead = title.find_first_not_of(' ');
  // An all-blank title has len 0 by now, so the search returns npos and the quotes in the name
  // stay empty.
  title = lead == std::string::npos ? std::string() : title.substr(lead);
  return "data set " + std::to_string(ws.DSET) + " (\"" + title + "\")";
}

void data_fault(const Workspace& ws, const std::string& cause) {
  throw DataError(data_set_name(ws) + ": " + cause, cause);
}

void note_unavailable(const Workspace& ws, int dist, int test, const std::string& cause) {
  ws.NOTICES.push_back({dist, static_cast<TestNotice::Test>(test), cause});
}

void data_warning(const Workspace& ws, const std::string& what) {
  if (ws.WARN == nullptr) return;
  std::fprintf(ws.WARN, "freqan: warning: %s: %s\n", data_set_name(ws).c_str(), what.c_str());
}

}  // namespace freqan
