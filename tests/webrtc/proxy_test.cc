#include "webrtc/api/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "webrtc/api/media_stream_track_proxy.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/api/video_track_source_proxy.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "src/vexa/webrtc_impl/webrtc/pc/data_channel.h"
#include "webrtc/rtc_base/platform_thread_types.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {

// A by-value argument type that counts its copies and moves.
struct Counted {
  Counted() = default;
  Counted(const Counted&) { ++copies; }
  Counted(Counted&&) noexcept { ++moves; }
  Counted& operator=(const Counted&) = delete;
  static inline std::atomic<int> copies{0};
  static inline std::atomic<int> moves{0};
};

// An interface declared only here, to drive every arity of the call
// templates through a proxy map.
class CalcInterface : public rtc::RefCountInterface {
 public:
  virtual int Next() = 0;
  virtual int Peek() const = 0;
  virtual int Add(int a) = 0;
  virtual int Scaled(int a) const = 0;
  virtual std::string Join(const std::string& a, std::string b) = 0;
  virtual void Take(std::unique_ptr<int> p, Counted c, int* out) = 0;
  virtual int Sum4(int a, int b, int c, int d) = 0;
  virtual void Record(const std::string& text) = 0;

 protected:
  ~CalcInterface() override = default;
};

BEGIN_PROXY_MAP(Calc, CalcInterface)
  PROXY_METHOD0(int, Next)
  PROXY_CONSTMETHOD0(int, Peek)
  PROXY_METHOD1(int, Add, int)
  PROXY_CONSTMETHOD1(int, Scaled, int)
  PROXY_METHOD2(std::string, Join, const std::string&, std::string)
  PROXY_METHOD3(void, Take, std::unique_ptr<int>, Counted, int*)
  PROXY_METHOD4(int, Sum4, int, int, int, int)
  PROXY_METHOD1(void, Record, const std::string&)
END_PROXY_MAP()

namespace {

// Records the OS thread of every call and of its destruction.
class Calc : public CalcInterface {
 public:
  explicit Calc(std::atomic<rtc::PlatformThreadId>* destroyed_on = nullptr)
      : destroyed_on_(destroyed_on) {}
  ~Calc() override {
    if (destroyed_on_) destroyed_on_->store(rtc::CurrentThreadId());
  }
  int Next() override { Note(); return ++value_; }
  int Peek() const override { Note(); return value_; }
  int Add(int a) override { Note(); value_ += a; return value_; }
  int Scaled(int a) const override { Note(); return a * 10; }
  std::string Join(const std::string& a, std::string b) override {
    Note();
    last_ref_address_ = &a;
    return a + b;
  }
  void Take(std::unique_ptr<int> p, Counted, int* out) override {
    Note();
    taken_ = std::move(p);
    *out = *taken_ + 1;
  }
  int Sum4(int a, int b, int c, int d) override { Note(); return a + b + c + d; }
  void Record(const std::string& text) override {
    Note();
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(text);
  }

  std::vector<std::string> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<rtc::PlatformThreadId> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  const std::string* last_ref_address_ = nullptr;
  std::unique_ptr<int> taken_;

 private:
  void Note() const {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(rtc::CurrentThreadId());
  }
  std::atomic<rtc::PlatformThreadId>* destroyed_on_;
  int value_ = 0;
  mutable std::mutex mutex_;
  mutable std::vector<rtc::PlatformThreadId> threads_;
  std::vector<std::string> records_;
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signaling_ = rtc::Thread::Create();
    worker_ = rtc::Thread::Create();
    ASSERT_TRUE(signaling_->Start());
    ASSERT_TRUE(worker_->Start());
  }
  rtc::PlatformThreadId signaling_id() const { return signaling_->thread_id(); }
  rtc::PlatformThreadId worker_id() const { return worker_->thread_id(); }

 public:
  std::unique_ptr<rtc::Thread> signaling_;
  std::unique_ptr<rtc::Thread> worker_;
};

