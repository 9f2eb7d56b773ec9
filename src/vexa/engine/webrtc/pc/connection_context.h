#pragma once

// The threads and network services that a peer-connection factory and all
// of its connections share. Threads that the creator does not supply are
// started here ("pc_network_thread" with real sockets, "pc_worker_thread");
// a missing signaling thread is the creating thread, wrapped. Made and
// destroyed on the signaling thread; the network manager and the packet
// socket factory are used on the network thread only.

#include <memory>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/ref_count.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {
class BasicNetworkManager;
class BasicPacketSocketFactory;
}  // namespace rtc

namespace webrtc {

class ConnectionContext : public rtc::RefCountInterface {
 public:
  static rtc::scoped_refptr<ConnectionContext> Create(rtc::Thread* network_thread,
                                                      rtc::Thread* worker_thread,
                                                      rtc::Thread* signaling_thread);

  rtc::Thread* signaling_thread() const { return signaling_thread_; }
  rtc::Thread* worker_thread() const { return worker_thread_; }
  rtc::Thread* network_thread() const { return network_thread_; }
  rtc::BasicNetworkManager* default_network_manager() const { return network_manager_.get(); }
  rtc::BasicPacketSocketFactory* default_socket_factory() const { return socket_factory_.get(); }

 protected:
  ConnectionContext(rtc::Thread* network_thread, rtc::Thread* worker_thread,
                    rtc::Thread* signaling_thread);
  ~ConnectionContext() override;

 private:
  std::unique_ptr<rtc::Thread> owned_network_thread_;
  std::unique_ptr<rtc::Thread> owned_worker_thread_;
  rtc::Thread* network_thread_ = nullptr;
  rtc::Thread* worker_thread_ = nullptr;
  rtc::Thread* signaling_thread_ = nullptr;
  bool wrapped_signaling_thread_ = false;
  std::unique_ptr<rtc::BasicNetworkManager> network_manager_;
  std::unique_ptr<rtc::BasicPacketSocketFactory> socket_factory_;
};

}  // namespace webrtc
