#include "p2p/base/connection.h"

#include <json/json.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

enum { MSG_DELETE = 0 };

uint32_t RandomId() {
  uint32_t id = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof(id)) != 1) id = 0;
  return id;
}

const char kWriteStateLetters[] = {'W', 'w', '-', 'x'};
const char kCheckStateLetters[] = {'W', 'I', 'S', 'F'};

}  // namespace

// ---- rate tracker and loss estimator ----

RateTracker::RateTracker(int64_t bucket_ms, size_t bucket_count)
    : bucket_ms_(bucket_ms), buckets_(bucket_count + 1, 0) {}

void RateTracker::Advance(int64_t now_ms) {
  if (bucket_start_ms_ < 0) {
    bucket_start_ms_ = now_ms;
    return;
  }
  size_t n = buckets_.size();
  int64_t steps = (now_ms - bucket_start_ms_) / bucket_ms_;
  if (steps <= 0) return;
  for (int64_t i = 0; i < std::min<int64_t>(steps, static_cast<int64_t>(n)); ++i) {
    current_ = (current_ + 1) % n;
    buckets_[current_] = 0;
  }
  bucket_start_ms_ += steps * bucket_ms_;
}

void RateTracker::AddSamples(int64_t count, int64_t now_ms) {
  Advance(now_ms);
  if (first_sample_ms_ < 0) first_sample_ms_ = now_ms;
  buckets_[current_] += count;
  total_ += count;
}

double RateTracker::ComputeRate(int64_t now_ms) const {
  if (bucket_start_ms_ < 0) return 0.0;
  RateTracker copy(*this);
  copy.Advance(now_ms);
  size_t n = copy.buckets_.size();
  // Whole buckets of the window, plus the part of the current one.
  int64_t window_ms = static_cast<int64_t>(n - 1) * bucket_ms_;
  int64_t covered = std::min<int64_t>(window_ms, now_ms - first_sample_ms_);
  if (covered <= 0) return 0.0;
  int64_t sum = 0;
  for (size_t i = 0; i < n - 1; ++i) {
    sum += copy.buckets_[(copy.current_ + n - i) % n];
  }
  return sum * 1000.0 / static_cast<double>(covered);
}

PingLossEstimator::PingLossEstimator(int64_t lost_ms, int64_t forget_ms)
    : lost_ms_(lost_ms), forget_ms_(forget_ms) {}

void PingLossEstimator::ExpectResponse(const std::string& id, int64_t sent_ms) {
  entries_.push_back({id, sent_ms, false});
}

void PingLossEstimator::ReceivedResponse(const std::string& id, int64_t) {
  for (Entry& e : entries_) {
    if (e.id == id) e.answered = true;
  }
}

void PingLossEstimator::UpdateValues(int64_t now_ms) {
  while (!entries_.empty() && entries_.front().sent_ms < now_ms - forget_ms_) entries_.pop_front();
  int considered = 0, answered = 0;
  for (const Entry& e : entries_) {
    if (e.answered) {
      ++considered;
      ++answered;
    } else if (e.sent_ms < now_ms - lost_ms_) {
      ++considered;
    }
  }
  response_rate_ = considered == 0 ? 1.0 : static_cast<double>(answered) / considered;
}

// ---- packet classes ----

PacketClass ClassifyPacket(const uint8_t* data, size_t size, bool* marked) {
  *marked = size > 5 && data[0] == 200;
  size_t off = *marked ? 4 : 0;
  if (size >= 12 && size > off + 1 && (data[off] & 0xC0) == 0x80) {
    uint8_t pt = data[off + 1] & 0x7F;
    return (pt >= 64 && pt <= 95) ? kPacketClassRtcp : kPacketClassRtp;
  }
  if (size >= 1 && size > off) {
    if (data[off] == 199) return kPacketClassKcp;
    if (data[off] == 19) return kPacketClassByte19;
  }
  if (size >= 13 && size > off && data[off] >= 20 && data[off] <= 63) return kPacketClassDtls;
  return kPacketClassNone;
}

void CountPacket(PacketClassCounters* counters, const uint8_t* data, size_t size) {
  bool marked = false;
  PacketClass cls = ClassifyPacket(data, size, &marked);
  if (cls != kPacketClassNone) {
    PacketClassCounters::Counts& c = counters->classes[cls];
    c.packets++;
    c.bytes += size;
    if (marked) c.marked_packets++;
  }
  if (size > counters->largest_size) {
    counters->largest_size = size;
    counters->largest_class = cls;
  }
}

// ---- connection request ----