TEST_F(ProxyTest, CallOnOwningThreadRunsInlineOnTheCallersStack) {
  auto calc = rtc::make_ref_counted<Calc>();
  auto proxy = CalcProxy::Create(signaling_.get(), calc);
  // Called from a message running on the owning thread, the call runs
  // before the enclosing message returns, on the same OS thread, while the
  // queue is blocked by the enclosing message: nothing was posted.
  bool ran_inside = signaling_->Invoke<bool>(RTC_FROM_HERE, [&] {
    const int before = calc->Peek();
    const int got = proxy->Add(5);
    return got == before + 5 && calc->Peek() == before + 5;
  });
  EXPECT_TRUE(ran_inside);
  // Nested: a proxied call made from inside another proxied call.
  std::thread caller([&] {
    signaling_->Invoke<void>(RTC_FROM_HERE, [&] { proxy->Record("outer"); proxy->Record("inner"); });
  });
  caller.join();
  EXPECT_EQ(calc->records(), (std::vector<std::string>{"outer", "inner"}));
  for (auto tid : calc->threads()) EXPECT_EQ(tid, signaling_id());
}

TEST_F(ProxyTest, CallsFromSeveralThreadsRunOnOwningThreadInOrderWithOwnResults) {
  auto calc = rtc::make_ref_counted<Calc>();
  auto proxy = CalcProxy::Create(signaling_.get(), calc);
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::vector<std::thread> callers;
  std::atomic<int> wrong_results{0};
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        proxy->Record(std::to_string(t) + ":" + std::to_string(i));
        // Each caller gets the result of its own call.
        if (proxy->Scaled(t * 1000 + i) != (t * 1000 + i) * 10) ++wrong_results;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong_results.load(), 0);
  const auto records = calc->records();
  ASSERT_EQ(records.size(), static_cast<size_t>(kThreads * kCalls));
  // Per caller, the calls ran in the order they were made.
  std::vector<int> next(kThreads, 0);
  for (const auto& r : records) {
    const int t = std::stoi(r.substr(0, r.find(':')));
    const int i = std::stoi(r.substr(r.find(':') + 1));
    EXPECT_EQ(i, next[t]) << r;
    next[t] = i + 1;
  }
  for (auto tid : calc->threads()) ASSERT_EQ(tid, signaling_id());
}

TEST_F(ProxyTest, ArgumentsByValueAreMovedAndByReferenceAreTheCallersObjects) {
  auto calc = rtc::make_ref_counted<Calc>();
  auto proxy = CalcProxy::Create(signaling_.get(), calc);
  Counted::copies = 0;
  Counted::moves = 0;
  auto owned = std::make_unique<int>(41);
  int* const raw = owned.get();
  int out = 0;
  proxy->Take(std::move(owned), Counted(), &out);  // from the test thread
  EXPECT_EQ(calc->taken_.get(), raw) << "the pointer itself reached the callee";
  EXPECT_EQ(out, 42) << "the pointer argument refers to the caller's int";
  EXPECT_EQ(Counted::copies.load(), 0);
  EXPECT_GE(Counted::moves.load(), 1);

  const std::string first = "left-";
  EXPECT_EQ(proxy->Join(first, "right"), "left-right");
  EXPECT_EQ(calc->last_ref_address_, &first) << "a reference argument is not copied";
  EXPECT_EQ(proxy->Sum4(1, 2, 3, 4), 10);
  EXPECT_EQ(proxy->Next(), 1);
  EXPECT_EQ(proxy->Peek(), 1);
  for (auto tid : calc->threads()) EXPECT_EQ(tid, signaling_id());
}

