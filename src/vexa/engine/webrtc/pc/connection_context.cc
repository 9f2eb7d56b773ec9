#include "src/vexa/engine/webrtc/pc/connection_context.h"

#include "p2p/base/basic_packet_socket_factory.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

rtc::scoped_refptr<ConnectionContext> ConnectionContext::Create(rtc::Thread* network_thread,
                                                                rtc::Thread* worker_thread,
                                                                rtc::Thread* signaling_thread) {
  return rtc::scoped_refptr<ConnectionContext>(
      new rtc::RefCountedObject<ConnectionContext>(network_thread, worker_thread,
                                                   signaling_thread));
}

ConnectionContext::ConnectionContext(rtc::Thread* network_thread, rtc::Thread* worker_thread,
                                     rtc::Thread* signaling_thread)
    : network_thread_(network_thread),
      worker_thread_(worker_thread),
      signaling_thread_(signaling_thread) {
  if (network_thread_ == nullptr) {
    owned_network_thread_ = rtc::Thread::CreateWithSocketServer();
    owned_network_thread_->SetName("pc_network_thread", nullptr);
    owned_network_thread_->Start();
    network_thread_ = owned_network_thread_.get();
  }
  if (worker_thread_ == nullptr) {
    owned_worker_thread_ = rtc::Thread::Create();
    owned_worker_thread_->SetName("pc_worker_thread", nullptr);
    owned_worker_thread_->Start();
    worker_thread_ = owned_worker_thread_.get();
  }
  if (signaling_thread_ == nullptr) {
    // The creating thread; the thread manager keeps the wrapper until that
    // thread ends.
    signaling_thread_ = rtc::ThreadManager::Instance()->WrapCurrentThread();
    wrapped_signaling_thread_ = true;
  }
  network_manager_ = std::make_unique<rtc::BasicNetworkManager>();
  socket_factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(network_thread_);
}

ConnectionContext::~ConnectionContext() {
  // Network objects go on the network thread, before the threads stop.
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    socket_factory_.reset();
    network_manager_.reset();
  });
  if (owned_worker_thread_) owned_worker_thread_->Stop();
  if (owned_network_thread_) owned_network_thread_->Stop();
}

}  // namespace webrtc
