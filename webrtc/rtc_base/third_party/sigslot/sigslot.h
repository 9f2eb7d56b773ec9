#pragma once

// Signals and slots: type-safe callbacks from a signal to member functions of
// receiver objects, with automatic disconnection when either side dies.
//
//   class Receiver : public sigslot::has_slots<> {
//    public:
//     void OnData(const char* data, size_t size);
//   };
//   sigslot::signal2<const char*, size_t> SignalData;
//   SignalData.connect(&receiver, &Receiver::OnData);
//   SignalData(data, size);  // calls receiver.OnData(data, size)
//
// Threading policies: `single_threaded` takes no locks (signal and receivers
// used on one thread); `multi_threaded_local` (the default) guards each
// signal and each receiver with its own recursive mutex (never holding a
// receiver's lock while taking a signal's); and
// `multi_threaded_global` uses one process-wide recursive mutex. Slots run on
// the emitting thread while the signal's lock is held. Destroying a receiver
// and emitting a signal that calls it on two threads at once is an error
// under every policy. A slot may destroy the signal itself (delete its
// owner): the emission then ends at once.
//
// Copying a receiver does not copy its connections: the copy starts
// unconnected.

#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <type_traits>

#ifndef SIGSLOT_DEFAULT_MT_POLICY
#define SIGSLOT_DEFAULT_MT_POLICY multi_threaded_local
#endif

namespace sigslot {

class single_threaded {
 public:
  void lock() {}
  void unlock() {}
};

class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // Each object keeps its own mutex; copies get a fresh one.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class multi_threaded_global {
 public:
  void lock() { mutex().lock(); }
  void unlock() { mutex().unlock(); }

 private:
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex* m = new std::recursive_mutex();
    return *m;
  }
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : mutex_(mtx) { mutex_->lock(); }
  ~lock_block() { mutex_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* mutex_;
};

class has_slots_interface;

class signal_base_interface {
 public:
  // A receiver is going away: forget every connection to it.
  virtual void slot_disconnect(has_slots_interface* slot) = 0;

 protected:
  virtual ~signal_base_interface() = default;
};

class has_slots_interface {
 public:
  virtual void signal_connect(signal_base_interface* sender) = 0;
  virtual void signal_disconnect(signal_base_interface* sender) = 0;
  virtual void disconnect_all() = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

// Base of every receiver. Destroying it disconnects it from every signal.
template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() = default;
  has_slots(const has_slots& other) : has_slots_interface(), mt_policy(other) {}
  has_slots& operator=(const has_slots&) { return *this; }
  ~has_slots() override { has_slots::disconnect_all(); }

  void signal_connect(signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.insert(sender);
  }

  void signal_disconnect(signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.erase(sender);
  }

  void disconnect_all() override {
    std::set<signal_base_interface*> senders;
    {
      lock_block<mt_policy> lock(this);
      senders.swap(senders_);
    }
    // Called without this receiver's lock: locks are only ever nested
    // signal first, receiver second.
    for (signal_base_interface* sender : senders) sender->slot_disconnect(this);
  }

 private:
  std::set<signal_base_interface*> senders_;
};

