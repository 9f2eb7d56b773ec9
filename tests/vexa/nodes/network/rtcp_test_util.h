// Shared helpers of the RTCP message tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa::rtcp_test {

// Parses the single packet in `bytes` as T; the header must cover the whole
// buffer.
template <typename T>
bool ParseWhole(const std::vector<uint8_t>& bytes, T* packet) {
  CommonHeader header;
  if (!header.Parse(bytes.data(), bytes.size())) return false;
  EXPECT_EQ(header.packet_size(), bytes.size());
  return packet->Parse(header);
}

}  // namespace vexa::rtcp_test
