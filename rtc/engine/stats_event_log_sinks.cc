#include "rtc/engine/stats_event_log_sinks.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/stats/stats_event_reports.h"
#include "rtc/stats/stream_stats_wire.h"
#include "rtc/util/logsdk/event_log.pb.h"
#include "rtc/util/logsdk/event_reporter.h"

namespace vedodado {
namespace {

using Context = std::shared_ptr<EngineContext>;

template <typename T, typename Setter>
void StatsLogCopy(const StatsOptional<T>& value, Setter set) {
  if (value) set(*value);
}

std::shared_ptr<const FirstFrameInfoMessage> StatsLogFirstFrame(const FirstFrameInfo& i) {
  auto m = std::make_shared<FirstFrameInfoMessage>();
  StatsLogCopy(i.stage, [&](int32_t v) {
    m->set_event_type(static_cast<FirstFrameInfoMessage::EventType>(v));
  });
  StatsLogCopy(i.media_type, [&](int32_t v) {
    m->set_media_type(static_cast<FirstFrameInfoMessage::MediaType>(v));
  });
  StatsLogCopy(i.event_session_id, [&](uint32_t v) { m->set_event_session_id(v); });
  StatsLogCopy(i.event_session_cycle, [&](int32_t v) { m->set_event_session_cycle(v); });
  StatsLogCopy(i.begin_reason,
               [&](int32_t v) { m->set_type(static_cast<FirstFrameInfoMessage::Type>(v)); });
  StatsLogCopy(i.remote_event_session_id,
               [&](uint32_t v) { m->set_remote_event_session_id(v); });
  StatsLogCopy(i.begin_time_ms, [&](int64_t v) { m->set_begin_time_ms(v); });
  StatsLogCopy(i.success, [&](bool v) { m->set_success(v); });
  StatsLogCopy(i.stop_reason,
               [&](int32_t v) { m->set_reason(static_cast<FirstFrameInfoMessage::Reason>(v)); });
  StatsLogCopy(i.stream_user_id, [&](const std::string& v) { m->set_stream_user_id(v); });
  StatsLogCopy(i.remote_rtc_session_id,
               [&](const std::string& v) { m->set_remote_rtc_session_id(v); });
  StatsLogCopy(i.remote_offset_ms, [&](int32_t v) { m->set_field_1005(v); });
  StatsLogCopy(i.stop_detail, [&](uint32_t v) { m->set_stop_detail(v); });
  StatsLogCopy(i.pc_session_id, [&](const std::string& v) { m->set_pc_session_id(v); });
  StatsLogCopy(i.capture_session_id, [&](const std::string& v) { m->set_capture_session_id(v); });
  StatsLogCopy(i.source_type, [&](int32_t v) {
    m->set_source_type(static_cast<FirstFrameInfoMessage::SourceType>(v));
  });
  return m;
}

void StatsLogFirstFrameEvent(const Context& context, FirstFrameEvent event, const std::string& key,
                             const FirstFrameInfo& info) {
  std::shared_ptr<EventReporter> r = GetEventReporter(context);
  if (!r) return;
  auto m = StatsLogFirstFrame(info);
  switch (event) {
    case FirstFrameEvent::kFirstFrame:
      r->ReportRtcFirstFrame(key, m);
      break;
    case FirstFrameEvent::kFirstFrameEncoded:
      r->ReportRtcFirstFrameEncoded(key, m);
      break;
    case FirstFrameEvent::kEncodeFirstFrame:
      r->ReportRtcEncodeFirstFrame(key, m);
      break;
    case FirstFrameEvent::kSendFirstPacket:
      r->ReportRtcSendFirstPacket(key, m);
      break;
    case FirstFrameEvent::kRecvFirstPacket:
      r->ReportRtcRecvFirstPacket(key, m);
      break;
    case FirstFrameEvent::kRecvFirstFrame:
      r->ReportRtcRecvFirstFrame(key, m);
      break;
    case FirstFrameEvent::kDecodeFirstFrame:
      r->ReportRtcDecodeFirstFrame(key, m);
      break;
  }
}

std::shared_ptr<const PerformanceInfoMessage> StatsLogPerformance(const DeviceLoadStats& l) {
  auto m = std::make_shared<PerformanceInfoMessage>();
  StatsLogCopy(l.cpu_app_usage, [&](float v) { m->set_cpu_app_usage(v); });
  StatsLogCopy(l.cpu_total_usage, [&](float v) { m->set_cpu_total_usage(v); });
  StatsLogCopy(l.app_memory_usage, [&](float v) { m->set_app_memory_usage(v); });
  StatsLogCopy(l.cpu_cores, [&](uint32_t v) { m->set_cpu_cores(v); });
  StatsLogCopy(l.thread_count, [&](uint32_t v) { m->set_thread_count(v); });
  StatsLogCopy(l.charge_status, [&](int32_t v) { m->set_charge_status(v); });
  StatsLogCopy(l.battery_save_status, [&](int32_t v) { m->set_battery_save_status(v); });
  StatsLogCopy(l.battery_level, [&](int32_t v) { m->set_battery_level(v); });
  StatsLogCopy(l.battery_temperature, [&](int32_t v) { m->set_battery_temperature(v); });
  StatsLogCopy(l.full_memory, [&](uint64_t v) { m->set_full_memory(v); });
  StatsLogCopy(l.total_memory_usage, [&](uint64_t v) { m->set_total_memory_usage(v); });
  StatsLogCopy(l.free_memory, [&](uint64_t v) { m->set_free_memory(v); });
  StatsLogCopy(l.app_memory_ratio, [&](float v) { m->set_app_memory_ratio(v); });
  StatsLogCopy(l.total_memory_ratio, [&](float v) { m->set_total_memory_ratio(v); });
  StatsLogCopy(l.thermal_state, [&](int32_t v) {
    m->set_thermal_state(static_cast<PerformanceInfoMessage::ThermalState>(v));
  });
  StatsLogCopy(l.device_time_cpu_app_usage, [&](double v) { m->set_device_time_cpu_app_usage(v); });
  StatsLogCopy(l.device_time_cpu_total_usage,
               [&](double v) { m->set_device_time_cpu_total_usage(v); });
  StatsLogCopy(l.gpu_app_usage, [&](float v) { m->set_gpu_app_usage(v); });
  StatsLogCopy(l.gpu_total_usage, [&](float v) { m->set_gpu_total_usage(v); });
  StatsLogCopy(l.screen_brightness, [&](int32_t v) { m->set_screen_brightness(v); });
  StatsLogCopy(l.cpu_cur_frequency, [&](int64_t v) { m->set_cpu_cur_frequency(v); });
  StatsLogCopy(l.bad_alloc_count, [&](uint32_t v) { m->set_bad_alloc_count(v); });
  return m;
}

template <typename Message>
void StatsLogTiming(const TaskTimingRecord& t, Message* m) {
  StatsLogCopy(t.queue_name, [&](const std::string& v) { m->set_thread_name(v); });
  StatsLogCopy(t.wait_time, [&](int64_t v) { m->set_pickup_time_ms(v); });
  StatsLogCopy(t.run_time, [&](int64_t v) { m->set_execute_time_ms(v); });
  StatsLogCopy(t.location, [&](const std::string& v) { m->set_from(v); });
  StatsLogCopy(t.post_time, [&](int64_t v) { m->set_post_time_ms(v); });
  StatsLogCopy(t.start_time, [&](int64_t v) { m->set_start_time_ms(v); });
  StatsLogCopy(t.end_time, [&](int64_t v) { m->set_end_time_ms(v); });
}

void StatsLogTasks(const Context& context, const TaskStatisticsReport& report) {
  std::shared_ptr<EventReporter> r = GetEventReporter(context);
  if (!r) return;
  auto tasks = std::make_shared<std::vector<TasksInfoMessage>>();
  for (const TaskReport& t : report.reports) {
    TasksInfoMessage& m = tasks->emplace_back();
    StatsLogCopy(t.queue_name, [&](const std::string& v) { m.set_thread_name(v); });
    StatsLogCopy(t.wait_time_sum, [&](int32_t v) { m.set_pickup_time_total_ms(v); });
    StatsLogCopy(t.run_time_sum, [&](int32_t v) { m.set_execute_time_total_ms(v); });
    StatsLogCopy(t.wait_time_avg, [&](double v) { m.set_pickup_time_avg_ms(v); });
    StatsLogCopy(t.run_time_avg, [&](double v) { m.set_execute_time_avg_ms(v); });
    StatsLogCopy(t.posted_before, [&](int32_t v) { m.set_posted_count_last(v); });
    StatsLogCopy(t.posted_total, [&](int32_t v) { m.set_posted_count(v); });
    StatsLogCopy(t.started_before, [&](int32_t v) { m.set_started_count_last(v); });
    StatsLogCopy(t.started_total, [&](int32_t v) { m.set_started_count(v); });
    StatsLogCopy(t.finished_before, [&](int32_t v) { m.set_finished_count_last(v); });
    StatsLogCopy(t.finished_total, [&](int32_t v) { m.set_finished_count(v); });
    if (t.longest_wait_task) StatsLogTiming(*t.longest_wait_task, m.mutable_max_pickup_time_v1());
    if (t.longest_run_task) StatsLogTiming(*t.longest_run_task, m.mutable_max_execute_time_v1());
  }
  auto longest = std::make_shared<MessageInRtcTaskStatisticsMessage>();
  StatsLogTiming(report.longest_wait, longest->mutable_max_pickup_time_v1());
  StatsLogTiming(report.longest_run, longest->mutable_max_execute_time_v1());
  r->ReportRtcTaskStatistics(tasks, longest, report.cpu_app_usage, report.cpu_total_usage,
                             report.app_memory_usage, report.longest_wait_ms,
                             report.longest_run_ms, report.text);
}

void StatsLogMessages(const Context& context, const MessageStatisticsReport& report) {
  std::shared_ptr<EventReporter> r = GetEventReporter(context);
  if (!r) return;
  auto users = std::make_shared<std::vector<DcUserMessageMessage>>();
  for (const DcUserMessage& u : report.users) {
    DcUserMessageMessage& m = users->emplace_back();
    StatsLogCopy(u.dc_peer_user_id, [&](const std::string& v) { m.set_dc_peer_user_id(v); });
    StatsLogCopy(u.dc_send_total, [&](int64_t v) { m.set_sent_count(v); });
    StatsLogCopy(u.dc_recv_total, [&](int64_t v) { m.set_received_count(v); });
    StatsLogCopy(u.dc_ack_total, [&](int64_t v) { m.set_acked_count(v); });
    StatsLogCopy(u.dc_rtt_sum, [&](int64_t v) { m.set_rtt_total_ms(v); });
    StatsLogCopy(u.dc_net_delay_sum, [&](int64_t v) { m.set_rtt_rest_total_ms(v); });
    StatsLogCopy(u.dc_s2s_sum, [&](int64_t v) { m.set_s2s_time_total_ms(v); });
    StatsLogCopy(u.dc_s2e_sum, [&](int64_t v) { m.set_s2e_time_total_ms(v); });
    StatsLogCopy(u.dc_rtt_min, [&](int64_t v) { m.set_rtt_min_ms(v); });
    StatsLogCopy(u.dc_rtt_max, [&](int64_t v) { m.set_rtt_max_ms(v); });
    StatsLogCopy(u.dc_scope, [&](int32_t v) {
      m.set_dc_message_type(static_cast<DcUserMessageMessage::DcMessageType>(v));
    });
    auto u32 = [](int32_t v) { return static_cast<uint32_t>(v); };
    StatsLogCopy(u.dc_fail_total, [&](int32_t v) { m.set_failed_count(u32(v)); });
    StatsLogCopy(u.dc_fail_code1, [&](int32_t v) { m.set_failed_code_1_count(u32(v)); });
    StatsLogCopy(u.dc_fail_code2, [&](int32_t v) { m.set_failed_code_2_count(u32(v)); });
    StatsLogCopy(u.dc_fail_code3, [&](int32_t v) { m.set_failed_code_3_count(u32(v)); });
    StatsLogCopy(u.dc_fail_code4, [&](int32_t v) { m.set_failed_code_4_count(u32(v)); });
    StatsLogCopy(u.dc_fail_code102, [&](int32_t v) { m.set_failed_code_102_count(u32(v)); });
    StatsLogCopy(u.dc_rtt_le100, [&](int32_t v) { m.set_half_rtt_100_count(u32(v)); });
    StatsLogCopy(u.dc_rtt_le200, [&](int32_t v) { m.set_half_rtt_200_count(u32(v)); });
    StatsLogCopy(u.dc_rtt_le400, [&](int32_t v) { m.set_half_rtt_400_count(u32(v)); });
    StatsLogCopy(u.dc_rtt_le1000, [&](int32_t v) { m.set_half_rtt_1000_count(u32(v)); });
    StatsLogCopy(u.dc_send_binary, [&](int32_t v) { m.set_binary_sent_count(u32(v)); });
    StatsLogCopy(u.dc_room_id, [&](const std::string& v) { m.set_dc_room_id(v); });
    StatsLogCopy(u.dc_user_id, [&](const std::string& v) { m.set_dc_user_id(v); });
    StatsLogCopy(u.dc_config, [&](int32_t v) {
      m.set_dc_config(static_cast<DcUserMessageMessage::DcConfig>(v));
    });
    StatsLogCopy(u.dc_send_bytes, [&](int64_t v) { m.set_sent_bytes(v); });
    StatsLogCopy(u.dc_recv_bytes, [&](int64_t v) { m.set_received_bytes(v); });
  }
  auto rooms = std::make_shared<std::vector<DcRoomMessageMessage>>();
  for (const DcRoomMessage& d : report.rooms) {
    DcRoomMessageMessage& m = rooms->emplace_back();
    auto u32 = [](int32_t v) { return static_cast<uint32_t>(v); };
    StatsLogCopy(d.dc_room_id, [&](const std::string& v) { m.set_dc_room_id(v); });
    StatsLogCopy(d.dc_send_total, [&](int64_t v) { m.set_sent_count(v); });
    StatsLogCopy(d.dc_ack_total, [&](int64_t v) { m.set_acked_count(v); });
    StatsLogCopy(d.dc_rtt_sum, [&](int64_t v) { m.set_rtt_total_ms(v); });
    StatsLogCopy(d.dc_rtt_min, [&](int64_t v) { m.set_rtt_min_ms(v); });
    StatsLogCopy(d.dc_rtt_max, [&](int64_t v) { m.set_rtt_max_ms(v); });
    StatsLogCopy(d.dc_fail_total, [&](int32_t v) { m.set_failed_count(u32(v)); });
    StatsLogCopy(d.dc_fail_code102, [&](int32_t v) { m.set_failed_code_102_count(u32(v)); });
    StatsLogCopy(d.dc_rtt_le100, [&](int32_t v) { m.set_half_rtt_100_count(u32(v)); });
    StatsLogCopy(d.dc_rtt_le200, [&](int32_t v) { m.set_half_rtt_200_count(u32(v)); });
    StatsLogCopy(d.dc_rtt_le400, [&](int32_t v) { m.set_half_rtt_400_count(u32(v)); });
    StatsLogCopy(d.dc_rtt_le1000, [&](int32_t v) { m.set_half_rtt_1000_count(u32(v)); });
    StatsLogCopy(d.dc_send_binary, [&](int32_t v) { m.set_binary_sent_count(v); });
    StatsLogCopy(d.dc_user_id, [&](const std::string& v) { m.set_dc_user_id(v); });
    StatsLogCopy(d.dc_config, [&](int32_t v) {
      m.set_dc_config(static_cast<DcRoomMessageMessage::DcConfig>(v));
    });
    StatsLogCopy(d.dc_send_bytes, [&](int64_t v) { m.set_sent_bytes(v); });
  }
  r->ReportRtcMessageStatistics(users, rooms, report.media_server_ip);
}

}  // namespace

std::shared_ptr<StreamsInfoMessage> StreamRecordMessage(const StreamStatsReport& report) {
  auto m = std::make_shared<StreamsInfoMessage>();
  if (!m->ParseFromString(StreamStatsWireWriter().Write(report))) return nullptr;
  return m;
}

void InstallStatsEventLogSinks() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetFirstFrameSinkIfUnset(&StatsLogFirstFrameEvent);
    SetTaskStatisticsSinkIfUnset(&StatsLogTasks);
    SetMessageStatisticsSinkIfUnset(&StatsLogMessages);
    SetMediaStatisticsSinkIfUnset([](const Context& context, const MediaStatisticsReport& report) {
      std::shared_ptr<EventReporter> r = GetEventReporter(context);
      if (!r) return;
      std::shared_ptr<StreamsInfoMessage> streams = StreamRecordMessage(report.stream);
      if (!streams) return;
      auto perf = std::make_shared<PerfControlInfoMessage>();
      StatsLogCopy(report.perf_state.unit_limit_state,
                   [&](int64_t v) { perf->set_unit_limit_state(v); });
      StatsLogCopy(report.perf_state.unit_global_state,
                   [&](int64_t v) { perf->set_unit_global_state(v); });
      StatsLogCopy(report.perf_state.unit_local_state,
                   [&](int64_t v) { perf->set_unit_local_state(v); });
      r->ReportRtcMediaStatistics(streams, StatsLogPerformance(report.device_load), perf,
                                  report.cpu_app_usage, report.cpu_total_usage,
                                  report.app_memory_usage, report.media_server_ip);
    });
    SetJoinRoomSinkIfUnset([](const Context& context, const JoinRoomReport& j) {
      if (std::shared_ptr<EventReporter> r = GetEventReporter(context)) {
        r->ReportJoinRoom(j.key, j.stage, static_cast<int64_t>(j.start_time_ms), j.success,
                          j.reason, j.uptime_s, j.no_cached_scene_config,
                          static_cast<int64_t>(j.elapsed_ms), j.cloud_proxy);
      }
    });
  });
}

}  // namespace vedodado