TEST_F(ProxyTest, LastReleaseFreesTheWrappedObjectOnItsOwningThread) {
  struct Case {
    const char* releaser;
    rtc::Thread* (*pick)(ProxyTest*);
  };
  const Case cases[] = {
      {"plain thread", [](ProxyTest*) -> rtc::Thread* { return nullptr; }},
      {"worker", [](ProxyTest* t) { return t->worker_.get(); }},
      {"signaling", [](ProxyTest* t) { return t->signaling_.get(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.releaser);
    std::atomic<rtc::PlatformThreadId> destroyed_on{0};
    auto proxy = CalcProxy::Create(
        signaling_.get(), rtc::make_ref_counted<Calc>(&destroyed_on));
    rtc::Thread* releaser = c.pick(this);
    std::atomic<rtc::PlatformThreadId> released_by{0};
    auto release = [&] {
      released_by = rtc::CurrentThreadId();
      proxy = nullptr;
      // The release waited for the owning thread: the object is gone now.
      EXPECT_NE(destroyed_on.load(), 0);
    };
    if (releaser) {
      releaser->Invoke<void>(RTC_FROM_HERE, release);
    } else {
      std::thread(release).join();
    }
    EXPECT_EQ(destroyed_on.load(), signaling_id());
  }
}

TEST_F(ProxyTest, BlockingCallProblemNamesThreadsThatCanNeverServe) {
  EXPECT_EQ(proxy_internal::BlockingCallProblem(signaling_.get()), nullptr);
  auto never_started = rtc::Thread::Create();
  EXPECT_NE(proxy_internal::BlockingCallProblem(never_started.get()), nullptr);
  auto stopped = rtc::Thread::Create();
  ASSERT_TRUE(stopped->Start());
  std::atomic<rtc::PlatformThreadId> destroyed_on{0};
  auto proxy = CalcProxy::Create(stopped.get(), rtc::make_ref_counted<Calc>(&destroyed_on));
  stopped->Quit();
  EXPECT_NE(proxy_internal::BlockingCallProblem(stopped.get()), nullptr);
  stopped->Stop();
  // Released after its thread stopped: the object goes here, at once.
  proxy = nullptr;
  EXPECT_EQ(destroyed_on.load(), rtc::CurrentThreadId());
}

TEST_F(ProxyTest, CycleThroughAJoinIsFoundAndNestedCallsAreNot) {
  // Nested synchronous calls: the signaling thread waits for the worker
  // while serving, so a call back to it is no problem.
  const char* nested_problem = "unset";
  const rtc::Thread* signaling_blocked_on = nullptr;
  signaling_->Invoke<void>(RTC_FROM_HERE, [&] {
    worker_->Invoke<void>(RTC_FROM_HERE, [&] {
      signaling_blocked_on = signaling_->blocked_on();
      nested_problem = proxy_internal::BlockingCallProblem(signaling_.get());
    });
  });
  EXPECT_EQ(signaling_blocked_on, worker_.get());
  EXPECT_EQ(nested_problem, nullptr);
  EXPECT_EQ(signaling_->blocked_on(), nullptr) << "cleared after the call";

  // The signaling thread joins a thread that would call back into it: the
  // joiner serves nothing, so that call is a cycle.
  auto doomed = rtc::Thread::Create();
  ASSERT_TRUE(doomed->Start());
  std::atomic<const char*> cycle_problem{nullptr};
  std::atomic<bool> running{false};
  doomed->PostTask([&] {
    running = true;
    while (signaling_->blocked_on() != doomed.get()) std::this_thread::yield();
    cycle_problem = proxy_internal::BlockingCallProblem(signaling_.get());
  });
  // A task not yet started when the thread quits would never run.
  while (!running) std::this_thread::yield();
  signaling_->Invoke<void>(RTC_FROM_HERE, [&] { doomed->Stop(); });
  ASSERT_NE(cycle_problem.load(), nullptr);
  EXPECT_NE(std::string(cycle_problem.load()).find("cycle"), std::string::npos);
  EXPECT_EQ(signaling_->blocked_on(), nullptr);
}

// ---------------------------------------------------------------------------
// The video track and its source: sink operations on the worker thread.

class RecordingSource : public Notifier<VideoTrackSourceInterface> {
 public:
  SourceState state() const override { Note("state"); return kLive; }
  bool remote() const override { return true; }
  bool is_screencast() const override { return false; }
  std::optional<bool> needs_denoising() const override { return std::nullopt; }
  bool GetStats(Stats*) override { return false; }
  void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>*, const rtc::VideoSinkWants&) override {
    Note("AddOrUpdateSink");
  }
  void RemoveSink(rtc::VideoSinkInterface<VideoFrame>*) override { Note("RemoveSink"); }

  std::vector<std::pair<std::string, rtc::PlatformThreadId>> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Note(const char* what) const {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(what, rtc::CurrentThreadId());
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::string, rtc::PlatformThreadId>> calls_;
};

class RecordingTrack : public Notifier<VideoTrackInterface> {
 public:
  explicit RecordingTrack(rtc::scoped_refptr<VideoTrackSourceInterface> source)
      : source_(std::move(source)) {}
  std::string kind() const override { return kVideoKind; }
  std::string id() const override { return "v0"; }
  bool enabled() const override { return enabled_; }
  bool set_enabled(bool e) override {
    const bool changed = e != enabled_;
    enabled_ = e;
    return changed;
  }
  TrackState state() const override {
    sink_thread_seen_ = rtc::CurrentThreadId();
    return kLive;
  }
  void SetFirstPacketReceived(TrackFirstPacketInterface*) override {}
  void OnFristPacketReceived(int64_t) override {}
  VideoTrackSourceInterface* GetSource() const override { return source_.get(); }
  // Forwards to the source (through its proxy when it is one), as a track
  // does on the worker thread.
  void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
                       const rtc::VideoSinkWants& wants) override {
    add_thread_ = rtc::CurrentThreadId();
    source_->AddOrUpdateSink(sink, wants);
    // A nested call back to the signaling thread while it waits for us.
    source_state_seen_ = source_->state();
  }
  void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override {
    remove_thread_ = rtc::CurrentThreadId();
    source_->RemoveSink(sink);
  }

  std::atomic<rtc::PlatformThreadId> add_thread_{0};
  std::atomic<rtc::PlatformThreadId> remove_thread_{0};
  mutable std::atomic<rtc::PlatformThreadId> sink_thread_seen_{0};
  std::atomic<MediaSourceInterface::SourceState> source_state_seen_{
      MediaSourceInterface::kInitializing};

 private:
  rtc::scoped_refptr<VideoTrackSourceInterface> source_;
  bool enabled_ = true;
};

class NullSink : public rtc::VideoSinkInterface<VideoFrame> {
 public:
  void OnFrame(const VideoFrame&) override {}
};

TEST_F(ProxyTest, VideoTrackSinkOperationsRunOnWorkerAndNestWithSignaling) {
  auto source = rtc::make_ref_counted<RecordingSource>();
  auto source_proxy =
      VideoTrackSourceProxy::Create(signaling_.get(), worker_.get(), source);
  auto track = rtc::make_ref_counted<RecordingTrack>(source_proxy);
  auto track_proxy = VideoTrackProxy::Create(signaling_.get(), worker_.get(), track);
  NullSink sink;

  // From the test thread, from the signaling thread (which waits for the
  // worker while the worker calls back into it) and from the worker itself.
  struct From {
    const char* name;
    rtc::Thread* thread;
  };
  const From froms[] = {{"test thread", nullptr},
                        {"signaling", signaling_.get()},
                        {"worker", worker_.get()}};
  for (const From& from : froms) {
    SCOPED_TRACE(from.name);
    track->add_thread_ = 0;
    track->remove_thread_ = 0;
    track->source_state_seen_ = MediaSourceInterface::kInitializing;
    auto run = [&] {
      track_proxy->AddOrUpdateSink(&sink, rtc::VideoSinkWants());
      track_proxy->RemoveSink(&sink);
    };
    if (from.thread) {
      from.thread->Invoke<void>(RTC_FROM_HERE, run);
    } else {
      run();
    }
    EXPECT_EQ(track->add_thread_.load(), worker_id());
    EXPECT_EQ(track->remove_thread_.load(), worker_id());
    EXPECT_EQ(track->source_state_seen_.load(), MediaSourceInterface::kLive);
  }
  // Every source call ran on its thread: sinks on the worker, state on the
  // signaling thread.
  for (const auto& [what, tid] : source->calls()) {
    EXPECT_EQ(tid, what == "state" ? signaling_id() : worker_id()) << what;
  }
  // Non-sink operations of the track run on the signaling thread, also when
  // asked from the worker.
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { EXPECT_EQ(track_proxy->state(), MediaStreamTrackInterface::kLive); });
  EXPECT_EQ(track->sink_thread_seen_.load(), signaling_id());
  EXPECT_EQ(track_proxy->GetSource(), source_proxy.get());
  EXPECT_TRUE(track_proxy->set_enabled(false));
  EXPECT_FALSE(track_proxy->enabled());
}

