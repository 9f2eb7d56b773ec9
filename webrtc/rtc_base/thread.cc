#include "webrtc/rtc_base/thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>
#include <vector>

#include "src/vexa/base/linked_reverse.h"
#include "src/vexa/base/spin_wait.h"
#include "src/vexa/base/task_monitor.h"
#include "webrtc/rtc_base/event.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/null_socket_server.h"
#include "webrtc/rtc_base/physical_socket_server.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

thread_local Thread* t_current_thread = nullptr;
// The thread object WrapCurrentThread() made for this OS thread.
thread_local std::unique_ptr<Thread> t_wrapped_thread;

class TaskMessageData : public Thread::TaskPayload {
 public:
  explicit TaskMessageData(std::unique_ptr<webrtc::QueuedTask> task)
      : task(std::move(task)) {}
  void RunTask() override {
    if (task && !task->Run()) task.release();  // the task owns itself now
  }
  std::unique_ptr<webrtc::QueuedTask> task;
};

int ClampWait(int64_t ms) {
  if (ms < 0) return 0;
  return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

// Empty list chunks the message lists keep: the loop hands the chunks it
// emptied back to the posters' list when it takes the next batch.
constexpr size_t kSpareChunks = 64;

// Removes the messages for which `take(pending)` is true, keeping the order
// of the rest; `take` also receives what it removes.
template <class T, class Take>
void RemoveIf(vedodado::RingDeque<T>& list, Take take) {
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    T pending;
    list.pop_front(&pending);
    if (!take(pending)) list.push_back(std::move(pending));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// MessageHandler

MessageHandler::~MessageHandler() {
  if (has_pending_.load(std::memory_order_acquire)) {
    ThreadManager::Instance()->ClearAllMessages(this);
  }
}

// ---------------------------------------------------------------------------
// ThreadManager

ThreadManager* ThreadManager::Instance() {
  // Never destroyed: threads may still be torn down during process exit.
  static ThreadManager* manager = new ThreadManager();
  return manager;
}

Thread* ThreadManager::CurrentThread() { return t_current_thread; }

void ThreadManager::SetCurrentThread(Thread* thread) {
  t_current_thread = thread;
}

Thread* ThreadManager::WrapCurrentThread() {
  if (t_current_thread) return t_current_thread;
  auto thread = std::make_unique<Thread>(std::make_unique<PhysicalSocketServer>());
  thread->WrapCurrent();
  t_wrapped_thread = std::move(thread);
  return t_current_thread;
}

void ThreadManager::UnwrapCurrentThread() {
  if (t_wrapped_thread && t_current_thread == t_wrapped_thread.get()) {
    t_wrapped_thread.reset();  // the destructor unwraps it
  } else if (t_current_thread) {
    t_current_thread->UnwrapCurrent();
  }
}

void ThreadManager::ClearAllMessages(MessageHandler* handler) {
  MessageList removed;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : threads_) entry.first->Clear(handler, MQID_ANY, &removed);
  }
  // Payload destructors may post, clear or destroy handlers: run them
  // without the manager's lock.
  for (Message& msg : removed) delete msg.pdata;
}

void ThreadManager::Add(Thread* thread) {
  std::lock_guard lock(mutex_);
  threads_[thread] = true;
}

void ThreadManager::Remove(Thread* thread) {
  std::lock_guard lock(mutex_);
  threads_.erase(thread);
}

// ---------------------------------------------------------------------------
// Thread

struct Thread::SendItem {
  Message msg;
  Thread* waker = nullptr;  // the blocked caller's thread, if it has one
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;

  void Complete() {
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;
    // Wake while holding the lock: the caller returns (and frees this item)
    // only after taking the lock once more.
    if (waker) {
      waker->socketserver()->WakeUp();
    } else {
      cv.notify_one();
    }
  }

  bool IsReady() {
    std::lock_guard<std::mutex> lock(mutex);
    return ready;
  }
};

class Thread::QueuedTaskHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    std::unique_ptr<TaskPayload> payload(static_cast<TaskPayload*>(msg->pdata));
    msg->pdata = nullptr;
    if (payload) payload->RunTask();
  }
};

