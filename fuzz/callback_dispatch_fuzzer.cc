// Callback events with arbitrary ids and arguments of arbitrary kinds, in
// arbitrary positions, through every dispatch procedure: a dispatch reads
// only what is there with the type it expects, and the stats period reader
// stays inside its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_handler_dispatch.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/room_event_args.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace {

using namespace vedodado;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  std::string Text() {
    const size_t n = Byte() % 16;
    std::string text;
    for (size_t i = 0; i < n && !empty(); ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::shared_ptr<BusArg> AnyArg(Reader& in) {
  switch (in.Byte() % 14) {
    case 0: return MakeBusArg(in.Int());
    case 1: return MakeBusArg(static_cast<uint32_t>(in.Int()));
    case 2: return MakeBusArg(in.Text());
    case 3: return MakeBusArg(in.Byte() % 2 == 1);
    case 4: return MakeBusArg(static_cast<double>(in.Int()) / 7.0);
    case 5: return MakeBusArg(static_cast<int64_t>(in.Int()) * 3);
    case 6: return MakeBusArg(VideoFrameInfo{in.Int(), in.Int(), in.Int()});
    case 7: return MakeBusArg(OwnedRemoteStreamKey(in.Text(), in.Text(), in.Int()));
    case 8: {
      std::vector<SpeakerVolumeRecord> speakers(in.Byte() % 4, {in.Text(), in.Int(), in.Int(), 0});
      return MakeBusArg(speakers);
    }
    case 9: {
      std::vector<ForwardStreamStateRecord> states(in.Byte() % 4, {in.Text(), in.Int(), in.Int()});
      return MakeBusArg(states);
    }
    case 10: return MakeBusArg(std::vector<NetworkQualityRecord>(in.Byte() % 4));
    case 11: return MakeBusArg(JoinedUserRecord{in.Text(), in.Text()});
    case 12: return MakeBusArg(StreamRecord{});
    default: return MakeBusArg(CallbackId{in.Int()});
  }
}

struct Harness {
  Harness() {
    SetMinLogLevel(kLogNone);
    context = std::make_shared<EngineContext>();
    video_manager = std::make_shared<EventHandlerManager>(context);
    video_manager->SetVideoHandler(&video);
    engine_manager = std::make_shared<EventHandlerManager>(context);
    engine_manager->SetEngineHandler(&engine);
  }
  IRTCVideoEventHandler video;
  IRtcEngineEventHandler engine;
  std::shared_ptr<EngineContext> context;
  std::shared_ptr<EventHandlerManager> video_manager;
  std::shared_ptr<EventHandlerManager> engine_manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  const uint32_t period = StatsReportPeriodFromText(std::string(reinterpret_cast<const char*>(data), size));
  if (period < kMinStatsReportPeriodMs || period > kMaxStatsReportPeriodMs) std::abort();

  Reader in(data, size);
  static constexpr uint32_t kTypes[] = {0x10002, 0x10005, 0x10007, 0x10008, 1, 0x10014};
  const uint32_t type = kTypes[in.Byte() % 6];
  BusEvent event(type, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{in.Byte() % 162}));
  const int count = in.Byte() % 10;
  for (int i = 0; i < count; ++i) event.AddArg(in.Text(), AnyArg(in));
  for (EventHandlerManager* manager :
       {harness->video_manager.get(), harness->engine_manager.get()}) {
    switch (type) {
      case 0x10002: CallbackDispatcher::DispatchEngineEvent(*manager, event); break;
      case 0x10005: CallbackDispatcher::DispatchRoomEvent(*manager, event); break;
      case 0x10007: CallbackDispatcher::DispatchRoomEventEx(*manager, event); break;
      case 0x10008: CallbackDispatcher::DispatchEngineEventEx(*manager, event); break;
      case 1: CallbackDispatcher::DispatchLogReport(*manager, event); break;
      default: CallbackDispatcher::RunTaskEvent(*manager, event); break;
    }
  }
  return 0;
}