TEST_F(ProxyTest, VideoTrackProxyReleasedOnWorkerFreesTrackOnSignaling) {
  std::atomic<rtc::PlatformThreadId> destroyed_on{0};
  class DyingSource : public RecordingSource {
   public:
    explicit DyingSource(std::atomic<rtc::PlatformThreadId>* d) : d_(d) {}
    ~DyingSource() override { d_->store(rtc::CurrentThreadId()); }
    std::atomic<rtc::PlatformThreadId>* d_;
  };
  auto proxy = VideoTrackSourceProxy::Create(
      signaling_.get(), worker_.get(), rtc::make_ref_counted<DyingSource>(&destroyed_on));
  worker_->Invoke<void>(RTC_FROM_HERE, [&] { proxy = nullptr; });
  EXPECT_EQ(destroyed_on.load(), signaling_id());
}

// ---------------------------------------------------------------------------
// Sender and receiver proxies: the interface defaults pass through.

class DefaultsSender : public RtpSenderInternal {
 public:
  bool SetTrack(MediaStreamTrackInterface*) override { return false; }
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override { return nullptr; }
  void SetObserver(RtpRemoteReceivedObserverInterface*) override {}
  uint32_t ssrc() const override { return 7; }
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_AUDIO; }
  std::string id() const override { return "a0"; }
  std::vector<std::string> stream_ids() const override { return {"s"}; }
  void SetEventObserver(SenderEventObserver*) override {}
  RtpParameters GetParameters() override { return parameters_; }
  RTCError SetParameters(const RtpParameters& p) override {
    parameters_ = p;
    return RTCError(RTCErrorType::INVALID_STATE, "refused");
  }
  rtc::scoped_refptr<DtmfSenderInterface> GetDtmfSender() const override { return nullptr; }
  void set_publish_event_session_id(uint16_t) override {}
  bool UpdateVideoSendState(const int, const int, const bool) override { return false; }
  bool UpdateVideoEncodingMode(quill::VideoEncodingMode) override { return false; }
  void SetTrackId(uint32_t id) override { track_id_ = id; }
  uint32_t track_id() const override { return track_id_; }
  void set_stream_ids(const std::vector<std::string>&) override {}
  void set_init_send_encodings(const std::vector<RtpEncodingParameters>&) override {}
  void set_extra_send_encodings(const std::vector<RtpEncodingParameters>&) override {}
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface>) override {}
  void Stop() override {}
  int attachment_id() const override { return 3; }
  void FillSendParameters(vexa::VXTrackParameters*) override {}

  RtpParameters parameters_;
  uint32_t track_id_ = 0;
};

