#pragma once

// Fills the send-side controller's settings records from the engine's
// network settings (the block the engine configuration is applied to). Every
// field the network settings carry arrives set; fields they do not carry stay
// unset and take the controller's defaults.

#include "src/vexa/nodes/network/bandwidth_estimation/send_side_congestion_config.h"

namespace vexa {

struct VXNetworkSettings;
struct VnmConfigure;

struct SendSideConfigs {
  CongestionControlConfig congestion;
  PacerConfig pacer;
  SendSideFeatureConfig feature;
  RateConstraints rates;
};

// `configure` is the last applied document's network section: the keys it
// carries that the network settings do not (remote low-loss substitution, the
// air-play policy) arrive with their defaults without one.
SendSideConfigs SendSideConfigsFromSettings(const VXNetworkSettings& settings,
                                            const VnmConfigure* configure = nullptr);

// The bandwidth allocation's settings: the audio, video and screen blocks of
// the network settings, and the switches of the last applied configuration
// document's "desired_bwa" section (off without one).
BandwidthAllocationConfig AllocationConfigFromSettings(const VXNetworkSettings& settings,
                                                       const VnmConfigure* configure);

}  // namespace vexa