Thread::Thread() : Thread(std::make_unique<NullSocketServer>()) {}

Thread::Thread(SocketServer* ss) : ss_(ss) { Init(); }

Thread::Thread(std::unique_ptr<SocketServer> ss)
    : own_ss_(std::move(ss)), ss_(own_ss_.get()) {
  Init();
}

void Thread::Init() {
  messages_.set_spare_limit(kSpareChunks);
  batch_.set_spare_limit(kSpareChunks);
  arrivals_.set_spare_limit(kSpareChunks);
  if (!ss_) {
    own_ss_ = std::make_unique<NullSocketServer>();
    ss_ = own_ss_.get();
  }
  task_handler_ = std::make_unique<QueuedTaskHandler>();
  const int64_t id = static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
  monitor_ = std::make_shared<vedodado::TaskMonitor>(
      id, "MessageQueue " + std::to_string(static_cast<uint64_t>(id)));
  ss_->SetMessageQueue(this);
  ThreadManager::Instance()->Add(this);
}

Thread::~Thread() {
  Stop();
  ThreadManager::Instance()->Remove(this);
  ClearAll();
  ReleaseSends();
  {
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_.joinable()) {
      // Destroyed on its own OS thread: the thread cannot be joined.
      RTC_LOG(LS_ERROR) << "Thread " << name_ << " destroyed on itself";
      thread_.detach();
    }
  }
  if (t_current_thread == this) t_current_thread = nullptr;
  ss_->SetMessageQueue(nullptr);
}

std::unique_ptr<Thread> Thread::CreateWithSocketServer() {
  return std::make_unique<Thread>(std::make_unique<PhysicalSocketServer>());
}

std::unique_ptr<Thread> Thread::Create() {
  return std::make_unique<Thread>(std::make_unique<NullSocketServer>());
}

Thread* Thread::Current() { return t_current_thread; }

bool Thread::SetName(const std::string& name, const void* obj) {
  if (IsRunning()) return false;
  name_ = name;
  if (obj) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), " 0x%p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::IsRunning() const { return running_.load(std::memory_order_acquire); }

bool Thread::Start(Runnable* runnable) {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // an earlier run that ended
  Restart();
  running_.store(true, std::memory_order_release);
  Event started;
  try {
    thread_ = std::thread([this, runnable, &started] {
      t_current_thread = this;
      tid_.store(CurrentThreadId(), std::memory_order_release);
      SetCurrentThreadName(name_.c_str());
      if (priority_pending_.exchange(false)) {
        const int level = priority_.load();
        if (!SetThreadPriorityLevel(CurrentThreadId(), level)) {
          RTC_LOG(LS_WARNING) << "Thread " << name_
                              << " could not apply priority " << level;
        }
      }
      {
        // The monitor stands in the registry, under the thread's name, from
        // before Start returns until the thread ends.
        vedodado::MonitorRegistration registration(monitor_, name_);
        started.Set();
        ThreadBody(runnable);
      }
      tid_.store(0, std::memory_order_release);
      t_current_thread = nullptr;
      // Also when the loop was ended from the thread itself (Stop on itself
      // cannot join).
      running_.store(false, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    running_.store(false);
    RTC_LOG(LS_ERROR) << "Thread " << name_ << " start failed: " << e.what();
    return false;
  }
  started.Wait(Event::kForever);
  return true;
}

void Thread::ThreadBody(Runnable* runnable) {
  if (runnable) {
    runnable->Run(this);
  } else {
    Run();
  }
}

void Thread::Run() { ProcessMessages(kForever); }

void Thread::Stop() {
  Quit();
  Join();
  ClearAll();
}

void Thread::Join() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // on itself
  // The joiner serves nothing until the join ends: a thread that waits for
  // it meanwhile (WaitsForCaller) can see that.
  Thread* joiner = Current();
  if (joiner) {
#if !defined(NDEBUG)
    // This thread already waits (through a chain of calls) for the joiner,
    // which serves nothing while it joins: both would hang for good.
    int hops = 0;
    for (const Thread* t = this; t != nullptr && hops < 64; t = t->blocked_on(), ++hops) {
      if (t->blocked_on() == joiner) {
        std::fprintf(stderr, "Join of a thread that waits for the joining thread\n");
        std::abort();
      }
    }
#endif
    joiner->blocked_serving_.store(false, std::memory_order_relaxed);
    joiner->blocked_on_.store(this, std::memory_order_release);
  }
  thread_.join();
  if (joiner) joiner->blocked_on_.store(nullptr, std::memory_order_release);
  running_.store(false, std::memory_order_release);
}

bool Thread::WaitsForCaller(const Thread* target) const {
  // Walks the chain of blocked threads from `target`; a chain of serving
  // waits only (synchronous calls) resolves, one join in it does not.
  bool serves = true;
  const Thread* t = target;
  for (int hops = 0; t != nullptr && hops < 64; ++hops) {
    const Thread* next = t->blocked_on();
    if (next == nullptr) return false;
    serves = serves && t->blocked_serving();
    if (next == this) return !serves;
    t = next;
  }
  return false;
}

void Thread::Quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_.store(true, std::memory_order_seq_cst);
    // Tasks pushed before this point stay queued; a push that lands later
    // sees the quitting state and drops itself.
    TakeIncomingLocked();
  }
  ReleaseSends();
  ss_->WakeUp();
}

