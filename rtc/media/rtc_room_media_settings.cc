// Send settings of the core room: the send switches go to the publishers.
#include "rtc/media/rtc_room.h"

namespace vedodado {
namespace {

uint16_t SendState(bool audio_on, bool video_on) {
  return static_cast<uint16_t>((audio_on ? 0x0001 : 0) | (video_on ? 0x0100 : 0));
}

}  // namespace

void RTCRoom::SetMainStreamSendState(bool audio_on, bool video_on) {
  SetMainPublishState(SendState(audio_on, video_on));
}

void RTCRoom::SetScreenStreamSendState(bool audio_on, bool video_on) {
  SetScreenPublishState(SendState(audio_on, video_on));
}

}  // namespace vedodado
