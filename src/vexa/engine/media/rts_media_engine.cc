#include "src/vexa/engine/media/rts_media_engine.h"

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

void RTSMediaEngine::init() {
  VXMediaEngine::init();
  global_context()->settings().stats.on = false;
  RTC_LOG(LS_INFO) << "turn performance statistics off in rts pull mode";
}

std::vector<VXVideoCodecInfo> RTSMediaEngine::get_video_encoder_formats() {
  if (global_context()->use_predefined_codec) {
    RTC_LOG(LS_INFO) << "use predefined codec in rts pull mode";
    VXVideoCodecInfo h264;
    h264.codec = kVXVideoCodecH264;
    h264.implementation = kVXVideoCodecImplSoftware;
    h264.profile = 5;
    h264.type = 2;
    VXVideoCodecInfo scc;
    scc.codec = kVXVideoCodecQuillVC1Scc;
    scc.implementation = kVXVideoCodecImplSoftware;
    scc.profile = 11;
    scc.type = 12;
    return {h264, scc};
  }
  RTC_LOG(LS_INFO) << "use supported_codecs in rts pull mode";
  return VXMediaEngine::get_video_encoder_formats();
}

void RTSMediaEngine::start_extra_task() { update_report_task(); }

}  // namespace vexa
