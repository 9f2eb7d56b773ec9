// The producers of the per-stream records of a statistics report: the track
// record and the RTP stream record of every local and remote audio and video
// stream, read from the media engine's statistics store. The track producers
// run in the collector's signaling pass, the RTP stream producers in its
// network pass; each copies the snapshots it needs out of the store (under
// the store's lock for that kind) and builds the records without a lock.
// Every producer appends one record per entry, in entry order, to `out`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "src/vexa/engine/webrtc/pc/stream_info_entry.h"
#include "webrtc/api/stats/rtc_stats.h"

// clang-format off
// Outbound members that take the transport block's field of their name
//.
#define VX_OUTBOUND_TRANSPORT_COPIED(X) \
  X(local_tx_bwe_kbps) X(local_tx_bwe_status) X(smoothed_delay) X(gcc_request_bitrate) \
  X(gcc_available_bandwidth) X(gcc_ack_bitrate) X(probe_count) X(probe_success_count) \
  X(padding_bitrate_cfg_bps) X(padding_bitrate_out_bps) X(pacer_drop_rate_bps) \
  X(rtcp_send_bitrate) X(gcc_min_req_bitrate) X(gcc_overuse_report) X(gcc_passratio_report)

// Inbound members that take the transport block's field of their name.
#define VX_INBOUND_TRANSPORT_COPIED(X) \
  X(local_rx_bwe_kbps) X(local_rx_bwe_status) X(srtp_unprotect_errors) X(srtcp_unprotect_errors) \
  X(rtcp_recv_bitrate)

// clang-format on

namespace vexa {
class VXReportManager;
}

namespace webrtc {

using StreamStatsList = std::vector<std::unique_ptr<RTCStats>>;

// Local audio: a stream the store does not know gives no record.
void ProduceLocalAudioTrackStats(const vexa::VXReportManager& store,
                                 const std::vector<StreamInfoEntry>& entries,
                                 int64_t timestamp_us, StreamStatsList* out);
void ProduceOutboundAudioStreamStats(const vexa::VXReportManager& store,
                                     const std::vector<StreamInfoEntry>& entries,
                                     int64_t timestamp_us, StreamStatsList* out);
// Remote audio: an unknown stream is described by a new snapshot.
void ProduceRemoteAudioTrackStats(const vexa::VXReportManager& store,
                                  const std::vector<StreamInfoEntry>& entries,
                                  int64_t timestamp_us, StreamStatsList* out);
void ProduceInboundAudioStreamStats(const vexa::VXReportManager& store,
                                    const std::vector<StreamInfoEntry>& entries,
                                    int64_t timestamp_us, StreamStatsList* out);

// Local video: an unknown stream is described by a new snapshot.
void ProduceLocalVideoTrackStats(const vexa::VXReportManager& store,
                                 const std::vector<StreamInfoEntry>& entries,
                                 int64_t timestamp_us, StreamStatsList* out);
void ProduceOutboundVideoStreamStats(const vexa::VXReportManager& store,
                                     const std::vector<StreamInfoEntry>& entries,
                                     int64_t timestamp_us, StreamStatsList* out);
// Remote video: a stream the store does not know gives no record.
void ProduceRemoteVideoTrackStats(const vexa::VXReportManager& store,
                                  const std::vector<StreamInfoEntry>& entries,
                                  int64_t timestamp_us, StreamStatsList* out);
void ProduceInboundVideoStreamStats(const vexa::VXReportManager& store,
                                    const std::vector<StreamInfoEntry>& entries,
                                    int64_t timestamp_us, StreamStatsList* out);

// ((a/10) mod 999)*10000 + ((b/10) mod 99)*100 + (c/10) mod 99.
uint32_t PackDecimalTriple(uint32_t a, uint32_t b, uint32_t c);

// Stores `value` in `member`, converted plainly to the member's value type
// (widening, bool to 0 or 1, numbers to double).
template <typename Member, typename Value>
void AssignStatsValue(Member& member, const Value& value) {
  using Stored = std::decay_t<decltype(member.value())>;
  member = static_cast<Stored>(value);
}

}  // namespace webrtc
