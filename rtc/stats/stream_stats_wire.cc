#include "rtc/stats/stream_stats_wire.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

namespace vedodado {
namespace {

void StatsWireVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void StatsWireTag(std::string& out, uint32_t field, uint32_t wire_type) {
  StatsWireVarint(out, (static_cast<uint64_t>(field) << 3) | wire_type);
}

template <typename T>
void StatsWireFixed(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));  // little-endian host
  out.append(bytes, sizeof(T));
}

void StatsWireBytes(std::string& out, uint32_t field, const std::string& bytes) {
  StatsWireTag(out, field, 2);
  StatsWireVarint(out, bytes.size());
  out.append(bytes);
}

// Varint form of a scalar of the kind (negative int32 and enum values are
// sign-extended to ten bytes).
uint64_t StatsWireVarintOf(const StreamStatsValue& v) {
  return std::visit(
      [](const auto& x) -> uint64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) return x ? 1 : 0;
        else if constexpr (std::is_same_v<T, int32_t>) return static_cast<uint64_t>(static_cast<int64_t>(x));
        else if constexpr (std::is_integral_v<T>) return static_cast<uint64_t>(x);
        else return 0;
      },
      v);
}

}  // namespace

std::string StreamStatsWireWriter::Write(const StreamStatsReport& report) const {
  std::string out;
  for (const StreamStatsField& field : StreamStatsFields()) {
    const StreamStatsReport::Member& member = report.Get(field.member);
    if (!member) continue;
    const uint32_t number = field.field_number;
    switch (field.kind) {
      case StreamStatsKind::kFloat:
        StatsWireTag(out, number, 5);
        StatsWireFixed(out, std::get<float>(*member));
        break;
      case StreamStatsKind::kDouble:
        StatsWireTag(out, number, 1);
        StatsWireFixed(out, std::get<double>(*member));
        break;
      case StreamStatsKind::kString:
        StatsWireBytes(out, number, std::get<std::string>(*member));
        break;
      case StreamStatsKind::kListString:
        for (const std::string& s : std::get<std::vector<std::string>>(*member))
          StatsWireBytes(out, number, s);
        break;
      case StreamStatsKind::kListDouble: {
        std::string packed;
        for (double d : std::get<std::vector<double>>(*member)) StatsWireFixed(packed, d);
        StatsWireBytes(out, number, packed);
        break;
      }
      case StreamStatsKind::kListBool:
      case StreamStatsKind::kListInt32:
      case StreamStatsKind::kListUint32:
      case StreamStatsKind::kListInt64:
      case StreamStatsKind::kListEnum: {
        std::string packed;
        for (int64_t e : std::get<std::vector<int64_t>>(*member))
          StatsWireVarint(packed, static_cast<uint64_t>(e));
        StatsWireBytes(out, number, packed);
        break;
      }
      default:
        StatsWireTag(out, number, 0);
        StatsWireVarint(out, StatsWireVarintOf(*member));
        break;
    }
  }
  return out;
}

}  // namespace vedodado
