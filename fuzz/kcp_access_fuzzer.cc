// Answer datagrams of a KCP access node, ICMP datagrams answering an echo
// probe, and encrypted access answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtc/signaling/kcp/kcp_get_access_client.h"
#include "rtc/signaling/net_detect/icmp_echo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t offset = vedodado::KcpGetAccessClient::AnswerPayloadOffset(data, size);
  if (offset != 0 && offset >= size) __builtin_trap();
  const uint16_t sequence = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  (void)vedodado::IcmpEchoAnswers(data, size, sequence);
  std::string text;
  (void)vedodado::KcpGetAccessClient::Decrypt("MDEyMzQ1Njc4OWFiY2RlZg==",
                                              std::string(reinterpret_cast<const char*>(data), size),
                                              &text);
  return 0;
}
