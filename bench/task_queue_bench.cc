// Post-to-run latency and throughput of small tasks on the engine's queues,
// each beside its closest boost::asio form:
//   TaskQueue, VXTaskQueue and an rtc::Thread (with its task monitor) beside
//   an io_context served by one worker thread;
//   a serial pooled task queue on a two-thread VXThreadPool beside a strand
//   on a two-thread asio::thread_pool;
//   three serial pooled queues sharing a two-thread pool, one poster each,
//   beside three strands on a two-thread asio::thread_pool (the queues take
//   turns on the pool: throughput, and the post-to-run latency of a fourth
//   queue's task while the three are busy).
// After the runs a table gives ours / asio for every pair (throughput: ours
// divided by asio, higher is better; latency: ours divided by asio, lower is
// better), all from the same run. Use --benchmark_repetitions=N: the table
// then uses the medians.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_pooled_task_queue.h"
#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/base/vx_thread_pool.h"
#include "webrtc/rtc_base/thread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kTasks = 200000;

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

// One queue under test: Post(f) runs f on the queue.
using PostFn = std::function<void(std::function<void()>)>;

void Throughput(benchmark::State& state, const PostFn& post) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Countdown countdown(kTasks);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
      posters.emplace_back([&] {
        for (int64_t i = 0; i < kTasks / threads; ++i) post([&countdown] { countdown.Done(); });
      });
    }
    for (auto& p : posters) p.join();
    countdown.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}

void Latency(benchmark::State& state, const PostFn& post) {
  std::atomic<int64_t> ran_at{0};
  for (auto _ : state) {
    ran_at.store(0, std::memory_order_relaxed);
    const auto posted = Clock::now();
    post([&ran_at] {
      ran_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    });
    int64_t t;
    while ((t = ran_at.load(std::memory_order_acquire)) == 0) {
    }
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::time_point(Clock::duration(t)) - posted).count());
  }
}

// --- the queues ---------------------------------------------------------------

struct OurTaskQueue {
  OurTaskQueue() : queue(std::make_shared<vedodado::TaskQueue>(-1, "bench_queue")) {
    queue->Start();
  }
  ~OurTaskQueue() { queue->Stop(); }
  PostFn Post() {
    return [this](std::function<void()> f) { queue->PostTask(VD_FROM_HERE, std::move(f)); };
  }
  std::shared_ptr<vedodado::TaskQueue> queue;
};

struct OurVXTaskQueue {
  OurVXTaskQueue() : queue(vexa::CreateVXTaskQueue("bench_vx_queue", 0)) {}
  PostFn Post() {
    return [this](std::function<void()> f) {
      std::unique_ptr<vexa::VXQueuedTask> task = vexa::MakeVXClosureTask(std::move(f));
      queue->post_closure(task);
    };
  }
  std::unique_ptr<vexa::VXTaskQueue> queue;
};

struct OurRtcThread {
  OurRtcThread() : thread(rtc::Thread::Create()) {
    thread->SetName("bench_rtc_thread", nullptr);
    thread->Start();
  }
  ~OurRtcThread() { thread->Stop(); }
  PostFn Post() {
    return [this](std::function<void()> f) { thread->PostTask(std::move(f)); };
  }
  std::unique_ptr<rtc::Thread> thread;
};

struct OurPooledQueue {
  OurPooledQueue() : pool(2), queue(pool.create_task_queue("bench_pooled", 0, vexa::kSerial)) {}
  ~OurPooledQueue() {
    queue.reset();
    pool.stop();
  }
  PostFn Post() {
    return [this](std::function<void()> f) {
      queue->post_task(vexa::MakeVXClosureTask(std::move(f)));
    };
  }
  vexa::VXThreadPool pool;
  std::unique_ptr<vexa::VXPooledTaskQueue> queue;
};

struct AsioWorker {
  AsioWorker() : guard(boost::asio::make_work_guard(context)), thread([this] { context.run(); }) {}
  ~AsioWorker() {
    guard.reset();
    thread.join();
  }
  PostFn Post() {
    return [this](std::function<void()> f) { boost::asio::post(context, std::move(f)); };
  }
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
  std::thread thread;
};

struct AsioStrand {
  AsioStrand() : pool(2), strand(boost::asio::make_strand(pool.get_executor())) {}
  ~AsioStrand() { pool.join(); }
  PostFn Post() {
    return [this](std::function<void()> f) { boost::asio::post(strand, std::move(f)); };
  }
  boost::asio::thread_pool pool;
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
};

// Three serial queues on one two-thread pool; Post(i, f) runs f on queue i,
// i = 0..3 (the fourth carries the latency probes).
using SharedPostFn = std::function<void(int, std::function<void()>)>;

struct OurSharedPool {
  OurSharedPool() : pool(2) {
    for (int i = 0; i < 4; ++i) {
      queues.push_back(pool.create_task_queue("bench_shared_" + std::to_string(i), 0, vexa::kSerial));
    }
  }
  ~OurSharedPool() {
    queues.clear();
    pool.stop();
  }
  SharedPostFn Post() {
    return [this](int i, std::function<void()> f) {
      queues[i]->post_task(vexa::MakeVXClosureTask(std::move(f)));
    };
  }
  vexa::VXThreadPool pool;
  std::vector<std::unique_ptr<vexa::VXPooledTaskQueue>> queues;
};

