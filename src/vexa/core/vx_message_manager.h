#pragma once

// Routing of engine messages to the handlers that subscribed for them.
//
// Delivery is synchronous: `dispatch` calls every matching handler on the
// sending thread before it returns. Lock order: the manager's reader/writer
// guard, then a subscription's entry lock. A subscription's entry lock is held
// from its collection until its handler returns, so deliveries to one
// subscription are serialised and `unsubscribe` waits for a delivery in
// progress. The entry lock is not re-entrant: a handler must not cause the
// same message to be dispatched to its own subscription on its thread, nor
// subscribe or unsubscribe from inside `handle_message`.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/base/rw_guard.h"
#include "src/vexa/base/vx_message.h"

namespace vexa {

// Receiver base of every node and pipeline manager.
class VXMessageHandler {
 public:
  virtual ~VXMessageHandler() = default;
  // Offered every matching message; true when handled.
  virtual bool handle_message(const VXMessage& message) = 0;

  const std::string& handler_name() const { return handler_name_; }

 protected:
  void set_handler_name(std::string name) { handler_name_ = std::move(name); }

 private:
  std::string handler_name_;
};

class VXMessageManager {
 public:
  VXMessageManager();
  VXMessageManager(const VXMessageManager&) = delete;
  VXMessageManager& operator=(const VXMessageManager&) = delete;
  virtual ~VXMessageManager();

  // 0 added; 6 when the handler is already subscribed under an equivalent
  // filter (nothing changes).
  int32_t subscribe(VXMessageHandler* handler, const VXMessageFilter& filter);
  // 0 removed; 7 when the filter or the handler under it is unknown.
  int32_t unsubscribe(VXMessageHandler* handler, const VXMessageFilter& filter);
  void unsubscribe_all(VXMessageHandler* handler);
  // 0 when at least one handler was called; 3 when nothing is subscribed; 4
  // when no subscription matches. The caller keeps the message.
  int32_t dispatch(const VXMessage& message);

  // Subscriptions held now (filters × handlers), for diagnostics and tests.
  size_t subscription_count() const;
  size_t filter_count() const;

 private:
  using Entries = std::map<VXMessageHandler*, std::unique_ptr<std::mutex>>;

  mutable vedodado::RWGuard lock_;
  std::map<VXMessageFilter, Entries> table_;
};

}  // namespace vexa
