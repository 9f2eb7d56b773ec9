#pragma once

// rtc::Thread: an operating-system thread with a message queue.
//
// Guarantees:
// - Messages posted with Post() run in posting order, one at a time, on the
//   thread; delayed messages run no earlier than their delay, in due order
//   (equal due times in posting order), behind the messages already queued
//   when they fall due.
// - Clear(handler, id) removes pending messages of a handler (null: any)
//   and id (MQID_ANY: any) and deletes their payloads unless the caller
//   collects them.
// - Invoke()/Send() run synchronously on the thread: inline when called on
//   it, otherwise the call is queued behind the messages already posted and
//   the caller blocks. A blocked caller that is itself an rtc::Thread keeps
//   serving synchronous calls made to it (ahead of its own queue), so
//   threads invoking each other do not deadlock. Synchronous calls to a thread that
//   is quitting are not run (Invoke then answers a value-initialised result).
// - Stop() quits the loop, joins the OS thread and deletes the payloads of
//   the messages still pending; posts made while quitting are dropped (their
//   payload deleted at once). The destructor stops the thread.
// - Thread::Current() is the thread object of the calling OS thread: the one
//   it was started by, wrapped with, or set through ThreadManager.
// - Every message queue counts its messages in a TaskMonitor (id: the
//   thread object's address, name "MessageQueue <address>"), registered
//   under the thread's name while a started thread runs: posts (delayed
//   messages when they fall due), and each dispatch's queueing delay and run
//   time.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "src/vexa/base/adaptive_mutex.h"
#include "src/vexa/base/ring_deque.h"
#include "webrtc/api/task_queue/queued_task.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/platform_thread_types.h"

namespace vedodado {
class TaskMonitor;
}  // namespace vedodado

namespace rtc {

class SocketServer;
class Thread;

// Runs instead of the message loop when given to Thread::Start.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;
};

class ThreadManager {
 public:
  static ThreadManager* Instance();

  // The rtc::Thread of the calling OS thread, or null.
  Thread* CurrentThread();
  // Makes `thread` the calling OS thread's rtc::Thread (null: none).
  void SetCurrentThread(Thread* thread);
  // The calling OS thread's rtc::Thread; when it has none, wraps it in a new
  // Thread with a physical socket server, owned by the manager and freed by
  // UnwrapCurrentThread() or when the OS thread ends.
  Thread* WrapCurrentThread();
  void UnwrapCurrentThread();

  // Removes pending messages of `handler` from every thread (deleting their
  // payloads). Called when a handler is destroyed.
  void ClearAllMessages(MessageHandler* handler);

 private:
  friend class Thread;
  ThreadManager() = default;
  void Add(Thread* thread);
  void Remove(Thread* thread);

  std::mutex mutex_;
  std::map<Thread*, bool> threads_;
};

class Thread {
 public:
  static constexpr int kForever = -1;

  // A thread with its own NullSocketServer (no sockets).
  Thread();
  // Uses `ss` (not owned; must outlive the thread).
  explicit Thread(SocketServer* ss);
  explicit Thread(std::unique_ptr<SocketServer> ss);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Stops the thread. Derived classes that handle their own messages should
  // call Stop() in their destructor, before their members go.
  virtual ~Thread();

  // A thread whose socket server owns real sockets (epoll).
  static std::unique_ptr<Thread> CreateWithSocketServer();
  // A thread without sockets.
  static std::unique_ptr<Thread> Create();

  static Thread* Current();

  SocketServer* socketserver() const { return ss_; }

