#include "tools/engine.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "run/run.h"

namespace freqan::deckgen {
namespace {

class DiscardSink : public RecordSink {
 public:
  void record(std::string_view) override {}
};

// "data set 1 ("TITLE"): cause" -> "cause".
std::string without_data_set(const std::string& s) {
  const size_t mark = s.find("\"): ");
  return s.rfind("data set ", 0) == 0 && mark != std::string::npos ? s.substr(mark + 4) : s;
}

std::vector<std::string> warning_lines(const std::string& text) {
  static const std::string kPrefix = "freqan: warning: ";
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind(kPrefix, 0) == 0) line = line.substr(kPrefix.size());
    if (!line.empty()) out.push_back(without_data_set(line));
    start = end + 1;
  }
  return out;
}

// Warnings of the run, gathered in memory.
class WarningBuffer {
 public:
  WarningBuffer() : f_(open_memstream(&buf_, &len_)) {}
  ~WarningBuffer() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  std::FILE* file() { return f_; }
  std::string text() {
    std::fflush(f_);
    return buf_ ? std::string(buf_, len_) : std::string();
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

}  // namespace

EngineRun run_engine(const std::string& deck_text) {
  EngineRun r;
  auto ws = std::make_unique<Workspace>();  // zero-filled, as the program starts
  WarningBuffer warn;
  ws->WARN = warn.file();
  DiscardSink sink;
  Report rep(sink);
  Deck deck(deck_text, "deck");
  try {
    run_deck(*ws, deck, rep);
    r.analysed = true;
  } catch (const DeckError& e) {
    r.deck_error = e.what();
  } catch (const DataError& e) {
    r.failure = without_data_set(e.what());
  }
  r.warnings = warning_lines(warn.text());
  r.mean = ws->param.SM1;
  r.sd = ws->param.SD2;
  r.iwai_b = ws->param.B;
  r.et3_fitted = ws->param.CSXOUT != 1.0f;
  r.alpha = ws->quant.ALPHA;
  r.aalp = ws->quant.AALP;
  r.balp = ws->quant.BALP;
  return r;
}

}  // namespace freqan::deckgen