ConnectionRequest::ConnectionRequest(Connection* connection)
    : StunRequest(std::make_unique<StunMessage>(STUN_BINDING_REQUEST)), connection_(connection) {}

void ConnectionRequest::Prepare(StunMessage* request) {
  Connection* c = connection_;
  Port* port = c->port();
  request->AddAttribute(std::make_unique<StunByteStringAttribute>(
      STUN_ATTR_USERNAME, port->CreateStunUsername(c->remote_candidate().username())));
  if (port->send_retransmit_count_attribute()) {
    request->AddAttribute(std::make_unique<StunUInt32Attribute>(
        STUN_ATTR_RETRANSMIT_COUNT,
        static_cast<uint32_t>(std::max<size_t>(c->pings_since_last_response().size(), 1) - 1)));
  }
  uint32_t network_info = (static_cast<uint32_t>(port->Network()->id()) << 16) |
                          port->network_cost();
  request->AddAttribute(
      std::make_unique<StunUInt32Attribute>(STUN_ATTR_NETWORK_INFO, network_info));
  if (port->GetIceRole() == ICEROLE_CONTROLLING) {
    request->AddAttribute(
        std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, port->IceTiebreaker()));
    if (c->use_candidate_attr()) {
      request->AddAttribute(
          std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE, ""));
    }
    if (c->nomination() && c->nomination() != c->acked_nomination()) {
      request->AddAttribute(
          std::make_unique<StunUInt32Attribute>(STUN_ATTR_NOMINATION, c->nomination()));
    }
  } else if (port->GetIceRole() == ICEROLE_CONTROLLED) {
    request->AddAttribute(
        std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLED, port->IceTiebreaker()));
  }
  uint32_t type_pref = c->local_candidate().protocol() == TCP_PROTOCOL_NAME
                           ? ICE_TYPE_PREFERENCE_PRFLX_TCP
                           : ICE_TYPE_PREFERENCE_PRFLX;
  uint32_t prflx_priority = (type_pref << 24) | (c->local_candidate().priority() & 0x00FFFFFF);
  request->AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, prflx_priority));
  if (c->standby_link()) {
    request->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_STANDBY_LINK, ""));
  }
  request->AddMessageIntegrity(c->remote_candidate().password());
  request->AddFingerprint();
}

void ConnectionRequest::OnResponse(StunMessage* response) {
  connection_->OnConnectionRequestResponse(this, response);
}

void ConnectionRequest::OnErrorResponse(StunMessage* response) {
  connection_->OnCheckErrorResponse(this, response);
}

void ConnectionRequest::OnTimeout() { connection_->OnCheckTimeout(this); }

void ConnectionRequest::OnSent() {
  connection_->OnCheckSent(this);
  StunRequest::OnSent();
  // A check goes out once.
  set_timed_out_after_this();
}

// ---- connection ----

Connection::Connection(Port* port, size_t index, const Candidate& remote_candidate)
    : port_(port),
      recv_rate_tracker_(100, 10),
      send_rate_tracker_(100, 10),
      id_(RandomId()),
      local_candidate_index_(index),
      remote_candidate_(remote_candidate),
      requests_(port->thread()),
      loss_estimator_(3000, 30000),
      time_created_ms_(rtc::TimeMillis()) {
  requests_.SignalSendPacket.connect(this, &Connection::OnSendStunPacket);
  RTC_LOG(LS_INFO) << ToString() << ": Connection created";
}

Connection::~Connection() = default;

const Candidate& Connection::local_candidate() const {
  return port_->Candidates()[local_candidate_index_];
}

