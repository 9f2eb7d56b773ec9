#include "src/vexa/nodes/network/bandwidth_estimation/remote_estimator_proxy.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
std::atomic<int32_t> g_default_interval_ms{100};
std::atomic<float> g_low_bandwidth_factor{1.0f};

// Header, reference time and counts; each received packet then costs at most
// two bytes of status and two of delta, and a run of lost packets two bytes
// per 8191 statuses (run-length chunks).
constexpr size_t kFeedbackHeaderBytes = 20;
constexpr size_t kRunLength = 8191;
}  // namespace

void RemoteEstimatorProxy::set_feedback_interval_defaults(int32_t interval_ms, float factor) {
  g_default_interval_ms = interval_ms;
  g_low_bandwidth_factor = factor;
}

RemoteEstimatorProxy::RemoteEstimatorProxy(const VXClock* clock)
    : clock_(clock), last_process_time_ms_(now_ms()), send_interval_ms_(g_default_interval_ms) {}

RemoteEstimatorProxy::RemoteEstimatorProxy(const VXClock* clock, VXRtpTransportInterface* transport)
    : clock_(clock),
      transport_(transport),
      last_process_time_ms_(now_ms()),
      send_interval_ms_(g_default_interval_ms) {}

bool RemoteEstimatorProxy::transport_waiting() const {
  const auto* internal = dynamic_cast<const VXNetRtpTransportInternal*>(transport_);
  return internal != nullptr && internal->waiting_pipeline_count() != 0;
}

void RemoteEstimatorProxy::reset_locked() {
  last_process_time_ms_ = -1;
  media_ssrc_ = 0;
  feedback_packet_count_ = 0;
  unwrapper_ = SequenceNumberUnwrapper();
  window_start_seq_ = -1;
  packet_arrival_times_.clear();
  send_interval_ms_ = g_default_interval_ms;
  interval_factor_ = 1.0f;
  low_bandwidth_since_ms_ = -1;
}

void RemoteEstimatorProxy::reset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  reset_locked();
}