class CountingEncryptor : public FrameEncryptorInterface {
 public:
  int Encrypt(cricket::MediaType, uint32_t, std::span<const uint8_t>, std::span<const uint8_t>,
              std::span<uint8_t>, size_t*) override {
    return 0;
  }
  size_t GetMaxCiphertextByteSize(cricket::MediaType, size_t n) override { return n; }
};

TEST_F(ProxyTest, SenderProxyPassesResultsAndDefaultsThrough) {
  auto sender = rtc::make_ref_counted<DefaultsSender>();
  auto proxy = RtpSenderProxyWithInternal<RtpSenderInternal>::Create(signaling_.get(), sender);
  EXPECT_EQ(proxy->internal(), sender.get());

  // A default that releases its argument and answers false.
  auto source = std::shared_ptr<vexa::VXVideoEncodedSourceInterface>(
      reinterpret_cast<vexa::VXVideoEncodedSourceInterface*>(new int(0)),
      [](vexa::VXVideoEncodedSourceInterface* p) { delete reinterpret_cast<int*>(p); });
  std::weak_ptr<vexa::VXVideoEncodedSourceInterface> watch = source;
  EXPECT_FALSE(proxy->SetVideoEncodedSource(std::move(source)));
  EXPECT_TRUE(watch.expired()) << "the default released the source";

  // The encryptor default releases the reference it was given.
  auto encryptor = rtc::make_ref_counted<CountingEncryptor>();
  proxy->SetFrameEncryptor(encryptor);
  EXPECT_TRUE(encryptor->HasOneRef());
  EXPECT_EQ(proxy->GetFrameEncryptor(), nullptr);
  EXPECT_EQ(proxy->dtls_transport(), nullptr);
  EXPECT_TRUE(proxy->init_send_encodings().empty());

  // Results, errors included, come back unchanged.
  RtpParameters p;
  p.mid = "m1";
  const RTCError error = proxy->SetParameters(p);
  EXPECT_EQ(error.type(), RTCErrorType::INVALID_STATE);
  EXPECT_STREQ(error.message(), "refused");
  EXPECT_EQ(proxy->GetParameters().mid, "m1");
  EXPECT_EQ(proxy->ssrc(), 7u);
  EXPECT_EQ(proxy->stream_ids(), std::vector<std::string>{"s"});
}