struct AsioSharedPool {
  AsioSharedPool() : pool(2) {
    for (int i = 0; i < 4; ++i) strands.push_back(boost::asio::make_strand(pool.get_executor()));
  }
  ~AsioSharedPool() { pool.join(); }
  SharedPostFn Post() {
    return [this](int i, std::function<void()> f) { boost::asio::post(strands[i], std::move(f)); };
  }
  boost::asio::thread_pool pool;
  std::vector<boost::asio::strand<boost::asio::thread_pool::executor_type>> strands;
};

// Three posters, one per queue, kTasks in all; meanwhile probes on the
// fourth queue measure post-to-run latency (reported as a counter, us).
template <class Q>
void BM_SharedPool(benchmark::State& state) {
  Q q;
  const SharedPostFn post = q.Post();
  double probe_us = 0;
  int64_t probes = 0;
  for (auto _ : state) {
    Countdown countdown(kTasks);
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
      posters.emplace_back([&, t] {
        for (int64_t i = 0; i < kTasks / 3 + (t == 0 ? kTasks % 3 : 0); ++i) {
          post(t, [&countdown] { countdown.Done(); });
        }
      });
    }
    for (int k = 0; k < 16; ++k) {
      std::atomic<int64_t> ran_at{0};
      const auto posted = Clock::now();
      post(3, [&ran_at] {
        ran_at.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      });
      int64_t t;
      while ((t = ran_at.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
      probe_us += std::chrono::duration<double, std::micro>(
                      Clock::time_point(Clock::duration(t)) - posted).count();
      ++probes;
    }
    for (auto& p : posters) p.join();
    countdown.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
  state.counters["probe_us"] = probes ? probe_us / static_cast<double>(probes) : 0;
}

template <class Q>
void BM_Throughput(benchmark::State& state) {
  Q q;
  Throughput(state, q.Post());
}
template <class Q>
void BM_Latency(benchmark::State& state) {
  Q q;
  Latency(state, q.Post());
}

// Each form is registered once: the table divides by the same asio run for
// every queue that shares a form.
#define QUEUE_BENCH(queue)                                                                  \
  BENCHMARK_TEMPLATE(BM_Throughput, queue)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_TEMPLATE(BM_Latency, queue)->UseManualTime()->Unit(benchmark::kMicrosecond)

QUEUE_BENCH(AsioWorker);
QUEUE_BENCH(AsioStrand);
QUEUE_BENCH(OurTaskQueue);
QUEUE_BENCH(OurVXTaskQueue);
QUEUE_BENCH(OurRtcThread);
QUEUE_BENCH(OurPooledQueue);
BENCHMARK_TEMPLATE(BM_SharedPool, AsioSharedPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_SharedPool, OurSharedPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the median (or the only run) of every benchmark and prints the
// ratios after the console output.
class RatioReporter : public corvane_bench::SummaryReporter {
 protected:
  void OnSummaryRun(const Run& run, bool median) override {
    const std::string name = run.run_name.str();
    if (run.run_type == Run::RT_Iteration && results_.count(name) && results_[name].median) {
      return;
    }
    Result r;
    r.median = median;
    auto probe = run.counters.find("probe_us");
    if (probe != run.counters.end()) r.probe = static_cast<double>(probe->second);
    auto items = run.counters.find("items_per_second");
    r.value = items != run.counters.end() ? static_cast<double>(items->second)
                                          : run.GetAdjustedRealTime();
    results_[name] = r;
  }

 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const struct {
      const char* label;
      const char* ours;
      const char* asio;
    } pairs[] = {
        {"TaskQueue", "OurTaskQueue", "AsioWorker"},
        {"VXTaskQueue", "OurVXTaskQueue", "AsioWorker"},
        {"rtc::Thread + monitor", "OurRtcThread", "AsioWorker"},
        {"pooled serial queue", "OurPooledQueue", "AsioStrand"},
    };
    std::printf("\n%-24s %12s %12s %12s\n", "ours / asio", "1 poster", "4 posters", "latency");
    for (const auto& p : pairs) {
      auto ratio = [&](const std::string& kind, const std::string& suffix) {
        const std::string ours = kind + "<" + p.ours + ">" + suffix;
        const std::string asio = kind + "<" + p.asio + ">" + suffix;
        auto o = Find(ours);
        auto a = Find(asio);
        return (o > 0 && a > 0) ? o / a : 0.0;
      };
      std::printf("%-24s %11.2fx %11.2fx %11.2fx\n", p.label,
                  ratio("BM_Throughput", "/1/real_time"), ratio("BM_Throughput", "/4/real_time"),
                  ratio("BM_Latency", "/manual_time"));
    }
    {
      const auto o = results_.find("BM_SharedPool<OurSharedPool>/real_time");
      const auto a = results_.find("BM_SharedPool<AsioSharedPool>/real_time");
      if (o != results_.end() && a != results_.end() && a->second.value > 0 &&
          a->second.probe > 0) {
        std::printf("%-24s %11.2fx %12s %11.2fx\n", "3 queues, shared pool",
                    o->second.value / a->second.value, "",
                    o->second.probe / a->second.probe);
      }
    }
    std::printf("(throughput: higher is better; latency: lower is better)\n");
  }

 private:
  struct Result {
    double value = 0;
    double probe = 0;
    bool median = false;
  };
  double Find(const std::string& prefix) const {
    for (const auto& [name, r] : results_) {
      if (name.rfind(prefix, 0) == 0) return r.value;
    }
    return 0;
  }
  std::map<std::string, Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return corvane_bench::RunBenchmarks(argc, argv, &reporter);
}