uint64_t Connection::priority() const {
  IceRole role = port_->GetIceRole();
  if (role == ICEROLE_UNKNOWN) return 0;
  uint64_t g, d;
  if (role == ICEROLE_CONTROLLING) {
    g = local_candidate().priority();
    d = remote_candidate_.priority();
  } else {
    g = remote_candidate_.priority();
    d = local_candidate().priority();
  }
  return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

uint16_t Connection::network_cost() const {
  return static_cast<uint16_t>(port_->network_cost() + remote_candidate_.network_cost());
}

int64_t Connection::last_received() const {
  return std::max({last_ping_received_, last_ping_response_received_, last_data_received_});
}

bool Connection::responses_overdue(int64_t now) const {
  return !pings_since_last_response_.empty() &&
         now > pings_since_last_response_.front().sent_time + 2 * rtt_;
}

bool Connection::is_dead(int64_t now) const {
  if (last_received() > 0) return now > last_received() + kDeadConnectionReceiveTimeout;
  return write_state_ == STATE_WRITE_TIMEOUT && now > time_created_ms_ + kDeadConnectionSendTimeout;
}

void Connection::set_write_state(WriteState state) {
  if (state == write_state_) return;
  RTC_LOG(LS_INFO) << ToString() << ": set_write_state from: " << write_state_ << " to " << state;
  write_state_ = state;
  SignalStateChange(this);
}

void Connection::set_connected(bool connected) {
  if (connected == connected_) return;
  RTC_LOG(LS_INFO) << ToString() << ": Change connected_ to " << connected;
  connected_ = connected;
  SignalStateChange(this);
}

void Connection::set_state(IceCandidatePairState state) {
  if (state == state_) return;
  RTC_LOG(LS_VERBOSE) << ToString() << ": set_state";
  state_ = state;
}

void Connection::set_receiving(int64_t now) {
  bool receiving;
  if (last_ping_sent_ < last_ping_response_received_) {
    receiving = true;
  } else {
    int64_t last = last_received();
    receiving = last > 0 && now <= last + receiving_timeout();
  }
  if (receiving == receiving_) return;
  RTC_LOG(LS_INFO) << ToString() << ": set_receiving to " << receiving;
  receiving_ = receiving;
  receiving_unchanged_since_ = now;
  SignalStateChange(this);
}

void Connection::UpdateState(int64_t now) {
  int rtt2 = std::clamp(2 * rtt_, kMinRtt, kMaxRtt);
  if (rtc::LogMessage::Loggable(rtc::LS_VERBOSE)) {
    RTC_LOG(LS_VERBOSE) << ToString() << ": UpdateState(), ms since last received response="
                        << now - last_ping_response_received_
                        << ", ms since last received data=" << now - last_data_received_
                        << ", rtt=" << rtt2
                        << ", pings_since_last_response=" << OutstandingChecksText(5);
  }
  size_t min_checks = static_cast<size_t>(std::max(unwritable_min_checks(), 1));
  if (write_state_ == STATE_WRITABLE && pings_since_last_response_.size() >= min_checks &&
      pings_since_last_response_[min_checks - 1].sent_time < now - rtt2 &&
      pings_since_last_response_.front().sent_time < now - unwritable_timeout()) {
    RTC_LOG(LS_INFO) << ToString() << ": Unwritable after " << min_checks
                     << " ping failures and " << now - pings_since_last_response_.front().sent_time
                     << " ms without a response, ms since last received ping="
                     << now - last_ping_received_
                     << " ms since last received data=" << now - last_data_received_
                     << " rtt=" << rtt2;
    set_write_state(STATE_WRITE_UNRELIABLE);
  }
  if ((write_state_ == STATE_WRITE_INIT || write_state_ == STATE_WRITE_UNRELIABLE) &&
      !pings_since_last_response_.empty() &&
      pings_since_last_response_.front().sent_time < now - inactive_timeout()) {
    int64_t first = pings_since_last_response_.front().sent_time;
    if (write_state_ == STATE_WRITE_INIT || media_timeout() <= 0) {
      RTC_LOG(LS_INFO) << ToString() << ": Timed out after " << now - first
                       << " ms without a response, rtt=" << rtt2;
      set_write_state(STATE_WRITE_TIMEOUT);
    } else {
      int64_t last = last_received();
      if (last != 0 && now - last <= media_timeout()) {
        if (media_alive_armed_) {
          media_alive_armed_ = false;
          SignalIceMediaStateChanged(this, 0, static_cast<int>(now - last_data_received_));
        }
      } else {
        RTC_LOG(LS_INFO) << ToString() << ": Media timed out, media_timeout: " << media_timeout()
                         << ", last_data_received: " << last
                         << ", elapse since last data received: " << now - last;
        set_write_state(STATE_WRITE_TIMEOUT);
      }
    }
  }
  if (!connected_ && write_state_ == STATE_WRITE_INIT &&
      now - time_created_ms_ > inactive_timeout()) {
    RTC_LOG(LS_INFO) << ToString() << ": TCP Connection Timed out after "
                     << now - time_created_ms_ << " ms without connected";
    set_write_state(STATE_WRITE_TIMEOUT);
  }
  set_receiving(now);
  if (is_dead(now)) Destroy();
}

void Connection::Prune() {
  if (pruned_ && write_state_ == STATE_WRITE_TIMEOUT) return;
  RTC_LOG(LS_INFO) << ToString() << ": Connection pruned";
  pruned_ = true;
  requests_.Clear();
  set_write_state(STATE_WRITE_TIMEOUT);
}

void Connection::FailAndPrune() {
  set_state(IceCandidatePairState::FAILED);
  Prune();
}

void Connection::FailAndDestroy() {
  RTC_LOG(LS_INFO) << ToString() << ": FailAndPrune";
  set_state(IceCandidatePairState::FAILED);
  Destroy();
}

void Connection::Destroy() {
  if (destroy_posted_) return;
  destroy_posted_ = true;
  RTC_LOG(LS_INFO) << ToString() << ": Connection destroyed";
  port_->thread()->Post(RTC_FROM_HERE, this, MSG_DELETE);
}

void Connection::OnMessage(rtc::Message* msg) {
  if (msg->message_id != MSG_DELETE) return;
  RTC_LOG(LS_INFO) << "Connection deleted with number of pings sent: " << pings_sent_;
  SignalDestroyed(this);
  delete this;
}

void Connection::Ping(int64_t now) {
  last_ping_sent_ = now;
  auto* req = new ConnectionRequest(this);
  uint32_t nomination = nomination_ ? nomination_ : (use_candidate_attr_ ? 1 : 0);
  pings_since_last_response_.push_back({req->id(), now, nomination});
  loss_estimator_.ExpectResponse(req->id(), now);
  RTC_LOG(LS_VERBOSE) << ToString() << ": Sending STUN ping, id="
                      << req->msg()->TransactionIdHex() << ", nomination=" << nomination;
  std::string id = req->id();
  requests_.Send(req);
  state_ = IceCandidatePairState::IN_PROGRESS;
  if (pings_sent_ < 2) ReportPingEvent(rtc::kTransportEventSendStunPing, id, true, nomination);
  ++pings_sent_;
}

void Connection::ReportPingEvent(uint32_t kind, const std::string& transaction_id, bool has_id,
                                 uint32_t nomination) {
  Json::Value body(Json::objectValue);
  body["local_addr"] = MaskedAddress(local_candidate().address());
  body["remote_addr"] = remote_candidate_.address().ToString();
  body["protocol"] = local_candidate().protocol();
  body["lcand_type"] = local_candidate().type();
  if (has_id) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : transaction_id) {
      hex.push_back(kHex[ch >> 4]);
      hex.push_back(kHex[ch & 15]);
    }
    body["packet_id"] = hex;
  }
  body["use_cand"] = use_candidate_attr_;
  body["nomination"] = nomination;
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), kind, body);
}

