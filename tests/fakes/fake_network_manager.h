// A network manager that reports the interfaces a test gives it. Runs on
// the thread that starts it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"

namespace corvane_test {

class FakeNetworkManager : public rtc::NetworkManagerBase {
 public:
  struct Interface {
    std::string name;
    rtc::IPAddress ip;
    rtc::AdapterType type;
  };

  void AddInterface(const std::string& name, const std::string& ip, rtc::AdapterType type) {
    rtc::IPAddress addr;
    rtc::IPFromString(ip, &addr);
    interfaces_.push_back({name, addr, type});
    if (started_) Update();
  }

  void RemoveInterface(const std::string& name) {
    for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
      if (it->name == name) {
        interfaces_.erase(it);
        break;
      }
    }
    if (started_) Update();
  }

  void StartUpdating() override {
    ++start_count_;
    started_ = true;
    rtc::Thread::Current()->PostTask([this] { Update(/*force=*/true); });
  }
  void StopUpdating() override {
    if (start_count_ > 0 && --start_count_ == 0) started_ = false;
  }
  void UpdateNetworksOnce() override {
    ++refreshes_;
    Update();
  }
  int refreshes() const { return refreshes_; }

 private:
  void Update(bool force = false) {
    std::vector<std::unique_ptr<rtc::Network>> list;
    for (const Interface& i : interfaces_) {
      int bits = i.ip.family() == AF_INET6 ? 128 : 32;
      auto net = std::make_unique<rtc::Network>(i.name, i.name, i.ip, bits, i.type);
      net->AddIP(i.ip);
      list.push_back(std::move(net));
    }
    bool changed = false;
    MergeNetworkList(std::move(list), &changed);
    if (changed || force) SignalNetworksChanged();
  }

  std::vector<Interface> interfaces_;
  int start_count_ = 0;
  bool started_ = false;
  int refreshes_ = 0;
};

}  // namespace corvane_test
