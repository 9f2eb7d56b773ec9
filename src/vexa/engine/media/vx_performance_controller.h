#pragma once

// Decides from the machine's processor, core, hyper-threading and memory
// figures how much video it may publish, subscribe to and share, and which
// enhancement features it may run. Device classes ("profiles") come from JSON
// performance tables: each profile is a list of alternative constraint sets
// over the four figures. The owner serialises every call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vexa {

struct EngineConfigure;

struct VideoLimitation {
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  std::optional<int32_t> fps;
  std::optional<int32_t> bps;

  // "width: W, height: H, fps: F, bps: B"; absent values are "nil".
  std::string ToString() const;
  bool operator==(const VideoLimitation&) const = default;
};

// Video-enhance feature bits.
enum VXVideoEnhanceBit : int32_t {
  kVXEnhanceSuperResolution = 1,
  kVXEnhanceHdr = 2,
  kVXEnhanceSuperResolution4X = 4,
  kVXEnhanceHdr720p = 8,
};

// The machine figures; 0 (empty) when not available.
struct VXDeviceRecord {
  int32_t cpu_freq = 0;     // MHz
  int32_t cpu_cores = 0;    // physical cores
  int32_t hyper_times = 0;  // logical processors per core
  int32_t mem_size = 0;     // MiB
  std::string device_model;
};

class VXPerformanceController {
 public:
  // Reads this machine's figures.
  VXPerformanceController();
  explicit VXPerformanceController(const VXDeviceRecord& device);

  void load_default_tables();
  // Null: logged, nothing changes.
  void apply_configuration(const EngineConfigure* configuration);

  VideoLimitation publish_limitation() const;
  VideoLimitation subscribe_limitation() const;
  VideoLimitation screen_subscribe_limitation() const;
  VideoLimitation screen_share_limitation() const;
  VideoLimitation screen_share_high_fps_limitation() const;
  VideoLimitation screen_cast_relay_limitation() const;
  VideoLimitation screen_cast_relay_high_fps_limitation() const;
  VideoLimitation screen_cast_p2p_limitation() const;
  VideoLimitation screen_cast_p2p_high_fps_limitation() const;
  std::vector<VideoLimitation> max_video_profiles() const;
  bool supports_video_enhance(int32_t mask) const;

  const VXDeviceRecord& device() const { return device_; }
  std::optional<int32_t> supported_enhance_bits() const { return supported_enhance_; }
  std::optional<int32_t> known_enhance_bits() const { return known_enhance_; }

  // One constraint: [comparator, param], each bare or wrapped
  // ({"comparator": ...}, {"param": ...}). Malformed: logged and false.
  static bool check_constraint(const Json::Value& constraint, int32_t device_value);
  // Whether `name` holds in `table`; false also when it is missing.
  bool satisfies(const Json::Value& table, const char* name) const;
  void apply_performance_table(const Json::Value& table);
  void apply_video_enhance_table(const Json::Value& table);

  static const char* DefaultPerformanceTable();
  static const char* DefaultVideoEnhanceTable();

 private:
  void log_device() const;

  VXDeviceRecord device_;
  std::optional<int32_t> supported_enhance_;
  std::optional<int32_t> known_enhance_;
  std::vector<VideoLimitation> max_video_profiles_;
  VideoLimitation publish_;
  VideoLimitation subscribe_;
  VideoLimitation screen_subscribe_;
  VideoLimitation screen_share_;
  VideoLimitation screen_share_high_fps_;
  VideoLimitation screen_cast_relay_;
  VideoLimitation screen_cast_relay_high_fps_;
  VideoLimitation screen_cast_p2p_;
  VideoLimitation screen_cast_p2p_high_fps_;
};

}  // namespace vexa