void Connection::OnSendStunPacket(const void* data, size_t size, StunRequest* req) {
  rtc::PacketOptions options(port_->StunDscpValue());
  options.info_signaled_after_sent.packet_type = rtc::PacketType::kIceConnectivityCheck;
  int err = port_->SendTo(data, size, remote_candidate_.address(), options, false);
  if (err < 0) {
    last_send_error_ = port_->GetError();
    ++consecutive_check_send_failures_;
    if (consecutive_check_send_failures_ % 10 == 1) {
      RTC_LOG(LS_WARNING) << ToString() << ": Failed to send STUN ping, err=" << last_send_error_
                          << " id=" << req->msg()->TransactionIdHex()
                          << ", total error pings sent=" << consecutive_check_send_failures_;
    }
  } else {
    last_send_error_ = 0;
    consecutive_check_send_failures_ = 0;
  }
}

void Connection::OnCheckSent(ConnectionRequest* request) {
  uint32_t nomination = 0;
  for (const SentPing& p : pings_since_last_response_) {
    if (p.id == request->id()) nomination = p.nomination;
  }
  RTC_LOG(LS_VERBOSE) << ToString() << ": Sent STUN ping, id=" << request->msg()->TransactionIdHex()
                      << ", use_candidate=" << use_candidate_attr_
                      << ", nomination=" << nomination;
  stats_.sent_ping_requests_total++;
  if (stats_.recv_ping_responses == 0) stats_.sent_ping_requests_before_first_response++;
}

void Connection::OnConnectionRequestResponse(ConnectionRequest* request, StunMessage* response) {
  int rtt = request->Elapsed();
  if (rtc::LogMessage::Loggable(rtc::LS_VERBOSE)) {
    RTC_LOG(LS_VERBOSE) << ToString() << ": Received STUN ping response, id="
                        << request->msg()->TransactionIdHex() << ", code=0, rtt=" << rtt
                        << ", pings_since_last_response=" << OutstandingChecksText(5);
  }
  std::string id = request->id();
  OnCheckSucceeded(rtt, id);
  loss_estimator_.ReceivedResponse(id, rtc::TimeMillis());
  stats_.recv_ping_responses++;
  UpdateLocalCandidateFromResponse(request, response);
}