  // Sets the name before Start (false once started). With `obj`, " 0x%p" of
  // it is appended. The OS thread name is cut to 15 characters.
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }

  // Starts the OS thread running the message loop, or `runnable` instead.
  // False when it already runs.
  virtual bool Start(Runnable* runnable = nullptr);
  // Quit() and Join(), then deletes the payloads of pending messages. On the
  // thread itself it only quits (the loop ends after the current message).
  virtual void Stop();
  // Runs the message loop on the calling thread until Quit().
  virtual void Run();

  // Ends the message loop after the current message; releases pending
  // synchronous callers without running their calls.
  void Quit();
  bool IsQuitting() const { return quitting_.load(std::memory_order_acquire); }
  // Clears the quitting state so the loop can run again.
  void Restart();

  // Processes messages for `cms` milliseconds (kForever: until quit). False
  // when the thread is quitting.
  bool ProcessMessages(int cms);

  bool IsCurrent() const { return Current() == this; }
  bool IsRunning() const;
  // The OS thread id once started or wrapped, else 0.
  PlatformThreadId thread_id() const { return tid_.load(std::memory_order_acquire); }

  // Makes this object the rtc::Thread of the calling OS thread, which then
  // serves its messages when it calls ProcessMessages/Run. False when the
  // OS thread already has one.
  bool WrapCurrent();
  void UnwrapCurrent();

  // Posting. The thread takes the message; `pdata` goes to the handler.
  virtual void Post(const Location& posted_from, MessageHandler* phandler,
                    uint32_t id = 0, MessageData* pdata = nullptr,
                    bool time_sensitive = false);
  virtual void PostDelayed(const Location& posted_from, int delay_ms,
                           MessageHandler* phandler, uint32_t id = 0,
                           MessageData* pdata = nullptr);
  // Runs the message at `run_at_ms` of rtc::TimeMillis().
  virtual void PostAt(const Location& posted_from, int64_t run_at_ms,
                      MessageHandler* phandler, uint32_t id = 0,
                      MessageData* pdata = nullptr);
  // Removes pending (and delayed) messages that match; their payloads are
  // moved to `removed` when given, else deleted.
  virtual void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY,
                     MessageList* removed = nullptr);
  // Runs the message synchronously on the thread (see the header comment).
  virtual void Send(const Location& posted_from, MessageHandler* phandler,
                    uint32_t id = 0, MessageData* pdata = nullptr);

  // Runs `functor` on the thread and returns its result.
  template <class ReturnT, class FunctorT>
  ReturnT Invoke(const Location& posted_from, FunctorT&& functor) {
    FunctorMessageHandler<ReturnT, FunctorT> handler(
        std::forward<FunctorT>(functor));
    Send(posted_from, &handler);
    return handler.MoveResult();
  }

  // Task-queue style posting: the task runs once on the thread (and is
  // deleted unrun when the thread stops first).
  void PostTask(std::unique_ptr<webrtc::QueuedTask> task);
  void PostDelayedTask(std::unique_ptr<webrtc::QueuedTask> task,
                       uint32_t milliseconds);
  // A closure travels in the message's payload itself: one allocation.
  template <class Closure,
            class = std::enable_if_t<!std::is_convertible_v<
                Closure, std::unique_ptr<webrtc::QueuedTask>>>>
  void PostTask(Closure&& closure) {
    PostTaskPayload(new ClosurePayload<Closure>(std::forward<Closure>(closure)), -1);
  }
  template <class Closure,
            class = std::enable_if_t<!std::is_convertible_v<
                Closure, std::unique_ptr<webrtc::QueuedTask>>>>
  void PostDelayedTask(Closure&& closure, uint32_t milliseconds) {
    PostTaskPayload(new ClosurePayload<Closure>(std::forward<Closure>(closure)),
                    milliseconds);
  }

  // Payload of a posted task; the thread deletes it after the run. It is
  // also the node of the list posters push onto without a lock.
  class TaskPayload : public MessageData {
   public:
    virtual void RunTask() = 0;

   private:
    friend class Thread;
    TaskPayload* next_ = nullptr;
    int64_t posted_ms_ = 0;
  };

  // Sets the operating-system priority of the thread (a Windows priority
  // level, see platform_thread_types.h). Before Start the level is kept and
  // applied when the thread starts. False when the system refuses it.
  virtual bool SetPriority(int priority);
  int priority() const { return priority_.load(std::memory_order_relaxed); }

  // The thread this one is blocked on right now, or null: a synchronous
  // call it sent (during which it serves synchronous calls made to it) or a
  // Stop/Join (during which it serves nothing).
  const Thread* blocked_on() const { return blocked_on_.load(std::memory_order_acquire); }
  bool blocked_serving() const { return blocked_serving_.load(std::memory_order_acquire); }
  // True when a synchronous call from the calling thread to `target` could
  // never complete because `target` waits, directly or through other
  // threads, for the caller while serving nothing (it joins the caller).
  bool WaitsForCaller(const Thread* target) const;

  // Number of messages waiting (delayed ones included).
  size_t size() const;
  bool empty() const { return size() == 0; }

 protected:
  // Runs one message's handler.
  void Dispatch(Message* msg);

 private:
  template <class Closure>
  class ClosurePayload : public TaskPayload {
   public:
    explicit ClosurePayload(Closure&& closure)
        : closure_(std::forward<Closure>(closure)) {}
    void RunTask() override { closure_(); }

   private:
    std::decay_t<Closure> closure_;
  };
  // Posts the payload to the task handler; a delay of -1 posts it at once.
  void PostTaskPayload(TaskPayload* payload, int64_t delay_ms);

  struct SendItem;
  class QueuedTaskHandler;
  friend class ThreadManager;

  void Init();
  struct Pending {
    Message msg;
    SendItem* send = nullptr;  // set for synchronous calls
    int64_t posted_ms = 0;     // wall clock, for the monitor
  };
  // Dispatch between the monitor's start and finish counts.
  void DispatchCounted(Pending* pending);
  // Dispatches `pending` and then, while the next posted message is already
  // waiting, that one too: between two messages one clock reading ends the
  // first and starts the next in the monitor.
  void DispatchRun(Pending* pending);
  using PendingList = vedodado::RingDeque<Pending>;
  // Takes the next message without waiting when no delayed message has
  // fallen due; false otherwise. Takes the batch's messages without the
  // posters' lock.
  bool TakeReady(Pending* pending);
  // With mutex_ and batch_mutex_ held: pops the first message of the batch,
  // else of messages_, whose rest then becomes the batch.
  bool PopLocked(Pending* pending);
  // With mutex_ held: moves the delayed messages due at `now` behind the
  // waiting ones and republishes the next due time.
  void PromoteDueLocked(int64_t now);
  void UpdateNextDueLocked();
  // Takes the next message, waiting at most `cms_wait`; false when quitting
  // or the time ran out.
  bool Get(Pending* pending, int cms_wait);
  // Serves the synchronous calls waiting for this thread.
  void ReceiveSends();
  void ReleaseSends();
  void Join();
  void ClearAll();
  void ThreadBody(Runnable* runnable);
  void DeleteData(MessageList* removed);
  void Enqueue(Message msg, int64_t run_at_ms, bool delayed);
  // Pushes a task without the posters' lock.
  void PushTask(TaskPayload* payload);
  // Detaches the tasks pushed so far, oldest first.
  TaskPayload* DetachIncoming() const;
  // With mutex_ held: appends the pushed tasks to messages_.
  void TakeIncomingLocked() const;

  std::unique_ptr<SocketServer> own_ss_;
  SocketServer* ss_ = nullptr;
  std::unique_ptr<QueuedTaskHandler> task_handler_;
  std::string name_;

  // Held for a few instructions by each post: contended posters spin
  // briefly instead of sleeping.
  mutable vedodado::AdaptiveMutex mutex_;
  // Messages in posting order; the pushed tasks join them (under mutex_)
  // whenever the loop, a clear, a count or a locked post looks.
  mutable PendingList messages_;
  // Tasks posted without the lock, newest first. Anyone holding mutex_ may
  // detach the whole list.
  alignas(64) mutable std::atomic<TaskPayload*> incoming_{nullptr};
  // The detached tasks being put in posting order (under mutex_; empty
  // between uses).
  mutable PendingList arrivals_;
  // Bumped under mutex_ by every locked post, so that the loop, before it
  // sleeps, can see one arrive without the lock.
  alignas(64) std::atomic<uint32_t> posts_{0};
  // The front part of the waiting messages, which the loop took over from
  // messages_ in one step and takes one by one without the posters' lock.
  // Guarded by batch_mutex_ (whoever needs both takes mutex_ first); only
  // the loop adds to it, and only when it is empty.
  mutable std::mutex batch_mutex_;
  PendingList batch_;
  // Keyed by (due time in ms, posting sequence).
  std::map<std::pair<int64_t, uint64_t>, Message> delayed_;
  uint64_t delayed_seq_ = 0;
  // Due time of the first delayed message (kNoDue: none); written under
  // mutex_, read by the loop between messages without it.
  static constexpr int64_t kNoDue = INT64_MAX;
  std::atomic<int64_t> next_due_ms_{kNoDue};
  // Synchronous calls in the lists (at least): raised under mutex_ before
  // one is queued, lowered after one is taken out.
  std::atomic<int> sends_queued_{0};
  // Set under mutex_ by Get() when it found nothing to run and is about to
  // wait on the socket server; only then does a post wake the thread. A
  // lock-free push and the loop's last look before it sleeps each see the
  // other's write (both sequentially consistent).
  std::atomic<bool> waiting_{false};
  std::atomic<bool> quitting_{false};
  std::atomic<const Thread*> blocked_on_{nullptr};
  std::atomic<bool> blocked_serving_{false};

  std::mutex thread_mutex_;  // guards thread_ in Start/Join
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<PlatformThreadId> tid_{0};
  std::atomic<int> priority_{0};
  std::atomic<bool> priority_pending_{false};
  bool wrapped_ = false;
  std::shared_ptr<vedodado::TaskMonitor> monitor_;
};

// Wraps the calling OS thread in a Thread for the object's lifetime (tests
// and programs that run a loop on their main thread).
class AutoThread : public Thread {
 public:
  AutoThread();
  ~AutoThread() override;
};

}  // namespace rtc
