// Cost of a proxied call beside the plain forms it is built on:
//   Direct        the virtual call on the object itself;
//   ThreadInvoke  rtc::Thread::Invoke of the same call from another thread;
//   ProxyCall     the call through the object's proxy from another thread;
//   ProxyInline   the call through the proxy on the owning thread.
// After the runs the ratios proxy / invoke and proxy / direct are printed
// (per call times, lower is better).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "webrtc/api/media_stream_track_proxy.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace {

class Track : public webrtc::Notifier<webrtc::AudioTrackInterface> {
 public:
  std::string kind() const override { return kAudioKind; }
  std::string id() const override { return "a"; }
  bool enabled() const override { return enabled_; }
  bool set_enabled(bool e) override {
    enabled_ = e;
    return true;
  }
  TrackState state() const override { return kLive; }
  void SetFirstPacketReceived(webrtc::TrackFirstPacketInterface*) override {}
  void OnFristPacketReceived(int64_t) override {}
  webrtc::AudioSourceInterface* GetSource() const override { return nullptr; }
  void AddSink(webrtc::AudioTrackSinkInterface*) override {}
  void RemoveSink(webrtc::AudioTrackSinkInterface*) override {}

 private:
  bool enabled_ = true;
};

struct Setup {
  Setup() : owner(rtc::Thread::Create()) {
    owner->Start();
    track = rtc::make_ref_counted<Track>();
    proxy = webrtc::AudioTrackProxy::Create(owner.get(), track);
  }
  std::unique_ptr<rtc::Thread> owner;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> track;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> proxy;
};

void BM_Direct(benchmark::State& state) {
  Setup s;
  webrtc::AudioTrackInterface* track = s.track.get();
  bool v = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(track->set_enabled(v = !v));
  }
}
BENCHMARK(BM_Direct);

void BM_ThreadInvoke(benchmark::State& state) {
  Setup s;
  webrtc::AudioTrackInterface* track = s.track.get();
  bool v = false;
  for (auto _ : state) {
    v = !v;
    benchmark::DoNotOptimize(
        s.owner->Invoke<bool>(RTC_FROM_HERE, [track, v] { return track->set_enabled(v); }));
  }
}
BENCHMARK(BM_ThreadInvoke)->UseRealTime();

void BM_ProxyCall(benchmark::State& state) {
  Setup s;
  bool v = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.proxy->set_enabled(v = !v));
  }
}
BENCHMARK(BM_ProxyCall)->UseRealTime();

void BM_ProxyInline(benchmark::State& state) {
  Setup s;
  s.owner->Invoke<void>(RTC_FROM_HERE, [&] {
    bool v = false;
    for (auto _ : state) {
      benchmark::DoNotOptimize(s.proxy->set_enabled(v = !v));
    }
  });
}
BENCHMARK(BM_ProxyInline)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!median && seen_median_.count(name)) continue;
      if (median) seen_median_[name] = true;
      ns_[name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto get = [&](const char* n) { return ns_.count(n) ? ns_[n] : 0.0; };
    const double direct = get("BM_Direct");
    const double invoke = get("BM_ThreadInvoke");
    const double proxy = get("BM_ProxyCall");
    const double inline_call = get("BM_ProxyInline");
    if (direct > 0 && invoke > 0 && proxy > 0) {
      std::printf("\nproxy call / rtc::Thread::Invoke  %8.2fx\n", proxy / invoke);
      std::printf("proxy call / direct call          %8.1fx\n", proxy / direct);
    }
    if (direct > 0 && inline_call > 0) {
      std::printf("proxy on owning thread / direct   %8.2fx\n", inline_call / direct);
    }
  }

 private:
  std::map<std::string, double> ns_;
  std::map<std::string, bool> seen_median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