void Connection::OnCheckSucceeded(int rtt, const std::string& id) {
  for (const SentPing& p : pings_since_last_response_) {
    if (p.id == id && p.nomination > acked_nomination_) acked_nomination_ = p.nomination;
  }
  int64_t now = rtc::TimeMillis();
  total_round_trip_time_ms_ += static_cast<uint64_t>(std::max(rtt, 0));
  current_round_trip_time_ms_ = static_cast<uint32_t>(std::max(rtt, 0));
  pings_since_last_response_.clear();
  last_ping_response_received_ = now;
  set_receiving(now);
  set_write_state(STATE_WRITABLE);
  media_alive_armed_ = true;
  set_state(IceCandidatePairState::SUCCEEDED);
  if (rtt_samples_ == 0) {
    rtt_ = rtt;
  } else {
    rtt_ = static_cast<int>((3.0 * rtt_ + rtt) / 4.0);
  }
  ++rtt_samples_;
}

void Connection::UpdateLocalCandidateFromResponse(ConnectionRequest* request,
                                                  StunMessage* response) {
  const StunAddressAttribute* addr = response->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  if (!addr) {
    RTC_LOG(LS_WARNING) << "Connection::OnConnectionRequestResponse - No MAPPED-ADDRESS or "
                           "XOR-MAPPED-ADDRESS found in the stun response message";
    return;
  }
  const std::vector<Candidate>& cands = port_->Candidates();
  for (size_t i = 0; i < cands.size(); ++i) {
    if (cands[i].address() == addr->GetAddress()) {
      if (i == local_candidate_index_) return;
      local_candidate_index_ = i;
      RTC_LOG(LS_INFO) << ToString() << ": Updating local candidate type to srflx.";
      if (selected_) {
        should_renominate_ = true;
        RTC_LOG(LS_INFO) << ToString() << ": Should renomination."
                         << ", new prflx candidate: " << cands[i].ToSensitiveString()
                         << ", selected: " << 1;
      }
      SignalStateChange(this);
      return;
    }
  }
  const StunUInt32Attribute* priority = request->msg()->GetUInt32(STUN_ATTR_PRIORITY);
  if (!priority) {
    RTC_LOG(LS_WARNING) << "Connection::OnConnectionRequestResponse - No STUN_ATTR_PRIORITY "
                           "found in the stun response message";
    return;
  }
  const Candidate current = local_candidate();
  Candidate c;
  c.set_id(CreateRandomIceString(8));
  c.set_component(current.component());
  c.set_protocol(current.protocol());
  c.set_username(current.username());
  c.set_password(current.password());
  c.set_network_name(current.network_name());
  c.set_network_type(current.network_type());
  c.set_generation(current.generation());
  c.set_network_id(current.network_id());
  c.set_network_cost(current.network_cost());
  c.set_type(PRFLX_PORT_TYPE);
  c.set_address(addr->GetAddress());
  c.set_priority(priority->value());
  c.set_related_address(current.address());
  c.set_foundation(Port::ComputeFoundation(PRFLX_PORT_TYPE, current.protocol(),
                                           current.relay_protocol(), current.address()));
  RTC_LOG(LS_INFO) << ToString() << ": Updating local candidate type to prflx.";
  if (selected_) {
    should_renominate_ = true;
    RTC_LOG(LS_INFO) << ToString() << ": Should renomination." << 1
                     << ", current local candidate: " << current.ToSensitiveString()
                     << ", new prflx candidate: " << c.ToSensitiveString();
  }
  local_candidate_index_ = port_->AddPrflxCandidate(c);
  SignalStateChange(this);
}

void Connection::OnCheckErrorResponse(ConnectionRequest* request, StunMessage* response) {
  int code = response->GetErrorCodeValue();
  RTC_LOG(LS_WARNING) << ToString() << ": Received STUN error response id="
                      << request->msg()->TransactionIdHex() << " code=" << code
                      << " rtt=" << request->Elapsed();
  if (code == STUN_ERROR_UNAUTHORIZED || code == STUN_ERROR_UNKNOWN_ATTRIBUTE ||
      code == STUN_ERROR_STALE_CREDENTIALS || code == STUN_ERROR_SERVER_ERROR) {
    return;
  }
  if (code == STUN_ERROR_ROLE_CONFLICT) {
    // The peer keeps the role this check claimed. An answer to a check sent
    // before an earlier switch asks for the role already taken.
    const bool claimed_controlling = request->msg()->GetUInt64(STUN_ATTR_ICE_CONTROLLING) != nullptr;
    if (claimed_controlling == (port_->GetIceRole() == ICEROLE_CONTROLLING)) {
      port_->SignalRoleConflict(port_);
    }
    return;
  }
  RTC_LOG(LS_ERROR) << ToString() << ": Received STUN error response, code=" << code
                    << "; killing connection";
  SignalCheckError(this, code);
  FailAndDestroy();
}

