#include "src/vexa/base/vx_thread_pool.h"

#include <algorithm>
#include <chrono>

#include "src/vexa/base/vx_base_thread.h"
#include "src/vexa/base/vx_clock.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
// The pool whose worker is reporting a finished job on this thread: it comes
// back for the next job right after.
thread_local const VXThreadPool* t_finishing_pool = nullptr;
}  // namespace

bool VXThreadPool::ReadyOrder::operator()(const PoolTaskKey& a, const PoolTaskKey& b) const {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.time != b.time) return a.time < b.time;
  return a.order < b.order;
}

bool VXThreadPool::DelayedOrder::operator()(const PoolTaskKey& a, const PoolTaskKey& b) const {
  if (a.time != b.time) return a.time < b.time;
  if (a.priority != b.priority) return a.priority > b.priority;
  return a.order < b.order;
}

VXThreadPool::VXThreadPool(int32_t maximum)
    : maximum_(maximum), clock_(std::make_shared<VXSystemClock>()) {
  // The first worker, whatever the maximum.
  std::lock_guard<std::mutex> lock(workers_mutex_);
  workers_.push_back(std::make_unique<VXBaseThread>([this] { worker_loop(); }, "RTC_POOl_TH_0", 0,
                                                    VXBaseThread::kDefaultStackSize));
  worker_count_ = 1;
  started_ = true;
}

VXThreadPool::~VXThreadPool() {
  stop();
  std::lock_guard<std::mutex> lock(workers_mutex_);
  workers_.clear();
  ready_.clear();
  delayed_.clear();
}

int64_t VXThreadPool::now_ms() const { return clock_->now() / 1000000; }

std::unique_ptr<VXPooledTaskQueue> VXThreadPool::create_task_queue(const std::string& name,
                                                                   int32_t priority,
                                                                   int32_t type) {
  return CreatePooledTaskQueue(name, priority, type, this, clock_);
}

int32_t VXThreadPool::submit(VXPooledTaskQueue* queue, std::unique_ptr<VXQueuedTask> task) {
  if (!started_ || quitting_) {
    RTC_LOG(LS_ERROR) << "threadpool is quitting ";
    return 1;
  }
  const int64_t now = now_ms();
  const int32_t priority = queue->priority();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitting_) {
      // Stopping began meanwhile: the workers may be gone already.
      RTC_LOG(LS_ERROR) << "threadpool is quitting ";
      return 1;
    }
    // A worker reporting its finished job takes the next one itself: for
    // the only ready job no other worker need be woken.
    const bool taker_coming = t_finishing_pool == this && ready_count_ == 0;
    const int64_t order = order_++;
    push_ready(priority, PoolTaskRecord{std::move(task), queue, now, 0, order, false});
    publish_waiting();
    wake = idle_workers_.load(std::memory_order_relaxed) > 0 && !taker_coming;
    if (ready_count_ > 2) add_thread();
  }
  // After the unlock: the woken worker does not block on the lock. The pool
  // outlives every submit.
  if (wake) wake_.notify_one();
  return 0;
}

int32_t VXThreadPool::submit_delayed(VXPooledTaskQueue* queue,
                                     std::unique_ptr<VXQueuedTask> task, int32_t delay_ms) {
  if (!started_ || quitting_) {
    RTC_LOG(LS_ERROR) << "threadpool is quitting ";
    return 1;
  }
  const int64_t due = (clock_->now() + static_cast<int64_t>(delay_ms) * 1000000) / 1000000;
  const int32_t priority = queue->priority();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quitting_) {
      RTC_LOG(LS_ERROR) << "threadpool is quitting ";
      return 1;
    }
    const int64_t order = order_++;
    delayed_.emplace(PoolTaskKey{priority, due, order},
                     PoolTaskRecord{std::move(task), queue, due, 0, order, false});
    // Only a new earliest due time changes how long the workers may sleep;
    // a busy worker looks at it when it comes back.
    wake = delayed_.begin()->second.order == order &&
           idle_workers_.load(std::memory_order_relaxed) > 0;
    if (delayed_.begin()->second.order == order) publish_waiting();
  }
  if (wake) wake_.notify_one();
  return 0;
}

void VXThreadPool::push_ready(int32_t priority, PoolTaskRecord record) {
  auto lane = ready_.begin();
  while (lane != ready_.end() && (*lane)->priority > priority) ++lane;
  if (lane == ready_.end() || (*lane)->priority != priority) {
    auto made = std::make_unique<ReadyLane>();
    made->priority = priority;
    lane = ready_.insert(lane, std::move(made));
  }
  std::deque<PoolTaskRecord>& jobs = (*lane)->jobs;
  jobs.push_back(std::move(record));
  // The order number is the highest yet; only the time can be out of place.
  for (size_t i = jobs.size() - 1; i > 0 && jobs[i - 1].time > jobs[i].time; --i) {
    std::swap(jobs[i - 1], jobs[i]);
  }
  ++ready_count_;
}

VXThreadPool::ReadyLane* VXThreadPool::best_ready() {
  if (ready_count_ == 0) return nullptr;
  for (const auto& lane : ready_) {
    if (!lane->jobs.empty()) return lane.get();
  }
  return nullptr;
}

PoolTaskRecord VXThreadPool::pop_ready(ReadyLane* lane) {
  PoolTaskRecord record = std::move(lane->jobs.front());
  lane->jobs.pop_front();
  --ready_count_;
  publish_waiting();
  return record;
}