void Thread::Restart() { quitting_.store(false, std::memory_order_release); }

bool Thread::WrapCurrent() {
  if (t_current_thread) return false;
  t_current_thread = this;
  tid_.store(CurrentThreadId(), std::memory_order_release);
  wrapped_ = true;
  if (priority_pending_.exchange(false)) {
    SetThreadPriorityLevel(CurrentThreadId(), priority_.load());
  }
  return true;
}

void Thread::UnwrapCurrent() {
  if (t_current_thread == this) t_current_thread = nullptr;
  if (wrapped_) tid_.store(0, std::memory_order_release);
  wrapped_ = false;
}

bool Thread::ProcessMessages(int cms) {
  const int64_t end = cms == kForever ? 0 : TimeAfter(cms);
  int cms_next = cms;
  while (true) {
    Pending pending;
    if (!Get(&pending, cms_next)) return !IsQuitting();
    if (cms == kForever) {
      DispatchRun(&pending);
      continue;
    }
    DispatchCounted(&pending);
    if (pending.send) pending.send->Complete();
    if (cms != kForever) {
      const int64_t left = end - TimeMillis();
      if (left <= 0) return !IsQuitting();
      cms_next = ClampWait(left);
    }
  }
}

bool Thread::Get(Pending* pending, int cms_wait) {
  const int64_t start = cms_wait == kForever ? 0 : TimeMillis();
  // Before each sleep the loop spins briefly for a post (not when it must
  // not wait at all).
  bool spun = cms_wait == 0;
  while (true) {
    int64_t delay_next = kForever;
    uint32_t posts_seen = 0;
    {
      std::lock_guard lock(mutex_);
      waiting_.store(false, std::memory_order_relaxed);
      if (quitting_.load(std::memory_order_relaxed)) return false;
      TakeIncomingLocked();
      if (!delayed_.empty()) {
        const int64_t now = TimeMillis();
        PromoteDueLocked(now);
        if (!delayed_.empty()) delay_next = delayed_.begin()->first.first - now;
      }
      {
        std::lock_guard<std::mutex> batch_lock(batch_mutex_);
        if (PopLocked(pending)) return true;
      }
      if (!spun) {
        posts_seen = posts_.load(std::memory_order_relaxed);
      } else {
        // Nothing to run: from here on a post must wake the socket server.
        // A wake-up that comes before the wait below is not lost.
        waiting_.store(true, std::memory_order_seq_cst);
        if (incoming_.load(std::memory_order_seq_cst) != nullptr) {
          // A push raced the flag: take it instead of sleeping.
          waiting_.store(false, std::memory_order_relaxed);
          continue;
        }
      }
    }
    if (!spun) {
      spun = true;
      vedodado::SpinBriefly([&] {
        return posts_.load(std::memory_order_relaxed) == posts_seen &&
               incoming_.load(std::memory_order_relaxed) == nullptr &&
               !quitting_.load(std::memory_order_relaxed);
      });
      continue;  // looks again, or sleeps
    }
    spun = false;
    int64_t wait = delay_next;
    if (cms_wait != kForever) {
      const int64_t left = cms_wait - (TimeMillis() - start);
      if (left <= 0) {
        std::lock_guard lock(mutex_);
        waiting_.store(false, std::memory_order_relaxed);
        return false;
      }
      wait = delay_next == kForever ? left : std::min(left, delay_next);
    }
    ss_->Wait(wait == kForever ? SocketServer::kForever : ClampWait(wait), true);
  }
}