void Connection::OnCheckTimeout(ConnectionRequest* request) {
  RTC_LOG(LS_INFO) << ToString() << ": Timing-out STUN ping " << request->msg()->TransactionIdHex()
                   << " after " << request->Elapsed() << " ms";
}

void Connection::OnReadPacket(const char* data, size_t size, int64_t packet_time_us) {
  std::unique_ptr<StunMessage> msg;
  std::string remote_ufrag;
  const rtc::SocketAddress& addr = remote_candidate_.address();
  if (!port_->GetStunMessage(data, size, addr, &msg, &remote_ufrag)) {
    CountReceivedPacket(data, size);
    int64_t now = rtc::TimeMillis();
    last_data_received_ = now;
    set_receiving(now);
    recv_rate_tracker_.AddSamples(static_cast<int64_t>(size), now);
    bool was_timed_out = !pruned_ && write_state_ == STATE_WRITE_TIMEOUT;
    if (was_timed_out) {
      RTC_LOG(LS_INFO) << "Received a data packet on a timed-out Connection. Resetting state to "
                          "STATE_WRITE_INIT.";
      set_write_state(STATE_WRITE_INIT);
    }
    SignalReadPacket(this, data, size, packet_time_us);
    return;
  }
  if (!msg) return;
  switch (msg->type()) {
    case STUN_BINDING_REQUEST:
      RTC_LOG(LS_VERBOSE) << ToString() << ": Received STUN ping, id=" << msg->TransactionIdHex();
      if (remote_ufrag == remote_candidate_.username()) {
        HandleBindingRequest(msg.get());
      } else {
        RTC_LOG(LS_ERROR) << ToString() << ": Received STUN request with bad remote username "
                          << remote_ufrag;
        port_->SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                                        STUN_ERROR_REASON_UNAUTHORIZED);
      }
      break;
    case STUN_BINDING_INDICATION: {
      int64_t now = rtc::TimeMillis();
      last_ping_received_ = now;
      set_receiving(now);
      break;
    }
    case STUN_BINDING_RESPONSE:
    case STUN_BINDING_ERROR_RESPONSE:
      if (StunMessage::ValidateMessageIntegrity(reinterpret_cast<const uint8_t*>(data), size,
                                                remote_candidate_.password())) {
        requests_.CheckResponse(msg.get());
      }
      break;
    default:
      break;
  }
}

void Connection::HandleBindingRequest(StunMessage* msg) {
  int64_t now = rtc::TimeMillis();
  last_ping_received_ = now;
  set_receiving(now);
  const rtc::SocketAddress& addr = remote_candidate_.address();
  if (!port_->MaybeIceRoleConflict(addr, msg, remote_candidate_.username())) {
    RTC_LOG(LS_INFO) << "Received conflicting role from the peer.";
    return;
  }
  stats_.recv_ping_requests++;
  if (ping_events_received_ < 2) {
    ++ping_events_received_;
    ReportPingEvent(rtc::kTransportEventRecvStunPing, msg->transaction_id(), true,
                    acked_nomination_);
  }
  port_->SendBindingResponse(msg, addr);
  if (!pruned_ && write_state_ == STATE_WRITE_TIMEOUT) set_write_state(STATE_WRITE_INIT);
  if (port_->GetIceRole() == ICEROLE_CONTROLLED) {
    uint32_t nomination = 0;
    if (const StunUInt32Attribute* n = msg->GetUInt32(STUN_ATTR_NOMINATION)) {
      nomination = n->value();
      if (nomination == 0) RTC_LOG(LS_ERROR) << "Invalid nomination: " << nomination;
    } else if (msg->GetAttribute(STUN_ATTR_USE_CANDIDATE)) {
      nomination = 1;
    }
    if (nomination > remote_nomination_) {
      RTC_LOG(LS_INFO) << "SignalNominated, set_remote_nomination from " << remote_nomination_
                       << " to " << nomination;
      remote_nomination_ = nomination;
      SignalNominated(this);
    }
  }
  if (const StunUInt32Attribute* info = msg->GetUInt32(STUN_ATTR_NETWORK_INFO)) {
    uint16_t cost = static_cast<uint16_t>(info->value() & 0xFFFF);
    if (cost != remote_candidate_.network_cost()) {
      remote_candidate_.set_network_cost(cost);
      SignalStateChange(this);
    }
  }
}

void Connection::OnReadyToSend() { SignalReadyToSend(this); }