void RemoteEstimatorProxy::incoming_packet(int64_t arrival_time_ms, uint64_t /*packet_size*/,
                                           uint32_t ssrc, std::optional<uint16_t> transport_seq,
                                           bool update_media_ssrc,
                                           TransportFeedbackSenderInterface* feedback_sender) {
  if (!transport_seq) {
    RTC_LOG(LS_WARNING)
        << "RemoteEstimatorProxy: Incoming packet is missing the transport sequence number "
           "extension!";
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (jump_count_ >= 10) {
    RTC_LOG(LS_WARNING) << "remote estimator reset!";
    reset_locked();
    jump_count_ = 0;
  }
  if (update_media_ssrc) media_ssrc_ = ssrc;
  on_packet_arrival(*transport_seq, arrival_time_ms);
  const int64_t interval =
      static_cast<int64_t>(static_cast<float>(send_interval_ms_) * interval_factor_);
  if (now_ms() - last_process_time_ms_ > interval && feedback_sender && !transport_waiting()) {
    send_periodic_feedbacks(feedback_sender);
  }
}

void RemoteEstimatorProxy::on_packet_arrival(uint16_t seq, int64_t arrival_time_ms) {
  if (static_cast<uint64_t>(arrival_time_ms) > 9223372036854775ull) {
    RTC_LOG(LS_WARNING) << "Arrival time out of bounds: " << arrival_time_ms;
    return;
  }
  const int64_t result = unwrapper_.unwrap(seq);

  if (window_start_seq_ >= 0) {
    if (result > window_start_seq_ + 32767) {
      ++jump_count_;
      RTC_LOG(LS_WARNING) << "Skipping this sequence number (wrap is: " << seq
                          << ", unwrap is: " << result
                          << ") since it likely is reordered, but the unwrapperfailed to handle "
                             "it. Feedback window starts at "
                          << window_start_seq_ << ". Current total jump number: " << jump_count_;
      return;
    }
    if (std::llabs(result - window_start_seq_) > 5000) {
      ++jump_count_;
      RTC_LOG(LS_WARNING) << "Warning: this sequence number (wrap is: " << seq
                          << ", unwrap is: " << result
                          << ") since it likely is reordered, but the unwrappertry to handle it. "
                             "Feedback window starts at "
                          << window_start_seq_ << ". Current total jump number: " << jump_count_;
    } else {
      jump_count_ = 0;
    }
  } else {
    jump_count_ = 0;
  }

  if (packet_arrival_times_.lower_bound(window_start_seq_) == packet_arrival_times_.end()) {
    for (auto it = packet_arrival_times_.begin();
         it != packet_arrival_times_.end() && it->first < result &&
         arrival_time_ms - it->second >= 500;) {
      it = packet_arrival_times_.erase(it);
    }
  }
  if (window_start_seq_ < 0) {
    window_start_seq_ = seq;
  } else if (result < window_start_seq_) {
    window_start_seq_ = result;
  }
  packet_arrival_times_.emplace(result, arrival_time_ms);
}

bool RemoteEstimatorProxy::build_locked(TransportFeedbackRecord* packet) {
  auto it = packet_arrival_times_.lower_bound(window_start_seq_);
  if (window_start_seq_ < 0 || it == packet_arrival_times_.end()) return false;
  *packet = TransportFeedbackRecord();
  packet->base_sequence = static_cast<uint16_t>(window_start_seq_ & 0xffff);
  const int64_t base_us = it->second * 1000;
  packet->reference_time = static_cast<uint32_t>((base_us / 64000) & 0xffffff);
  packet->media_ssrc = media_ssrc_;
  packet->feedback_sequence = feedback_packet_count_++;
  int64_t prev_ticks = (base_us / 64000) * 64000 / 250;
  size_t bytes = kFeedbackHeaderBytes;
  for (; it != packet_arrival_times_.end(); ++it) {
    const int64_t ticks = it->second * 1000 / 250;
    const int64_t delta = ticks - prev_ticks;
    const size_t gap = static_cast<size_t>(it->first - window_start_seq_);
    const size_t statuses = gap + 1;
    const size_t need = bytes + 4 + 2 * ((gap + kRunLength - 1) / kRunLength);
    // Refused: a delta the format cannot carry, a full packet, or more
    // statuses than the count field holds.
    if (delta < INT16_MIN || delta > INT16_MAX || need > kMaxFeedbackBytes ||
        packet->packet_status_count + statuses > UINT16_MAX) {
      break;
    }
    bytes = need;
    packet->received.push_back(
        {static_cast<uint16_t>(it->first & 0xffff), static_cast<int16_t>(delta)});
    packet->packet_status_count = static_cast<uint16_t>(packet->packet_status_count + statuses);
    prev_ticks = ticks;
    window_start_seq_ = it->first + 1;
  }
  return !packet->received.empty();
}

bool RemoteEstimatorProxy::build_feedback_packet(TransportFeedbackRecord* packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return build_locked(packet);
}

void RemoteEstimatorProxy::send_periodic_feedbacks(TransportFeedbackSenderInterface* sender) {
  last_process_time_ms_ = now_ms();
  TransportFeedbackRecord packet;
  while (build_locked(&packet)) sender->send_transport_feedback(packet);
}

void RemoteEstimatorProxy::set_low_bandwidth_mode(int64_t now_ms, bool low_bandwidth) {
  if (low_bandwidth) {
    low_bandwidth_since_ms_ = now_ms;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    interval_factor_ = g_low_bandwidth_factor;
    return;
  }
  if (low_bandwidth_since_ms_ == -1 ||
      (low_bandwidth_since_ms_ > 0 && now_ms - low_bandwidth_since_ms_ > 3000)) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    interval_factor_ = 1.0f;
    low_bandwidth_since_ms_ = -1;
  }
}

void RemoteEstimatorProxy::on_bitrate_changed(int64_t bitrate_bps) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const double rate = std::clamp(0.05 * static_cast<double>(bitrate_bps), 2176.0, 10880.0);
  send_interval_ms_ = static_cast<int64_t>(0.5 + 544000.0 / rate);
}

int64_t RemoteEstimatorProxy::time_until_next_process() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (last_process_time_ms_ == -1) return 0;
  const int64_t interval =
      static_cast<int64_t>(static_cast<float>(send_interval_ms_) * interval_factor_);
  const int64_t left = interval + last_process_time_ms_ - now_ms();
  return left > 0 ? left : 0;
}

float RemoteEstimatorProxy::interval_factor() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return interval_factor_;
}

int64_t RemoteEstimatorProxy::jump_count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return jump_count_;
}

size_t RemoteEstimatorProxy::recorded_count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return packet_arrival_times_.size();
}

}  // namespace vexa