void VXThreadPool::publish_waiting() {
  const ReadyLane* best = best_ready();
  top_ready_priority_.store(best ? best->priority : INT32_MIN, std::memory_order_relaxed);
  if (delayed_.empty()) {
    first_due_.store(INT64_MAX, std::memory_order_relaxed);
  } else {
    first_due_priority_.store(delayed_.begin()->first.priority, std::memory_order_relaxed);
    first_due_.store(delayed_.begin()->first.time, std::memory_order_relaxed);
  }
}

int32_t VXThreadPool::waiting_priority(int64_t now_ms) const {
  if (idle_workers_.load(std::memory_order_relaxed) > 0) return INT32_MIN;
  int32_t best = top_ready_priority_.load(std::memory_order_relaxed);
  if (first_due_.load(std::memory_order_relaxed) <= now_ms) {
    best = std::max(best, first_due_priority_.load(std::memory_order_relaxed));
  }
  return best;
}

void VXThreadPool::run_task(std::unique_ptr<VXQueuedTask> task) {
  // A job submitted by the task is not for this worker to take on its way
  // back: it may be long busy.
  const VXThreadPool* finishing = t_finishing_pool;
  t_finishing_pool = nullptr;
  VXQueuedTask* raw = task.release();
  if (raw->Run()) delete raw;  // false: the task owns itself
  t_finishing_pool = finishing;
}

int32_t VXThreadPool::remove_tasks_of(VXPooledTaskQueue* queue, int32_t* task_jobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t removed = 0;
  int32_t with_task = 0;
  for (const auto& lane : ready_) {
    std::deque<PoolTaskRecord>& jobs = lane->jobs;
    for (const PoolTaskRecord& r : jobs) with_task += r.queue == queue && r.task ? 1 : 0;
    auto end = std::remove_if(jobs.begin(), jobs.end(),
                              [queue](const PoolTaskRecord& r) { return r.queue == queue; });
    const auto n = static_cast<int32_t>(jobs.end() - end);
    jobs.erase(end, jobs.end());
    ready_count_ -= static_cast<size_t>(n);
    removed += n;
  }
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->second.queue == queue) {
      with_task += it->second.task ? 1 : 0;
      it = delayed_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  publish_waiting();
  if (task_jobs) *task_jobs = with_task;
  return removed;
}

uint8_t VXThreadPool::add_thread() {
  if (worker_count_ >= maximum_) return 2;
  std::lock_guard<std::mutex> lock(workers_mutex_);
  const int32_t n = static_cast<int32_t>(workers_.size());
  if (n >= maximum_) return 2;
  workers_.push_back(std::make_unique<VXBaseThread>([this] { worker_loop(); },
                                                    ("RTC_POOl_TH_" + std::to_string(n)).c_str(),
                                                    0, VXBaseThread::kDefaultStackSize));
  worker_count_ = n + 1;
  RTC_LOG(LS_INFO) << " thread pool add 1, current size is " << (n + 1);
  return 0;
}

void VXThreadPool::stop() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quitting_ = true;
    wake_.notify_all();
  }
  std::lock_guard<std::mutex> lock(workers_mutex_);
  for (auto& worker : workers_) worker->join();
  started_ = false;
}

int32_t VXThreadPool::thread_count() const {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  return static_cast<int32_t>(workers_.size());
}

std::vector<std::string> VXThreadPool::thread_names() const {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  std::vector<std::string> names;
  for (const auto& worker : workers_) names.push_back(worker->name());
  return names;
}

PoolTaskRecord VXThreadPool::take_next(int64_t now) {
  PoolTaskRecord answer;
  ReadyLane* ready = best_ready();
  if (quitting_ && !ready && delayed_.empty()) {
    answer.quit = true;
    return answer;
  }
  if (!delayed_.empty()) {
    auto d = delayed_.begin();
    if (now >= d->first.time) {
      // Both may run: the ready job goes first when it ranks before the
      // delayed one under the ready order.
      if (ready && ReadyOrder()(PoolTaskKey{ready->priority, ready->jobs.front().time,
                                            ready->jobs.front().order},
                                d->first)) {
        return pop_ready(ready);
      }
      answer = std::move(d->second);
      delayed_.erase(d);
      publish_waiting();
      return answer;
    }
    if (ready) return pop_ready(ready);
    answer.wait = d->first.time - now;
    return answer;
  }
  if (ready) return pop_ready(ready);
  return answer;  // wait 0: until work arrives
}

void VXThreadPool::worker_loop() {
  // One clock reading per job boundary: the end of a job is the "now" of the
  // next take, and the reading before a take is the start of what it takes.
  int64_t now = now_ms();
  while (true) {
    std::unique_lock<std::mutex> lock(mutex_);
    PoolTaskRecord record = take_next(now);
    if (record.quit) return;
    if (record.queue) {
      lock.unlock();
      TaskRunTiming timing;
      timing.scheduled = record.time;
      timing.start = now;
      timing.no_task = !record.task;
      if (record.task) run_task(std::move(record.task));
      timing.end = now_ms();
      t_finishing_pool = this;
      record.queue->on_task_done(timing);
      t_finishing_pool = nullptr;
      now = timing.end;
      continue;
    }
    idle_workers_.fetch_add(1, std::memory_order_relaxed);
    if (record.wait > 0) {
      wake_.wait_for(lock, std::chrono::milliseconds(record.wait));
    } else {
      wake_.wait(lock, [this] { return ready_count_ != 0 || !delayed_.empty() || quitting_; });
    }
    idle_workers_.fetch_sub(1, std::memory_order_relaxed);
    lock.unlock();
    now = now_ms();
  }
}

}  // namespace vexa
