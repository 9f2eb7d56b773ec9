#pragma once

// Observers that the application hands over with a transcoding, public
// stream or single-stream push request. Their events arrive on the engine's
// callback thread; the task id text is valid only during the call.

namespace vedodado {

class ITranscoderObserver {
 public:
  virtual ~ITranscoderObserver() = default;
  virtual void OnStreamMixingEvent(int /*event_type*/, const char* /*task_id*/,
                                   int /*error*/, int /*mix_type*/) {}
};

class IPushSingleStreamObserver {
 public:
  virtual void OnStreamPushEvent(int /*event_type*/, const char* /*task_id*/,
                                 int /*error*/) {}

 protected:
  virtual ~IPushSingleStreamObserver() = default;
};

}  // namespace vedodado
