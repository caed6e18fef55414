// The method families beside the legacy analysis, as the driver sees them.
//
// A per-data-set analysis turns the results record of one data set into a
// section of the record (its fits with parameters, quantiles and limits, its
// tests, notices, its JSON object) and may add warning lines; it reads only
// the record and the run header, so data sets can be analysed on a pool of
// threads in any order.  A run-level analysis (regions) sees every record in
// deck order and adds its sections to the run when the run is complete.
//
// The pipeline feeds the records through the analyses (on the pool when it
// has more than one thread, with a bounded number of records in flight) and
// hands them to the sinks in deck order, so every output is the same bytes
// for any number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "results/results.h"

namespace freqan::analysis {

// The seed of every random stream when none is given.
inline constexpr uint64_t kDefaultSeed = 20240612;

// What every family shares.
struct Settings {
  bool fits = false;                 // an output shows the fits: fit, not only check
  std::optional<double> confidence;  // confidence limits at this level
  int replicates = 1000;             // bootstrap replicates
  uint64_t seed = kDefaultSeed;
  // Goodness of fit: p-values that allow for the fit, by a parametric
  // bootstrap of gof_replicates refits (--gof); else the statistics alone.
  bool gof = false;
  int gof_replicates = 1000;
};

// An empty string when the settings can be used, else what is wrong with
// them ("the confidence level must lie strictly between 0 and 1", ...).
[[nodiscard]] std::string check(const Settings& settings);

class DataSetAnalysis {
 public:
  virtual ~DataSetAnalysis() = default;
  // Adds the family's section (and warnings) to `ds`.  Must not touch
  // anything else; may run on any thread.  Throws only for faults of the
  // program (they fail the run).
  virtual void analyse(const results::Run& run, results::DataSet& ds) const = 0;
};

class Pool;

class RunAnalysis {
 public:
  virtual ~RunAnalysis() = default;
  // Every delivered record, in deck order.
  virtual void add(const results::Run& run, const results::DataSet& ds) = 0;
  // Adds the family's sections to the run (may use the pool).
  virtual void finish(results::Run& run, Pool& pool) = 0;
};

// Notices of the data set for numbers of any family's fit that cannot be
// used as they stand: a quantile of a sign no observation has, a fitted
// support that excludes observations, an estimate outside its own limits.
void add_usability_notices(results::DataSet& ds);

// A fixed set of worker threads taking jobs from one queue.  With one thread
// no worker is started: jobs run on the caller, at once.
class Pool {
 public:
  // Throws std::system_error when a thread cannot be started (the others
  // stopped).
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return threads_; }
  // Rethrows the exception of an earlier job that ended with one.
  void submit(std::function<void()> job);
  // Runs body(0) ... body(n - 1), on every thread, and returns when all are
  // done; the first exception of a body is rethrown.  Results must be written
  // by index (never combined in completion order).
  void parallel_for(size_t n, const std::function<void(size_t)>& body);
  // The machine's cores (at least 1).
  static int cores();

 private:
  void work();
  void stop();
  int threads_;
  std::exception_ptr fault_;  // of a job run by submit(), for the next submit()
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Records through the analyses to the sinks, in deck order.
class Pipeline {
 public:
  Pipeline(std::vector<std::unique_ptr<DataSetAnalysis>> analyses,
           std::vector<std::unique_ptr<RunAnalysis>> run_analyses,
           std::vector<results::Sink*> sinks, Pool& pool);
  ~Pipeline();

  void begin(const results::Run& run);
  // Analyses the record (on the pool) and delivers every finished record
  // that is next in deck order; waits while too many are in flight.
  // Rethrows a fault of an analysis.
  void add(results::DataSet ds);
  // What add() has done on the pool for a record: its analyses and the
  // sinks' preparation, here on the calling thread (any thread, once the run
  // has begun; throws the fault of an analysis).  add_prepared() then
  // delivers the record in deck order, after those added before it.
  void prepare(results::DataSet& ds) const;
  void add_prepared(results::DataSet ds);
  // Delivers what is left (when `analyse_run`, the run-level analyses
  // finish and add their sections to the run), then ends the sinks, telling
  // them whether the run is `complete`.
  void end(bool complete, bool analyse_run);
  void end(bool complete) { end(complete, complete); }
  // Delivers what is left without ending anything (before a final error
  // message, so that standard error keeps its order).
  void drain();
  bool started() const { return started_; }

 private:
  struct Slot {
    results::DataSet ds;
    bool done = false;
    std::exception_ptr fault;
  };
  void deliver_ready(bool wait_for_all);
  void deliver(results::DataSet& ds);

  std::vector<std::unique_ptr<DataSetAnalysis>> analyses_;
  std::vector<std::unique_ptr<RunAnalysis>> run_analyses_;
  std::vector<results::Sink*> sinks_;
  Pool& pool_;
  results::Run run_;  // read by the analyses on every thread: changed only at end
  bool started_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Slot>> in_flight_;
  size_t limit_;
};

}  // namespace freqan::analysis
