// The pool and the pipeline: every index done once, results by index, a
// nested parallel_for that cannot deadlock, faults rethrown; records
// delivered in deck order with few in flight, whatever the threads.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace freqan {
namespace {

TEST(Pool, EveryIndexOnceAndFaultsRethrown) {
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    analysis::Pool pool(threads);
    std::vector<std::atomic<int>> hits(1000);
    pool.parallel_for(hits.size(), [&](size_t i) { ++hits[i]; });
    for (const auto& h : hits) ASSERT_EQ(h, 1);
    // A parallel_for inside jobs that fill every thread still ends.
    std::vector<int> sums(4 * threads);
    pool.parallel_for(sums.size(), [&](size_t i) {
      std::vector<int> inner(50);
      pool.parallel_for(inner.size(), [&](size_t j) { inner[j] = static_cast<int>(i + j); });
      for (int v : inner) sums[i] += v;
    });
    for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], static_cast<int>(50 * i + 1225));
    EXPECT_THROW(pool.parallel_for(100,
                                   [](size_t i) {
                                     if (i == 37) throw std::runtime_error("fault");
                                   }),
                 std::runtime_error);
  }
}

// A record's analysis that takes longer for some data sets, so that they
// finish out of order on a pool.
class Uneven : public analysis::DataSetAnalysis {
 public:
  explicit Uneven(std::atomic<int>& running, std::atomic<int>& most)
      : running_(running), most_(most) {}
  void analyse(const results::Run&, results::DataSet& ds) const override {
    const int now = ++running_;
    for (int m = most_; now > m && !most_.compare_exchange_weak(m, now);) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds((ds.index * 7919) % 5 * 300));
    if (ds.title == "FAULT") throw std::logic_error("fault in data set " + ds.title);
    ds.notices.push_back("analysed " + std::to_string(ds.index));
    --running_;
  }

 private:
  std::atomic<int>& running_;
  std::atomic<int>& most_;
};

struct Order : results::Sink {
  void begin(const results::Run&) override {}
  void data_set(const results::Run&, const results::DataSet& ds) override {
    held = std::max(held, added - static_cast<int>(seen.size()));
    seen.push_back(ds.index);
    analysed = analysed && ds.notices.size() == 1;
  }
  void end(const results::Run&, bool complete) override { ended = complete; }
  std::vector<int> seen;
  int added = 0, held = 0;  // records handed to the pipeline, the most not yet delivered
  bool analysed = true, ended = false;
};

TEST(Pipeline, DeliversInDeckOrderWithFewInFlight) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::atomic<int> running{0}, most{0};
    analysis::Pool pool(threads);
    std::vector<std::unique_ptr<analysis::DataSetAnalysis>> a;
    a.push_back(std::make_unique<Uneven>(running, most));
    Order order;
    analysis::Pipeline p(std::move(a), {}, {&order}, pool);
    p.begin({});
    for (int i = 1; i <= 200; ++i) {
      results::DataSet ds;
      ds.index = i;
      ++order.added;
      p.add(std::move(ds));
    }
    p.end(true);
    ASSERT_EQ(order.seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order.seen[i], i + 1);
    EXPECT_TRUE(order.analysed && order.ended);
    EXPECT_LE(most, threads);
    // Memory stays bounded: a few records per thread, whatever the run's length.
    EXPECT_LE(order.held, 2 * threads + 3);
  }
}

TEST(Pipeline, AFaultOfAnAnalysisFailsTheRun) {
  analysis::Pool pool(4);
  std::atomic<int> running{0}, most{0};
  std::vector<std::unique_ptr<analysis::DataSetAnalysis>> a;
  a.push_back(std::make_unique<Uneven>(running, most));
  Order order;
  analysis::Pipeline p(std::move(a), {}, {&order}, pool);
  p.begin({});
  auto feed = [&] {
    for (int i = 1; i <= 50; ++i) {
      results::DataSet ds;
      ds.index = i;
      if (i == 20) ds.title = "FAULT";
      p.add(std::move(ds));
    }
    p.end(true);
  };
  EXPECT_THROW(feed(), std::logic_error);
  // Everything before the fault was delivered, in order, and nothing after.
  ASSERT_EQ(order.seen.size(), 19u);
  EXPECT_EQ(order.seen.back(), 19);
}

}  // namespace
}  // namespace freqan