void Connection::ApplyRemoteIceParameters(const std::string& ufrag, const std::string& pwd,
                                          uint32_t generation) {
  if (remote_candidate_.username() == ufrag && remote_candidate_.password().empty()) {
    remote_candidate_.set_password(pwd);
  }
  if (remote_candidate_.username() == ufrag && remote_candidate_.password() == pwd &&
      remote_candidate_.generation() == 0) {
    remote_candidate_.set_generation(generation);
  }
}

void Connection::MaybeUpdatePeerReflexiveCandidate(const Candidate& c) {
  if (remote_candidate_.type() == PRFLX_PORT_TYPE && c.type() != PRFLX_PORT_TYPE &&
      remote_candidate_.protocol() == c.protocol() &&
      remote_candidate_.address() == c.address() &&
      remote_candidate_.username() == c.username() &&
      remote_candidate_.password() == c.password() &&
      remote_candidate_.generation() == c.generation()) {
    remote_candidate_ = c;
  }
}

std::string Connection::OutstandingChecksText(size_t max) const {
  static const char kHex[] = "0123456789abcdef";
  std::ostringstream os;
  size_t n = std::min(max, pings_since_last_response_.size());
  for (size_t i = 0; i < n; ++i) {
    std::string hex;
    for (unsigned char ch : pings_since_last_response_[i].id) {
      hex.push_back(kHex[ch >> 4]);
      hex.push_back(kHex[ch & 15]);
    }
    os << hex << " ";
  }
  if (pings_since_last_response_.size() > max) {
    os << "... " << pings_since_last_response_.size() - max << " more";
  }
  return os.str();
}

std::string Connection::ToString() const {
  const Candidate& local = local_candidate();
  const Candidate& remote = remote_candidate_;
  std::ostringstream os;
  os << "Conn[" << std::hex << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))
     << std::dec << ":" << port_->content_name() << ":" << port_->Network()->ToString() << ":"
     << local.id() << ":" << local.component() << ":" << local.generation() << ":"
     << local.type() << ":" << local.protocol() << ":" << MaskedAddress(local.address())
     << "->" << remote.id() << ":" << remote.component() << ":" << remote.priority() << ":"
     << remote.type() << ":" << remote.protocol() << ":" << MaskedAddress(remote.address())
     << "|" << (connected_ ? 'C' : '-') << (receiving_ ? 'R' : '-')
     << kWriteStateLetters[write_state_] << kCheckStateLetters[static_cast<int>(state_)] << "|"
     << (selected_ ? 'S' : (standby_link_ ? 'B' : '-')) << "|" << remote_nomination_ << "|"
     << nomination_ << "|" << priority() << "|";
  if (rtt_ < kDefaultRtt) {
    os << rtt_ << "]";
  } else {
    os << "-]";
  }
  os << " " << port_->ToString();
  return os.str();
}

ConnectionInfo Connection::stats() {
  int64_t now = rtc::TimeMillis();
  stats_.recv_bytes_second = static_cast<uint64_t>(std::llround(recv_rate_tracker_.ComputeRate(now)));
  stats_.recv_total_bytes = static_cast<uint64_t>(recv_rate_tracker_.TotalSampleCount());
  stats_.sent_bytes_second = static_cast<uint64_t>(std::llround(send_rate_tracker_.ComputeRate(now)));
  stats_.sent_total_bytes = static_cast<uint64_t>(send_rate_tracker_.TotalSampleCount());
  stats_.receiving = receiving_;
  stats_.writable = write_state_ == STATE_WRITABLE;
  stats_.connected = connected_;
  stats_.timeout = write_state_ == STATE_WRITE_TIMEOUT;
  stats_.new_connection = !reported_;
  stats_.rtt = static_cast<size_t>(rtt_);
  loss_estimator_.UpdateValues(now);
  stats_.check_loss_rate = 1.0 - loss_estimator_.get_response_rate();
  stats_.key = this;
  stats_.state = state_;
  stats_.priority = priority();
  stats_.nominated = nominated();
  stats_.total_round_trip_time_ms = total_round_trip_time_ms_;
  stats_.current_round_trip_time_ms = current_round_trip_time_ms_;
  stats_.description = ToString();
  // No network offers an mDNS responder and remote host names are resolved
  // before pairing, so the candidates are plain copies.
  stats_.local_candidate = local_candidate();
  stats_.remote_candidate = remote_candidate_;
  return stats_;
}

