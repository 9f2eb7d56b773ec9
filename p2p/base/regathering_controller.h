// Regathers the candidates of the ICE channel's current allocator session:
// on failed networks every fixed interval, and on all networks after a
// random delay drawn from a range each time.
#pragma once

#include <memory>
#include <optional>
#include <utility>


namespace rtc {
class Thread;
}

namespace cricket {

class PortAllocatorSession;

class BasicRegatheringController {
 public:
  struct Config {
    std::optional<std::pair<int, int>> regather_on_all_networks_interval_range;
    int regather_on_failed_networks_interval = 300000;
    bool operator==(const Config& o) const {
      return regather_on_all_networks_interval_range ==
                 o.regather_on_all_networks_interval_range &&
             regather_on_failed_networks_interval == o.regather_on_failed_networks_interval;
    }
  };

  BasicRegatheringController(const Config& config, rtc::Thread* thread);
  ~BasicRegatheringController();

  // Arms both timers; the first regathering comes one interval later.
  void Start();
  // Re-arms a timer only when its setting changed (and the controller runs).
  void SetConfig(const Config& config);
  // The session regathering works on; null stops regathering until the next.
  void set_allocator_session(PortAllocatorSession* session);

  bool started() const { return started_; }
  const Config& config() const { return config_; }

 private:
  void ScheduleOnFailed();
  void ScheduleOnAll();
  void RegatherOnFailed(uint64_t epoch);
  void RegatherOnAll(uint64_t epoch);
  int SampleAllDelay() const;

  Config config_;
  rtc::Thread* thread_;
  PortAllocatorSession* session_ = nullptr;
  bool started_ = false;
  // A timer runs only while its epoch is the current one.
  uint64_t failed_epoch_ = 0;
  uint64_t all_epoch_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace cricket
