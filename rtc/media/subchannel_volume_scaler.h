// The room's sub-channel volume scaler. It keeps what the room hands it —
// its switch, the join's sub-channel volume settings and the subscription
// changes — and nothing more: no operation here changes any audio.
#pragma once

#include <cstdint>
#include <vector>

namespace vedodado {

// The join answer's "subChannel_volume" settings.
struct SubChannelVolumeScaleConfig {
  int32_t volume_indicate_interval = 0;
  int32_t channel_switch_delay = 0;
  int64_t volume_scale = 0;

  bool operator==(const SubChannelVolumeScaleConfig& o) const {
    return volume_indicate_interval == o.volume_indicate_interval &&
           channel_switch_delay == o.channel_switch_delay && volume_scale == o.volume_scale;
  }
};

class SubChannelVolumeScaler {
 public:
  struct SubscriptionChange {
    int32_t first;
    int32_t second;
    int32_t third;
    bool operator==(const SubscriptionChange& o) const {
      return first == o.first && second == o.second && third == o.third;
    }
  };

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  void SetConfig(const SubChannelVolumeScaleConfig& config) { config_ = config; }
  void OnSubscriptionChanged(int32_t first, int32_t second, int32_t third) {
    changes_.push_back(SubscriptionChange{first, second, third});
  }

  bool enabled() const { return enabled_; }
  const SubChannelVolumeScaleConfig& config() const { return config_; }
  const std::vector<SubscriptionChange>& subscription_changes() const { return changes_; }

 private:
  bool enabled_ = false;
  SubChannelVolumeScaleConfig config_;
  std::vector<SubscriptionChange> changes_;
};

}  // namespace vedodado