namespace {

vedodado::TaskRecord RecordOf(int64_t posted_ms, const Location& from) {
  vedodado::TaskRecord record;
  record.post = posted_ms;
  record.location = from.file()[0] != '\0'
                        ? vedodado::SourceLocation(from.file(), from.line())
                        : vedodado::SourceLocation(from.file_and_line(), 0);
  return record;
}

}  // namespace

void Thread::DispatchCounted(Pending* pending) {
  vedodado::TaskRecord record = RecordOf(pending->posted_ms, pending->msg.posted_from);
  monitor_->OnTaskStarted(record);
  Dispatch(&pending->msg);
  monitor_->OnTaskFinished(record);
}

void Thread::DispatchRun(Pending* pending) {
  vedodado::TaskRecord record = RecordOf(pending->posted_ms, pending->msg.posted_from);
  monitor_->OnTaskStarted(record);
  while (true) {
    Dispatch(&pending->msg);
    if (pending->send) {
      // Counted before the caller is released: it may read the monitor.
      monitor_->OnTaskFinished(record);
      pending->send->Complete();
      return;
    }
    if (!TakeReady(pending)) {
      monitor_->OnTaskFinished(record);
      return;
    }
    vedodado::TaskRecord next = RecordOf(pending->posted_ms, pending->msg.posted_from);
    monitor_->OnTaskSwitch(record, next);
    record = next;
  }
}

void Thread::PromoteDueLocked(int64_t now) {
  if (delayed_.empty() || delayed_.begin()->first.first > now) return;
  // Delayed messages count as posted when they fall due.
  const int64_t wall_ms = vedodado::WallClockMs();
  do {
    messages_.push_back({delayed_.begin()->second, nullptr, wall_ms});
    delayed_.erase(delayed_.begin());
    monitor_->OnTaskPosted();
  } while (!delayed_.empty() && delayed_.begin()->first.first <= now);
  UpdateNextDueLocked();
}

void Thread::UpdateNextDueLocked() {
  next_due_ms_.store(delayed_.empty() ? kNoDue : delayed_.begin()->first.first,
                     std::memory_order_relaxed);
}

