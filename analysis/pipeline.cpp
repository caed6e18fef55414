// Records through the analyses to the sinks, in deck order.
#include "analysis/analysis.h"

namespace freqan::analysis {

Pipeline::Pipeline(std::vector<std::unique_ptr<DataSetAnalysis>> analyses,
                   std::vector<std::unique_ptr<RunAnalysis>> run_analyses,
                   std::vector<results::Sink*> sinks, Pool& pool)
    : analyses_(std::move(analyses)),
      run_analyses_(std::move(run_analyses)),
      sinks_(std::move(sinks)),
      pool_(pool),
      // A few records per thread keep every thread busy; memory stays
      // bounded whatever the length of the run.
      limit_(static_cast<size_t>(2 * pool.threads() + 2)) {}

Pipeline::~Pipeline() {
  // Jobs still running refer to this pipeline: wait for them.
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] {
    for (const auto& s : in_flight_)
      if (!s->done) return false;
    return true;
  });
}

void Pipeline::begin(const results::Run& run) {
  run_ = run;
  started_ = true;
  for (results::Sink* s : sinks_) s->begin(run_);
}

void Pipeline::add(results::DataSet ds) {
  auto slot = std::make_shared<Slot>();
  slot->ds = std::move(ds);
  {
    std::lock_guard<std::mutex> lock(m_);
    in_flight_.push_back(slot);
  }
  pool_.submit([this, slot] {
    std::exception_ptr fault;
    try {
      prepare(slot->ds);
    } catch (...) {
      fault = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m_);
    slot->fault = fault;
    slot->done = true;
    cv_.notify_all();
  });
  deliver_ready(false);
}

void Pipeline::prepare(results::DataSet& ds) const {
  for (const auto& a : analyses_) a->analyse(run_, ds);
  add_usability_notices(ds);
  for (results::Sink* s : sinks_) s->prepare(run_, ds);
}

void Pipeline::add_prepared(results::DataSet ds) {
  auto slot = std::make_shared<Slot>();
  slot->ds = std::move(ds);
  slot->done = true;
  {
    std::lock_guard<std::mutex> lock(m_);
    in_flight_.push_back(slot);
  }
  deliver_ready(false);
}

void Pipeline::deliver_ready(bool wait_for_all) {
  for (;;) {
    std::shared_ptr<Slot> next;
    {
      std::unique_lock<std::mutex> lock(m_);
      if (in_flight_.empty()) return;
      const bool must_wait = wait_for_all || in_flight_.size() > limit_;
      if (!in_flight_.front()->done) {
        if (!must_wait) return;
        cv_.wait(lock, [this] { return in_flight_.front()->done; });
      }
      next = in_flight_.front();
      in_flight_.pop_front();
    }
    if (next->fault) std::rethrow_exception(next->fault);
    deliver(next->ds);
  }
}

void Pipeline::deliver(results::DataSet& ds) {
  for (const auto& a : run_analyses_) a->add(run_, ds);
  for (results::Sink* s : sinks_) s->data_set(run_, ds);
}

void Pipeline::drain() { deliver_ready(true); }

void Pipeline::end(bool complete, bool analyse_run) {
  if (!started_) return;
  deliver_ready(true);
  if (analyse_run)
    for (const auto& a : run_analyses_) a->finish(run_, pool_);
  for (results::Sink* s : sinks_) s->end(run_, complete);
}

}  // namespace freqan::analysis