template <class mt_policy, class... Args>
class signal_with_thread_policy : public signal_base_interface,
                                  public mt_policy {
 public:
  signal_with_thread_policy() = default;
  // A copied signal starts without connections.
  signal_with_thread_policy(const signal_with_thread_policy& other)
      : signal_base_interface(), mt_policy(other) {}
  signal_with_thread_policy& operator=(const signal_with_thread_policy&) =
      delete;
  // A slot may destroy the signal (typically by deleting its owner) while
  // it is being emitted on this thread: the interrupted emissions are told to
  // stop and the locks they hold are given back before the members go.
  ~signal_with_thread_policy() override {
    this->lock();
    int interrupted = 0;
    for (emit_frame* f = frames_; f; f = f->outer) {
      f->destroyed = true;
      ++interrupted;
    }
    frames_ = nullptr;
    this->unlock();
    disconnect_all();
    for (int i = 0; i < interrupted; ++i) this->unlock();
  }

  // Connects `object->method`. Connecting the same pair twice calls it twice.
  template <class Dest>
  void connect(Dest* object, void (Dest::*method)(Args...)) {
    static_assert(std::is_base_of_v<has_slots_interface, Dest>,
                  "receivers derive from sigslot::has_slots");
    static_assert(sizeof(method) <= sizeof(connection::method),
                  "member function pointer too large");
    connection c;
    c.dest = object;
    c.object = object;
    std::memcpy(c.method, &method, sizeof(method));
    c.invoke = &invoke_member<Dest>;
    {
      lock_block<mt_policy> lock(this);
      connections_.push_back(c);
    }
    object->signal_connect(this);
  }

  // Removes every connection to `object`.
  void disconnect(has_slots_interface* object) {
    bool found;
    {
      lock_block<mt_policy> lock(this);
      found = remove_connections(object);
    }
    if (found) object->signal_disconnect(this);
  }

  void disconnect_all() {
    std::set<has_slots_interface*> dests;
    {
      lock_block<mt_policy> lock(this);
      for (connection& c : connections_) {
        if (c.dest) dests.insert(c.dest);
      }
      for (has_slots_interface* d : dests) remove_connections(d);
    }
    for (has_slots_interface* d : dests) d->signal_disconnect(this);
  }

  bool has_connections() const {
    lock_block<mt_policy> lock(const_cast<signal_with_thread_policy*>(this));
    for (const connection& c : connections_) {
      if (c.dest) return true;
    }
    return false;
  }
  bool is_empty() const { return !has_connections(); }

  // Calls every connected slot, in connection order. Slots connected while
  // the signal is emitted are first called by the next emission; slots
  // disconnected during the emission are not called any more. A slot that
  // destroys the signal ends the emission: nothing of the signal is touched
  // after that slot returns.
  void emit(Args... args) {
    emit_frame frame;
    this->lock();
    frame.outer = frames_;
    frames_ = &frame;
    ++emit_depth_;
    size_t n = connections_.size();
    auto it = connections_.begin();
    for (size_t i = 0; i < n; ++i, ++it) {
      if (!it->dest) continue;
      it->invoke(*it, args...);
      if (frame.destroyed) return;  // the destructor released our lock
    }
    frames_ = frame.outer;
    if (--emit_depth_ == 0 && has_dead_) {
      connections_.remove_if([](const connection& c) { return !c.dest; });
      has_dead_ = false;
    }
    this->unlock();
  }
  void operator()(Args... args) { emit(args...); }

  void slot_disconnect(has_slots_interface* slot) override {
    lock_block<mt_policy> lock(this);
    remove_connections(slot);
  }

 private:
  struct connection {
    has_slots_interface* dest = nullptr;  // null: disconnected
    void* object = nullptr;
    alignas(void*) unsigned char method[2 * sizeof(void*)] = {};
    void (*invoke)(const connection&, Args...) = nullptr;
  };

  template <class Dest>
  static void invoke_member(const connection& c, Args... args) {
    void (Dest::*method)(Args...);
    std::memcpy(&method, c.method, sizeof(method));
    (static_cast<Dest*>(c.object)->*method)(args...);
  }

  // Called with the lock held. While an emission runs, entries are only
  // marked and erased when the outermost emission ends.
  bool remove_connections(has_slots_interface* dest) {
    bool found = false;
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->dest != dest) {
        ++it;
        continue;
      }
      found = true;
      if (emit_depth_ > 0) {
        it->dest = nullptr;
        has_dead_ = true;
        ++it;
      } else {
        it = connections_.erase(it);
      }
    }
    return found;
  }

  // One per emission in progress on the emitting thread's stack, innermost
  // first; guarded by the signal's lock.
  struct emit_frame {
    emit_frame* outer = nullptr;
    bool destroyed = false;
  };

  std::list<connection> connections_;
  emit_frame* frames_ = nullptr;
  int emit_depth_ = 0;
  bool has_dead_ = false;
};

template <class... Args>
using signal = signal_with_thread_policy<SIGSLOT_DEFAULT_MT_POLICY, Args...>;

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal0 = signal_with_thread_policy<mt_policy>;
template <class A1, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal1 = signal_with_thread_policy<mt_policy, A1>;
template <class A1, class A2, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal2 = signal_with_thread_policy<mt_policy, A1, A2>;
template <class A1, class A2, class A3,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal3 = signal_with_thread_policy<mt_policy, A1, A2, A3>;
template <class A1, class A2, class A3, class A4,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal4 = signal_with_thread_policy<mt_policy, A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal5 = signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal6 = signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal7 =
    signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6, A7>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class A8, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal8 =
    signal_with_thread_policy<mt_policy, A1, A2, A3, A4, A5, A6, A7, A8>;

}  // namespace sigslot
