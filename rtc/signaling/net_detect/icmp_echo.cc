#include "rtc/signaling/net_detect/icmp_echo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vedodado {
namespace {

constexpr size_t kIpHeader = 20;
constexpr size_t kDataSize = 32;
constexpr size_t kReplyBufferSize = 1024;

std::atomic<uint16_t> g_sequence{1};

uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool ResolveIpv4(const std::string& host, in_addr* out) {
  if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) {
    return false;
  }
  *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return true;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool IcmpEchoAnswers(const uint8_t* datagram, size_t size, uint16_t sequence) {
  if (size < kIpHeader + 8) return false;
  const size_t header = static_cast<size_t>(datagram[0] & 0x0F) * 4;
  if (header < kIpHeader || size < header + 8) return false;
  const uint8_t* icmp = datagram + header;
  const uint8_t type = icmp[0];
  if (type == 0) return ReadU16(icmp + 6) == sequence;
  if (type == 3 || type == 11) {
    const uint8_t* inner = icmp + 8;
    const size_t inner_size = size - header - 8;
    if (inner_size < kIpHeader + 8) return false;
    const size_t inner_header = static_cast<size_t>(inner[0] & 0x0F) * 4;
    if (inner_header < kIpHeader || inner_size < inner_header + 8) return false;
    const uint8_t* quoted = inner + inner_header;
    return quoted[0] == 8 && ReadU16(quoted + 6) == sequence;
  }
  return false;
}

int32_t IcmpEchoWith(const platform::IcmpSocketFactory& factory, const std::string& host,
                     IcmpEchoResult& result, const IcmpEchoRequest& request, int timeout_ms) {
  result.lost = 1;
  result.rtt = 0.0f;
  std::snprintf(result.address, sizeof(result.address), "%s", "0.0.0.0");
  in_addr target{};
  if (!ResolveIpv4(host, &target)) {
    std::snprintf(result.error, sizeof(result.error), "%s", "Unable to resolve hostname");
    return -1;
  }
  std::unique_ptr<platform::IcmpSocket> socket = factory ? factory() : nullptr;
  const uint16_t identifier = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&result) >> 4);
  if (!socket || !socket->Open(identifier)) {
    std::snprintf(result.error, sizeof(result.error),
                  "Unable to open handle. IcmpCreatefile returned error: %ld",
                  static_cast<long>(socket ? socket->error() : ENOSYS));
    return -1;
  }
  std::vector<uint8_t> reply(kReplyBufferSize);
  const int ttl = request.values[0] & 0xFF;
  if (!socket->SetTtl(ttl)) {
    std::snprintf(result.error, sizeof(result.error), "Unable to set the TTL %d", ttl);
    socket->Close();
    return -1;
  }
  const uint16_t sequence = g_sequence.fetch_add(1);
  uint8_t message[8 + kDataSize] = {0};
  message[0] = 8;  // echo request
  message[4] = static_cast<uint8_t>(identifier >> 8);
  message[5] = static_cast<uint8_t>(identifier);
  message[6] = static_cast<uint8_t>(sequence >> 8);
  message[7] = static_cast<uint8_t>(sequence);
  std::memcpy(message + 8, "ping", 4);
  const uint16_t sum = Checksum(message, sizeof(message));
  message[2] = static_cast<uint8_t>(sum >> 8);
  message[3] = static_cast<uint8_t>(sum);

  const auto sent_at = std::chrono::steady_clock::now();
  const auto deadline = sent_at + std::chrono::milliseconds(timeout_ms);
  if (socket->SendTo(message, sizeof(message), target.s_addr)) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      const int wait = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
      const int n = socket->Receive(reply.data(), reply.size(), wait);
      if (n < 0) break;
      if (n == 0) continue;
      if (!IcmpEchoAnswers(reply.data(), static_cast<size_t>(n), sequence)) continue;
      const auto rtt = std::chrono::steady_clock::now() - sent_at;
      in_addr from{};
      std::memcpy(&from, reply.data() + 12, 4);
      char text[INET_ADDRSTRLEN] = {0};
      inet_ntop(AF_INET, &from, text, sizeof(text));
      std::snprintf(result.address, sizeof(result.address), "%s", text);
      result.rtt = static_cast<float>(
          std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count());
      result.lost = 0;
      break;
    }
  }
  socket->Close();
  return 0;
}

int32_t IcmpEcho(const std::string& host, IcmpEchoResult& result, const IcmpEchoRequest& request) {
  return IcmpEchoWith(platform::CreateIcmpDatagramSocket, host, result, request,
                      kIcmpEchoTimeoutMs);
}

}  // namespace vedodado
