// Feeds feedback records built from arbitrary bytes (as a parser of the
// transport-wide feedback message would hand them on) to the adapter, and
// its reports to the controller and the link-quality estimator, with sent
// packets in between.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vexa_network_controller.h"
#include "src/vexa/nodes/network/bandwidth_estimation/net_link_quality_estimation.h"
#include "src/vexa/nodes/network/bandwidth_estimation/transport_feedback_adapter.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  uint32_t take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes && left > 0; ++i, --left) v = (v << 8) | *p++;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexa::TransportFeedbackAdapter adapter;
  vexa::VexaNetworkControllerSettings settings;
  settings.delay_based_enabled = true;
  settings.link_quality_enabled = true;
  vexa::VexaNetworkController controller(settings, nullptr);
  vexa::NetLinkQualityEstimation quality;
  Reader r{data, size};
  int64_t now_us = 1000000;
  uint16_t next_seq = static_cast<uint16_t>(r.take(2));
  while (r.left > 0) {
    const uint32_t op = r.take(1);
    now_us += r.take(2) * 100;
    if (op % 2 == 0) {
      const int count = static_cast<int>(r.take(1) % 32);
      for (int i = 0; i < count; ++i) {
        vexa::PacingInfo pacing;
        if (op & 4) {
          pacing.probe_cluster_id = static_cast<int32_t>(op >> 3);
          pacing.probe_cluster_min_probes = static_cast<int32_t>(r.take(1));
          pacing.probe_cluster_min_bytes = static_cast<int32_t>(r.take(2));
        }
        adapter.add_packet(1, next_seq, r.take(2), pacing, now_us, 0, 0, 2);
        vexa::SentPacketNotice n;
        n.packet_id = next_seq++;
        n.send_time_ms = now_us / 1000;
        n.included_in_feedback = true;
        if (auto sent = adapter.process_sent_packet(n)) controller.on_sent_packet(*sent);
      }
    } else {
      vexa::TransportFeedbackRecord fb;
      fb.reference_time = r.take(3);
      fb.base_sequence = static_cast<uint16_t>(r.take(2));
      fb.packet_status_count = static_cast<uint16_t>(r.take(2));
      const int received = static_cast<int>(r.take(1));
      for (int i = 0; i < received && r.left > 0; ++i) {
        fb.received.push_back({static_cast<uint16_t>(r.take(2)), static_cast<int16_t>(r.take(2))});
      }
      if (auto report = adapter.process_transport_feedback(fb, now_us)) {
        if (report->sendless_arrival_times_us.size() + report->packet_results.size() >
            static_cast<size_t>(fb.packet_status_count)) {
          std::abort();  // never more entries than the record announced
        }
        controller.on_transport_packets_feedback(*report);
        quality.on_feedback(*report, now_us / 1000);
        vexa::LinkQualityReport lq;
        quality.report(&lq, now_us / 1000);
      }
      controller.on_transport_loss_report(now_us, static_cast<int32_t>(r.take(1)), 20);
      controller.on_process_interval(now_us);
      adapter.remove_old_packets(now_us / 1000);
    }
    const int64_t rate = controller.current_bitrate();
    if (rate < controller.min_bitrate_configured() || rate > 1000000000) std::abort();
  }
  return 0;
}