class DefaultsReceiver : public RtpReceiverInternal {
 public:
  rtc::scoped_refptr<MediaStreamTrackInterface> track() const override { return nullptr; }
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_AUDIO; }
  std::string id() const override { return "r0"; }
  RtpParameters GetParameters() const override { return {}; }
  bool SetParameters(const RtpParameters&) override { return true; }
  void SetObserver(RtpReceiverObserverInterface*) override {}
  void SetJitterBufferMinimumDelay(std::optional<double> d) override { delay_ = d; }
  void SetEventObserver(ReceiverEventObserver*) override {}
  void set_subscribe_event_session_id(uint16_t) override {}
  void Stop() override {}
  void SetTrackId(uint32_t) override {}
  uint32_t track_id() const override { return 0; }
  void set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface>) override {}
  void set_stream_ids(std::vector<std::string>) override {}
  void SetStreams(const std::vector<rtc::scoped_refptr<MediaStreamInterface>>&) override {}
  int attachment_id() const override { return 1; }

  std::optional<double> delay_;
};

TEST_F(ProxyTest, ReceiverProxyKeepsTheJitterDelayDefaultAndVideoDefaults) {
  auto receiver = rtc::make_ref_counted<DefaultsReceiver>();
  auto proxy = RtpReceiverProxyWithInternal<RtpReceiverInternal>::Create(signaling_.get(), receiver);
  proxy->SetJitterBufferMinimumDelay(0.5);
  EXPECT_FALSE(receiver->delay_.has_value()) << "not forwarded by the proxy";
  proxy->internal()->SetJitterBufferMinimumDelay(0.5);
  EXPECT_EQ(receiver->delay_, 0.5);
  EXPECT_FALSE(proxy->SetVideoRender(nullptr));
  EXPECT_FALSE(proxy->SetVideoEncodedSink(nullptr));
  EXPECT_FALSE(proxy->SetVideoDecodeController(nullptr));
  EXPECT_TRUE(proxy->GetSources().empty());
  EXPECT_TRUE(proxy->streams().empty());
  EXPECT_TRUE(proxy->SetParameters(RtpParameters()));
}

