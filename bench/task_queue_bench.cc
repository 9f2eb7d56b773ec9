// Post-to-run latency and throughput of empty tasks on a TaskQueue, beside
// the same workload on boost::asio::io_context served by one worker thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "src/vexa/base/quill_basic_task_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kTasks = 1000000;

// Completion signal set by the task that brings the count to the total.
class Countdown {
 public:
  explicit Countdown(int64_t total) : remaining_(total) {}
  void Done() {
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      cond_.notify_all();
    }
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return finished_; });
  }

 private:
  std::atomic<int64_t> remaining_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool finished_ = false;
};

// Runs `per_thread` posts on each of `threads` posting threads and waits for
// every task to have run.
template <typename PostFn>
void PostFromThreads(int threads, int64_t per_thread, PostFn post) {
  std::vector<std::thread> posters;
  posters.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&] {
      for (int64_t i = 0; i < per_thread; ++i) post();
    });
  }
  for (auto& p : posters) p.join();
}

// --- TaskQueue ---------------------------------------------------------------

void BM_TaskQueueThroughput(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  auto queue = std::make_shared<vedodado::TaskQueue>(-1, "bench_queue");
  queue->Start();
  for (auto _ : state) {
    Countdown countdown(kTasks);
    PostFromThreads(threads, kTasks / threads, [&] {
      queue->PostTask(VD_FROM_HERE, [&countdown] { countdown.Done(); });
    });
    countdown.Wait();
  }
  queue->Stop();
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_TaskQueueThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TaskQueueLatency(benchmark::State& state) {
  auto queue = std::make_shared<vedodado::TaskQueue>(-1, "bench_queue");
  queue->Start();
  std::atomic<int64_t> ran_at{0};
  for (auto _ : state) {
    ran_at.store(0, std::memory_order_relaxed);
    const auto posted = Clock::now();
    queue->PostTask(VD_FROM_HERE, [&ran_at] {
      ran_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    });
    int64_t t;
    while ((t = ran_at.load(std::memory_order_acquire)) == 0) {
    }
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(t)) - posted).count());
  }
  queue->Stop();
}
BENCHMARK(BM_TaskQueueLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- boost::asio::io_context with one worker ------------------------------------

struct AsioWorker {
  AsioWorker() : guard(boost::asio::make_work_guard(context)), thread([this] { context.run(); }) {}
  ~AsioWorker() {
    guard.reset();
    thread.join();
  }
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
  std::thread thread;
};

void BM_AsioThroughput(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  AsioWorker worker;
  for (auto _ : state) {
    Countdown countdown(kTasks);
    PostFromThreads(threads, kTasks / threads, [&] {
      boost::asio::post(worker.context, [&countdown] { countdown.Done(); });
    });
    countdown.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_AsioThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsioLatency(benchmark::State& state) {
  AsioWorker worker;
  std::atomic<int64_t> ran_at{0};
  for (auto _ : state) {
    ran_at.store(0, std::memory_order_relaxed);
    const auto posted = Clock::now();
    boost::asio::post(worker.context, [&ran_at] {
      ran_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    });
    int64_t t;
    while ((t = ran_at.load(std::memory_order_acquire)) == 0) {
    }
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(t)) - posted).count());
  }
}
BENCHMARK(BM_AsioLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
