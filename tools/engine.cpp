// The analysis run in-process on a deck of one data set; what it found is
// read from freqan's results record, never from its workspace or messages.
#include "tools/engine.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "laws/laws.h"
#include "run/run.h"

namespace freqan::deckgen {
namespace {

class DiscardSink : public RecordSink {
 public:
  void record(std::string_view) override {}
};

// Keeps the results record of the one data set.
class LastDataSet : public results::Sink {
 public:
  void begin(const results::Run&) override {}
  void data_set(const results::Run&, const results::DataSet& ds) override { ds_ = ds; }
  void end(const results::Run&, bool) override {}
  const std::optional<results::DataSet>& get() const { return ds_; }

 private:
  std::optional<results::DataSet> ds_;
};

float value_of(const std::vector<results::Named>& list, const char* name) {
  const results::Named* v = results::find(list, name);
  return v != nullptr ? v->value : 0.0f;
}

// What freqan-deck needs of the results record: the only place that reads it.
void take_record(const results::DataSet& ds, EngineRun& r) {
  if (ds.status == results::Status::Skipped) {
    r.analysed = false;
    r.failure = ds.reason;
    return;
  }
  r.analysed = true;
  r.mean = value_of(ds.statistics, "SM1");
  r.sd = value_of(ds.statistics, "SD2");
  const results::Distribution& iwai = ds.distributions[laws::kIwai - 1];
  r.iwai_b = value_of(iwai.parameters, "B");
  const results::Distribution& et3 = ds.distributions[laws::kET3 - 1];
  r.et3_fitted = et3.fitted;
  r.alpha = value_of(et3.parameters, "ALPHA");
  r.balp = value_of(et3.parameters, "BALP");
  r.aalp = value_of(et3.parameters, "AALP");
  // The tests that freqan reports as not available, as it names them.
  for (const results::Distribution& d : ds.distributions)
    for (const std::string& n : d.notices)
      if (n.find(" not available") != std::string::npos) r.warnings.push_back(d.name + ": " + n);
}

}  // namespace

EngineRun run_engine(const std::string& deck_text) {
  EngineRun r;
  auto ws = std::make_unique<Workspace>();  // zero-filled, as the program starts
  ws->WARN = nullptr;                       // the record says it all
  LastDataSet last;
  analysis::Pool pool(1);
  analysis::Pipeline pipeline({}, {}, {&last}, pool);
  ResultsCollector collector("deck", pipeline);
  DiscardSink sink;
  Report rep(sink);
  Deck deck(deck_text, "deck");
  try {
    run_deck(*ws, deck, rep, &collector, true);
  } catch (const DeckError& e) {
    r.deck_error = e.what();
    return r;
  }
  pipeline.end(true);
  if (!last.get()) throw std::logic_error("the analysis of the check deck gave no record");
  take_record(*last.get(), r);
  return r;
}

}  // namespace freqan::deckgen
