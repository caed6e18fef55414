// The pool: worker threads over one queue of jobs.
#include <string>
#include <system_error>
#include <utility>

#include "analysis/analysis.h"

namespace freqan::analysis {

Pool::Pool(int threads) : threads_(threads < 1 ? 1 : threads) {
  if (threads_ == 1) return;
  try {
    for (int i = 0; i < threads_; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    // A memory or process limit: the threads started are stopped (a joinable
    // thread destroyed would end the program) and the run refused.
    const size_t started = workers_.size();
    stop();
    throw std::system_error(e.code(), "cannot start thread " + std::to_string(started + 1) +
                                          " of " + std::to_string(threads_) +
                                          " (use fewer --threads or raise the limit)");
  }
}

Pool::~Pool() { stop(); }

void Pool::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

int Pool::cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void Pool::submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  }
  if (workers_.empty()) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void Pool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A job's exception (std::bad_alloc under a memory limit) reaches the
    // caller at its next submission instead of ending the program here.
    try {
      job();
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      if (!fault_) fault_ = std::current_exception();
    }
  }
}

void Pool::parallel_for(size_t n, const std::function<void(size_t)>& body) {
  if (n == 0) return;
  if (workers_.empty() || n == 1) {
    for (size_t i = 0; i < n; ++i) body(i);
    return;
  }
  // Indices are claimed one by one; the caller works too and then waits only
  // for indices that were claimed, so a parallel_for inside a job cannot
  // deadlock a pool whose workers are all busy: helpers that start late find
  // nothing left and return.
  struct State {
    std::function<void(size_t)> body;
    size_t n = 0, next = 0, active = 0;
    std::mutex m;
    std::condition_variable cv;
    std::exception_ptr fault;
  };
  auto st = std::make_shared<State>();
  st->body = body;
  st->n = n;
  auto run = [st] {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(st->m);
        if (st->next >= st->n) return;
        i = st->next++;
        ++st->active;
      }
      std::exception_ptr fault;
      try {
        st->body(i);
      } catch (...) {
        fault = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(st->m);
      if (fault && !st->fault) st->fault = fault, st->next = st->n;
      if (--st->active == 0) st->cv.notify_all();
    }
  };
  const size_t helpers = std::min(n - 1, static_cast<size_t>(threads_ - 1));
  for (size_t h = 0; h < helpers; ++h) submit(run);
  run();
  std::unique_lock<std::mutex> lock(st->m);
  st->cv.wait(lock, [&] { return st->active == 0; });
  if (st->fault) std::rethrow_exception(st->fault);
}

}  // namespace freqan::analysis