// A concrete transceiver class, as the transceiver proxy is typed on one.
class ConcreteTransceiver : public RtpTransceiverInterface {
 public:
  cricket::MediaType media_type() const override { return cricket::MEDIA_TYPE_VIDEO; }
  std::optional<std::string> mid() const override { return mid_; }
  rtc::scoped_refptr<RtpSenderInterface> sender() const override { return nullptr; }
  rtc::scoped_refptr<RtpReceiverInterface> receiver() const override { return nullptr; }
  bool stopped() const override { return stopped_; }
  RtpTransceiverDirection direction() const override { return direction_; }
  void SetDirection(RtpTransceiverDirection d) override {
    direction_ = d;
    set_on_ = rtc::CurrentThreadId();
  }
  std::optional<RtpTransceiverDirection> current_direction() const override { return std::nullopt; }
  void Stop() override { stopped_ = true; }
  // Only on the concrete class: reached through internal().
  void set_mid(std::string mid) { mid_ = std::move(mid); }

  std::optional<std::string> mid_;
  bool stopped_ = false;
  RtpTransceiverDirection direction_ = RtpTransceiverDirection::kSendRecv;
  std::atomic<rtc::PlatformThreadId> set_on_{0};
};

class CountingChannel : public DataChannelInterface {
 public:
  void RegisterObserver(DataChannelObserver*) override {}
  void UnregisterObserver() override {}
  std::string label() const override { return "chat"; }
  bool reliable() const override { return true; }
  int id() const override { return 3; }
  DataState state() const override { return kOpen; }
  uint32_t messages_sent() const override { return sent_; }
  uint64_t bytes_sent() const override { return bytes_; }
  uint32_t messages_received() const override { return 0; }
  uint64_t bytes_received() const override { return 0; }
  uint64_t buffered_amount() const override { return 0; }
  void Close() override {}
  bool Send(const DataBuffer& buffer) override {
    send_on_ = rtc::CurrentThreadId();
    ++sent_;
    bytes_ += buffer.size();
    return true;
  }
  std::atomic<rtc::PlatformThreadId> send_on_{0};
  uint32_t sent_ = 0;
  uint64_t bytes_ = 0;
};

TEST_F(ProxyTest, TransceiverAndDataChannelProxiesRunOnSignaling) {
  auto transceiver = rtc::make_ref_counted<ConcreteTransceiver>();
  auto proxy = RtpTransceiverProxyWithInternal<ConcreteTransceiver>::Create(
      signaling_.get(), transceiver);
  proxy->internal()->set_mid("1");
  EXPECT_EQ(proxy->mid(), "1");
  proxy->SetDirection(RtpTransceiverDirection::kRecvOnly);
  EXPECT_EQ(transceiver->set_on_.load(), signaling_id());
  EXPECT_EQ(proxy->direction(), RtpTransceiverDirection::kRecvOnly);
  EXPECT_EQ(proxy->fired_direction(), std::nullopt);
  proxy->Stop();
  EXPECT_TRUE(proxy->stopped());

  auto channel = rtc::make_ref_counted<CountingChannel>();
  auto channel_proxy = DataChannelProxy::Create(signaling_.get(), channel);
  EXPECT_TRUE(channel_proxy->Send(DataBuffer("hello")));
  EXPECT_EQ(channel->send_on_.load(), signaling_id());
  EXPECT_EQ(channel_proxy->bytes_sent(), 5u);
  EXPECT_EQ(channel_proxy->label(), "chat");
  EXPECT_FALSE(channel_proxy->negotiated()) << "the interface default passes through";
}

}  // namespace
}  // namespace webrtc
