#pragma once

// The configuration dispatcher. It has no lock of its own: its owner calls it
// from one thread at a time. Without a notify thread observers run inside
// `dispatch` on the caller's thread and must not change the registrations of
// this dispatcher from there; with one, deliveries are posted to it (and
// dropped when the dispatcher goes first) and registrations must be changed on
// that thread.

#include <map>
#include <set>
#include <unordered_map>

#include "src/vexa/engine/media/vx_config_dispatcher.h"
#include "webrtc/rtc_base/async_invoker.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXConfigDispatcherImpl : public VXConfigDispatcherInterface {
 public:
  explicit VXConfigDispatcherImpl(rtc::Thread* notify_thread = nullptr);
  ~VXConfigDispatcherImpl() override;

  void add_config_parser(std::shared_ptr<VXConfigParser> parser) override;
  void add_observer(int32_t type, VXConfigObserver* observer) override;
  void remove_observer(int32_t type, VXConfigObserver* observer) override;
  void dispatch(const std::string& text) override;
  VXConfigValueMap get_config(int32_t type) override;

  // False when an observer destroyed the dispatcher during the call.
  bool notify_observer(int32_t type, const VXConfigValueMap& values);

 private:
  // False when an observer destroyed the dispatcher.
  bool deliver(int32_t type, const VXConfigValueMap& values);

  std::unordered_map<int32_t, std::set<VXConfigObserver*>> observers_;
  std::vector<std::shared_ptr<VXConfigParser>> parsers_;
  std::unordered_map<int32_t, VXConfigValueMap> cache_;
  rtc::Thread* notify_thread_;
  // Expires with the dispatcher: an observer may destroy it mid-delivery.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last member: destroyed first, dropping pending deliveries.
  std::unique_ptr<rtc::AsyncInvoker> invoker_;
};

}  // namespace vexa