void Connection::CountSentPacket(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  stats_.sent_total_packets++;
  CountPacket(&stats_.sent_classes, p, size);
  bool marked = false;
  PacketClass cls = ClassifyPacket(p, size, &marked);
  if (cls == kPacketClassRtp && !first_rtp_sent_logged_) {
    first_rtp_sent_logged_ = true;
    RTC_LOG(LS_INFO) << ToString() << ": sent first rtp packet, size: " << size;
  } else if (cls == kPacketClassRtcp && !first_rtcp_sent_logged_) {
    first_rtcp_sent_logged_ = true;
    RTC_LOG(LS_INFO) << ToString() << ": sent first rtcp packet, size: " << size;
  }
}

void Connection::CountReceivedPacket(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  stats_.recv_total_packets++;
  CountPacket(&stats_.recv_classes, p, size);
  bool marked = false;
  PacketClass cls = ClassifyPacket(p, size, &marked);
  if (cls == kPacketClassRtp && !first_rtp_recv_logged_) {
    first_rtp_recv_logged_ = true;
    RTC_LOG(LS_INFO) << ToString() << ": received first rtp packet, size: " << size;
  } else if (cls == kPacketClassRtcp && !first_rtcp_recv_logged_) {
    first_rtcp_recv_logged_ = true;
    RTC_LOG(LS_INFO) << ToString() << ": received first rtcp packet, size: " << size;
  }
}

void Connection::OnSendFailed(int error) {
  last_send_error_ = error;
  stats_.sent_discarded_packets++;
  int64_t now = rtc::TimeMillis();
  if (now - last_send_error_event_ms_ > kSendErrorEventInterval) {
    last_send_error_event_ms_ = now;
    SignalSendError(this, error);
  }
}

void Connection::OnSendSucceeded(size_t bytes) {
  last_send_error_ = 0;
  send_rate_tracker_.AddSamples(static_cast<int64_t>(bytes), rtc::TimeMillis());
}

namespace {
int CandidateTypeCode(const std::string& type) {
  if (type == LOCAL_PORT_TYPE) return 1;
  if (type == STUN_PORT_TYPE) return 2;
  if (type == PRFLX_PORT_TYPE) return 3;
  if (type == RELAY_PORT_TYPE) return 4;
  return 0;
}
int ProtocolCode(const std::string& protocol) {
  if (protocol == UDP_PROTOCOL_NAME) return 1;
  if (protocol == TCP_PROTOCOL_NAME) return 2;
  if (protocol == SSLTCP_PROTOCOL_NAME) return 3;
  if (protocol == TLS_PROTOCOL_NAME) return 4;
  return 0;
}
int AdapterTypeCode(rtc::AdapterType type) {
  switch (type) {
    case rtc::ADAPTER_TYPE_ETHERNET:
      return 1;
    case rtc::ADAPTER_TYPE_LOOPBACK:
      return 2;
    case rtc::ADAPTER_TYPE_WIFI:
      return 3;
    case rtc::ADAPTER_TYPE_VPN:
      return 4;
    case rtc::ADAPTER_TYPE_CELLULAR:
      return 5;
    default:
      return 0;
  }
}
int FamilyCode(const rtc::SocketAddress& address) {
  switch (address.ipaddr().family()) {
    case AF_INET:
      return 1;
    case AF_INET6:
      return 2;
    default:
      return 0;
  }
}
}  // namespace

const CandidatePairDescription& Connection::PairDescription() const {
  if (!pair_description_) {
    const Candidate& local = local_candidate();
    CandidatePairDescription d;
    d.local_candidate_type = CandidateTypeCode(local.type());
    d.local_relay_protocol = ProtocolCode(local.relay_protocol());
    d.local_network_type = AdapterTypeCode(network()->type());
    d.local_address_family = FamilyCode(local.address());
    d.remote_candidate_type = CandidateTypeCode(remote_candidate_.type());
    d.remote_address_family = FamilyCode(remote_candidate_.address());
    d.candidate_pair_protocol = ProtocolCode(local.protocol());
    pair_description_ = d;
  }
  return *pair_description_;
}

ProxyConnection::ProxyConnection(Port* port, size_t index, const Candidate& remote_candidate)
    : Connection(port, index, remote_candidate) {}

int ProxyConnection::Send(const void* data, size_t size, const rtc::PacketOptions& options) {
  CountSentPacket(data, size);
  rtc::PacketOptions modified(options);
  modified.info_signaled_after_sent.packet_type = rtc::PacketType::kData;
  int sent = port_->SendTo(data, size, remote_candidate().address(), modified, true);
  if (sent <= 0) {
    error_ = port_->GetError();
    OnSendFailed(error_);
  } else {
    OnSendSucceeded(static_cast<size_t>(sent));
  }
  return sent;
}

}  // namespace cricket
