#include "p2p/base/regathering_controller.h"

#include "p2p/base/port_allocator.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {

BasicRegatheringController::BasicRegatheringController(const Config& config, rtc::Thread* thread)
    : config_(config), thread_(thread), alive_(std::make_shared<bool>(true)) {}

BasicRegatheringController::~BasicRegatheringController() { *alive_ = false; }

void BasicRegatheringController::Start() {
  started_ = true;
  ScheduleOnFailed();
  ScheduleOnAll();
}

void BasicRegatheringController::SetConfig(const Config& config) {
  bool failed_changed =
      config.regather_on_failed_networks_interval != config_.regather_on_failed_networks_interval;
  bool all_changed = config.regather_on_all_networks_interval_range !=
                     config_.regather_on_all_networks_interval_range;
  config_ = config;
  if (!started_) return;
  if (failed_changed) ScheduleOnFailed();
  if (all_changed) ScheduleOnAll();
}

void BasicRegatheringController::set_allocator_session(PortAllocatorSession* session) {
  session_ = session;
}

void BasicRegatheringController::ScheduleOnFailed() {
  uint64_t epoch = ++failed_epoch_;
  int delay = config_.regather_on_failed_networks_interval;
  if (delay <= 0) return;
  std::weak_ptr<bool> alive = alive_;
  thread_->PostDelayedTask(
      [this, alive, epoch] {
        if (alive.expired()) return;
        RegatherOnFailed(epoch);
      },
      static_cast<uint32_t>(delay));
}

void BasicRegatheringController::ScheduleOnAll() {
  uint64_t epoch = ++all_epoch_;
  if (!config_.regather_on_all_networks_interval_range) return;
  std::weak_ptr<bool> alive = alive_;
  thread_->PostDelayedTask(
      [this, alive, epoch] {
        if (alive.expired()) return;
        RegatherOnAll(epoch);
      },
      static_cast<uint32_t>(SampleAllDelay()));
}

int BasicRegatheringController::SampleAllDelay() const {
  auto [lo, hi] = *config_.regather_on_all_networks_interval_range;
  if (lo < 0) lo = 0;
  if (hi <= lo) return lo;
  uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  return lo + static_cast<int>(CreateRandomUint64() % span);
}

// Only a session at rest after its gathering (cleared, as continual
// gathering leaves it) regathers; the timer goes on either way.
void BasicRegatheringController::RegatherOnFailed(uint64_t epoch) {
  if (epoch != failed_epoch_) return;
  if (session_ && session_->IsCleared()) {
    session_->RegatherOnFailedNetworks();
  }
  if (epoch == failed_epoch_) ScheduleOnFailed();
}

void BasicRegatheringController::RegatherOnAll(uint64_t epoch) {
  if (epoch != all_epoch_) return;
  if (session_ && session_->IsCleared()) {
    session_->RegatherOnAllNetworks();
  }
  if (epoch == all_epoch_) ScheduleOnAll();
}

}  // namespace cricket