bool Thread::PopLocked(Pending* pending) {
  if (!batch_.empty()) {
    batch_.pop_front(pending);
  } else if (!messages_.empty()) {
    messages_.pop_front(pending);
    batch_.swap(messages_);
    batch_.GiveSparesTo(messages_);
  } else {
    return false;
  }
  if (pending->send) sends_queued_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

bool Thread::TakeReady(Pending* pending) {
  if (quitting_.load(std::memory_order_acquire)) return false;
  // A delayed message that has fallen due goes behind the waiting ones
  // through Get; without one the clock is not read here.
  const int64_t due = next_due_ms_.load(std::memory_order_relaxed);
  if (due != kNoDue && TimeMillis() >= due) return false;
  {
    std::lock_guard<std::mutex> batch_lock(batch_mutex_);
    if (!batch_.empty()) {
      batch_.pop_front(pending);
      if (pending->send) sends_queued_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
  }
  std::lock_guard lock(mutex_);
  if (quitting_.load(std::memory_order_relaxed)) return false;
  TakeIncomingLocked();
  std::lock_guard<std::mutex> batch_lock(batch_mutex_);
  return PopLocked(pending);
}

void Thread::Dispatch(Message* msg) {
  if (!msg->phandler) {
    delete msg->pdata;
    return;
  }
  try {
    msg->phandler->OnMessage(msg);
  } catch (const std::exception& e) {
    RTC_LOG(LS_ERROR) << "Message from " << msg->posted_from.ToString()
                      << " threw: " << e.what();
  } catch (...) {
    RTC_LOG(LS_ERROR) << "Message from " << msg->posted_from.ToString()
                      << " threw";
  }
}

void Thread::Enqueue(Message msg, int64_t run_at_ms, bool delayed) {
  // Written only when it changes: every post to a handler would otherwise
  // take its cache line.
  if (msg.phandler && !msg.phandler->has_pending_.load(std::memory_order_relaxed)) {
    msg.phandler->has_pending_.store(true, std::memory_order_release);
  }
  const int64_t posted_ms = delayed ? 0 : vedodado::WallClockMs();
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (!quitting_.load(std::memory_order_relaxed)) {
      if (delayed) {
        delayed_.emplace(std::make_pair(run_at_ms, delayed_seq_++), msg);
        if (run_at_ms < next_due_ms_.load(std::memory_order_relaxed)) {
          next_due_ms_.store(run_at_ms, std::memory_order_relaxed);
        }
      } else {
        TakeIncomingLocked();  // behind the tasks pushed before it
        messages_.push_back({msg, nullptr, posted_ms});
        posts_.store(posts_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        monitor_->OnTaskPosted();
      }
      msg.pdata = nullptr;
      // A running thread looks at its queue before it waits again: only a
      // waiting one needs the socket server's wake-up, and one is enough.
      wake = waiting_.load(std::memory_order_relaxed);
      waiting_.store(false, std::memory_order_relaxed);
    }
  }
  delete msg.pdata;  // dropped while quitting
  if (wake) ss_->WakeUp();
}

void Thread::Post(const Location& posted_from, MessageHandler* phandler,
                  uint32_t id, MessageData* pdata, bool time_sensitive) {
  Message msg;
  msg.posted_from = posted_from;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  msg.ts_sensitive = time_sensitive ? TimeMillis() : 0;
  Enqueue(msg, 0, false);
}

void Thread::PostDelayed(const Location& posted_from, int delay_ms,
                         MessageHandler* phandler, uint32_t id,
                         MessageData* pdata) {
  PostAt(posted_from, TimeAfter(std::max(delay_ms, 0)), phandler, id, pdata);
}

void Thread::PostAt(const Location& posted_from, int64_t run_at_ms,
                    MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  Message msg;
  msg.posted_from = posted_from;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  Enqueue(msg, run_at_ms, true);
}

void Thread::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  MessageList local;
  // Synchronous calls are never cleared: their callers wait for them.
  auto take = [&](Pending& pending) {
    if (pending.send || !pending.msg.Match(phandler, id)) return false;
    local.push_back(pending.msg);
    return true;
  };
  {
    std::lock_guard lock(mutex_);
    TakeIncomingLocked();
    {
      std::lock_guard<std::mutex> batch_lock(batch_mutex_);
      RemoveIf(batch_, take);
    }
    RemoveIf(messages_, take);
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (it->second.Match(phandler, id)) {
        local.push_back(it->second);
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    UpdateNextDueLocked();
  }
  if (removed) {
    removed->splice(removed->end(), local);
  } else {
    DeleteData(&local);
  }
}

void Thread::ClearAll() { Clear(nullptr, MQID_ANY, nullptr); }

void Thread::DeleteData(MessageList* removed) {
  for (Message& msg : *removed) {
    delete msg.pdata;
    msg.pdata = nullptr;
  }
}

namespace {
constexpr int kSendWaitSliceMs = 10;
}  // namespace

void Thread::Send(const Location& posted_from, MessageHandler* phandler,
                  uint32_t id, MessageData* pdata) {
  SendItem item;
  item.msg.posted_from = posted_from;
  item.msg.phandler = phandler;
  item.msg.message_id = id;
  item.msg.pdata = pdata;
  if (IsCurrent()) {
    Dispatch(&item.msg);
    return;
  }
  Thread* current = Current();
  item.waker = current;
  const int64_t posted_ms = vedodado::WallClockMs();
  // What the caller waits for is recorded before the call becomes visible to
  // this thread, so the call itself already sees it.
  const Thread* outer = nullptr;
  bool outer_serving = false;
  if (current) {
    outer = current->blocked_on_.load(std::memory_order_relaxed);
    outer_serving = current->blocked_serving_.load(std::memory_order_relaxed);
    current->blocked_serving_.store(true, std::memory_order_relaxed);
    current->blocked_on_.store(this, std::memory_order_release);
  }
  {
    std::lock_guard lock(mutex_);
    if (quitting_.load(std::memory_order_relaxed)) {
      if (current) {
        current->blocked_serving_.store(outer_serving, std::memory_order_relaxed);
        current->blocked_on_.store(outer, std::memory_order_release);
      }
      delete pdata;
      return;
    }
    TakeIncomingLocked();
    messages_.push_back({item.msg, &item, posted_ms});
    posts_.store(posts_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    sends_queued_.fetch_add(1, std::memory_order_relaxed);
    monitor_->OnTaskPosted();
  }
  ss_->WakeUp();

  if (current) {
    // Keep serving calls made to this thread while waiting, so that two
    // threads invoking each other make progress.
    while (!item.IsReady()) {
      current->ReceiveSends();
      if (item.IsReady()) break;
      // Bounded: a thread object that also stands for another OS thread (a
      // task thread bound to a queue) shares its socket server with that
      // thread, which may take the wake-up meant for this one.
      current->socketserver()->Wait(kSendWaitSliceMs, false);
    }
    current->blocked_serving_.store(outer_serving, std::memory_order_relaxed);
    current->blocked_on_.store(outer, std::memory_order_release);
    // Wake-ups consumed above may have been meant for the message loop.
    current->socketserver()->WakeUp();
  } else {
    std::unique_lock<std::mutex> lock(item.mutex);
    item.cv.wait(lock, [&item] { return item.ready; });
  }
}

void Thread::ReceiveSends() {
  while (true) {
    Pending pending;
    {
      // The first synchronous call, oldest first: the batch, then the rest.
      std::lock_guard lock(mutex_);
      if (sends_queued_.load(std::memory_order_relaxed) <= 0) return;
      auto take_first = [&](Pending& p) {
        if (!p.send || pending.send) return false;
        pending = std::move(p);
        return true;
      };
      {
        std::lock_guard<std::mutex> batch_lock(batch_mutex_);
        RemoveIf(batch_, take_first);
      }
      if (!pending.send) RemoveIf(messages_, take_first);
      if (!pending.send) return;
      sends_queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    SendItem* item = pending.send;
    pending.msg = item->msg;
    DispatchCounted(&pending);
    item->msg = pending.msg;
    item->Complete();
  }
}

void Thread::ReleaseSends() {
  std::vector<SendItem*> items;
  {
    std::lock_guard lock(mutex_);
    if (sends_queued_.load(std::memory_order_relaxed) <= 0) return;
    auto take = [&](Pending& pending) {
      if (!pending.send) return false;
      items.push_back(pending.send);
      return true;
    };
    {
      std::lock_guard<std::mutex> batch_lock(batch_mutex_);
      RemoveIf(batch_, take);
    }
    RemoveIf(messages_, take);
    sends_queued_.fetch_sub(static_cast<int>(items.size()), std::memory_order_relaxed);
  }
  for (SendItem* item : items) {
    delete item->msg.pdata;
    item->msg.pdata = nullptr;
    item->Complete();
  }
}

void Thread::PostTask(std::unique_ptr<webrtc::QueuedTask> task) {
  if (!task) return;
  PostTaskPayload(new TaskMessageData(std::move(task)), -1);
}

void Thread::PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task,
                             uint32_t milliseconds) {
  if (!task) return;
  PostTaskPayload(new TaskMessageData(std::move(task)), milliseconds);
}

void Thread::PostTaskPayload(TaskPayload* payload, int64_t delay_ms) {
  if (delay_ms < 0) {
    PushTask(payload);
    return;
  }
  PostDelayed(RTC_FROM_HERE,
              static_cast<int>(std::min<int64_t>(delay_ms, std::numeric_limits<int>::max())),
              task_handler_.get(), 0, payload);
}

void Thread::PushTask(TaskPayload* payload) {
  if (quitting_.load(std::memory_order_acquire)) {
    delete payload;
    return;
  }
  MessageHandler* handler = task_handler_.get();
  if (!handler->has_pending_.load(std::memory_order_relaxed)) {
    handler->has_pending_.store(true, std::memory_order_release);
  }
  payload->posted_ms_ = vedodado::WallClockMs();
  // Counted before it can run, so that a finish never precedes its post.
  monitor_->OnTaskPosted();
  if (mutex_.try_lock()) {
    // Uncontended: straight into the list, which the loop reads in order
    // without walking the payloads.
    bool wake = false;
    bool dropped = quitting_.load(std::memory_order_relaxed);
    if (!dropped) {
      TakeIncomingLocked();
      Message msg;
      msg.posted_from = RTC_FROM_HERE;
      msg.phandler = handler;
      msg.pdata = payload;
      messages_.push_back({msg, nullptr, payload->posted_ms_});
      posts_.store(posts_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      wake = waiting_.load(std::memory_order_relaxed);
      waiting_.store(false, std::memory_order_relaxed);
    }
    mutex_.unlock();
    if (dropped) delete payload;
    if (wake) ss_->WakeUp();
    return;
  }
  // Contended: pushed without waiting for the lock.
  TaskPayload* head = incoming_.load(std::memory_order_relaxed);
  do {
    payload->next_ = head;
  } while (!incoming_.compare_exchange_weak(head, payload, std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
  if (quitting_.load(std::memory_order_seq_cst)) {
    // Quit() took what was pushed before it; what is left was posted while
    // quitting and is dropped, unless the thread restarted meanwhile.
    TaskPayload* dropped = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (quitting_.load(std::memory_order_relaxed)) dropped = DetachIncoming();
    }
    while (dropped) {
      TaskPayload* next = dropped->next_;
      delete dropped;
      dropped = next;
    }
    return;
  }
  if (waiting_.load(std::memory_order_seq_cst) &&
      waiting_.exchange(false, std::memory_order_acq_rel)) {
    ss_->WakeUp();
  }
}

Thread::TaskPayload* Thread::DetachIncoming() const {
  return vedodado::ReverseLinked(incoming_.exchange(nullptr, std::memory_order_acquire),
                                 &TaskPayload::next_);
}

void Thread::TakeIncomingLocked() const {
  // Sequentially consistent: Quit() and a racing push each see the other.
  if (incoming_.load(std::memory_order_seq_cst) == nullptr) return;
  // One walk over the pushed list, newest first, each in front of the one
  // after it: the nodes lie in payloads the loop has not touched yet.
  Message msg;
  msg.posted_from = RTC_FROM_HERE;
  msg.phandler = task_handler_.get();
  for (TaskPayload* payload = incoming_.exchange(nullptr, std::memory_order_acquire); payload;
       payload = payload->next_) {
    msg.pdata = payload;
    arrivals_.push_front({msg, nullptr, payload->posted_ms_});
  }
  if (messages_.empty()) {
    messages_.swap(arrivals_);
    return;
  }
  Pending pending;
  while (!arrivals_.empty()) {
    arrivals_.pop_front(&pending);
    messages_.push_back(std::move(pending));
  }
}

bool Thread::SetPriority(int priority) {
  priority_.store(priority, std::memory_order_relaxed);
  const PlatformThreadId tid = tid_.load(std::memory_order_acquire);
  if (tid == 0) {
    priority_pending_.store(true);
    return IsThreadPriorityLevel(priority);
  }
  return SetThreadPriorityLevel(tid, priority);
}

size_t Thread::size() const {
  std::lock_guard lock(mutex_);
  TakeIncomingLocked();
  std::lock_guard<std::mutex> batch_lock(batch_mutex_);
  return batch_.size() + messages_.size() + delayed_.size();
}

// ---------------------------------------------------------------------------
// AutoThread

AutoThread::AutoThread() : Thread(std::make_unique<PhysicalSocketServer>()) {
  WrapCurrent();
}

AutoThread::~AutoThread() {
  Stop();
  UnwrapCurrent();
}

}  // namespace rtc
