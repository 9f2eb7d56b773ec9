#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <set>
#include <sstream>
#include <thread>
#include <type_traits>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado {
namespace {

using test::DestroyTestEngine;
using test::MakeTestEngine;
using test::TestEngine;

// ----- value texts, so that one table can hold every key's type -----

std::string Text(int32_t v) { return std::to_string(v); }
std::string Text(uint32_t v) { return std::to_string(v) + "u"; }
std::string Text(int64_t v) { return std::to_string(v) + "L"; }
std::string Text(bool v) { return v ? "true" : "false"; }
std::string Text(const std::string& v) { return "'" + v + "'"; }
std::string Text(const std::vector<std::string>& v) {
  std::string out = "[";
  for (const auto& s : v) out += s + ";";
  return out + "]";
}
std::string Text(const std::vector<int32_t>& v) {
  std::string out = "[";
  for (int32_t i : v) out += std::to_string(i) + ";";
  return out + "]";
}
std::string Text(const DecoderPreferenceList& v) {
  std::string out = "[";
  for (const auto& d : v) out += std::to_string(d.codec) + ":" + std::to_string(d.mode) + ";";
  return out + "]";
}
std::string Text(const ProxySetting& p) {
  return "proxy(" + std::to_string(p.type) + "," + p.host + "," + std::to_string(p.port) + ")";
}
std::string Text(const PostProcessingIdentity& p) {
  return "pp(" + p.role + "," + p.room_id + "," + p.user_id + ")";
}
std::string Text(const Nat64Setting& n) {
  return "nat64(" + Text(n.enable) + "," + n.prefix + "," + n.suffix + ")";
}
std::string Text(const PortRange& r) {
  return "ports(" + std::to_string(r.start_port) + "," + std::to_string(r.end_port) + ")";
}
std::string Text(const ServerPortRange& r) {
  return "sports(" + std::to_string(r.start_port) + "," + std::to_string(r.end_port) + "," + r.ip +
         ")";
}
std::string Text(const PersistentCacheSetting& s) {
  return "cache(" + Text(s.enable_file_cache) + "," + s.file_path + ")";
}
std::string Text(const VideoEncodeLimits& l) {
  return "limits(" + std::to_string(l.max_qp) + "," + std::to_string(l.min_qp) + "," +
         std::to_string(l.bitrate_mode) + ")";
}
template <typename T>
std::string Text(const std::shared_ptr<const T>& record) {
  return record ? Text(*record) : "null";
}

// Three sample values per type: A and B differ from every default, C differs
// from B.
template <typename T>
struct Samples;
template <>
struct Samples<int32_t> {
  static int32_t Get(int i) { return 7 + i; }
};
template <>
struct Samples<uint32_t> {
  static uint32_t Get(int i) { return 7u + static_cast<uint32_t>(i); }
};
template <>
struct Samples<int64_t> {
  static int64_t Get(int i) { return 70000000000LL + i; }
};
template <>
struct Samples<std::string> {
  static std::string Get(int i) { return std::string(1, static_cast<char>('A' + i)); }
};
template <>
struct Samples<std::vector<std::string>> {
  static std::vector<std::string> Get(int i) { return {"h" + std::to_string(i), "x"}; }
};
template <>
struct Samples<std::vector<int32_t>> {
  static std::vector<int32_t> Get(int i) { return {i + 1, 80}; }
};
template <>
struct Samples<DecoderPreferenceList> {
  static DecoderPreferenceList Get(int i) { return {{kCodecH264, i % 3}}; }
};
template <>
struct Samples<ProxySetting> {
  static ProxySetting Get(int i) {
    ProxySetting p;
    p.type = kProxySocks5;
    p.host = "proxy" + std::to_string(i);
    p.port = static_cast<uint16_t>(1080 + i);
    return p;
  }
};
template <>
struct Samples<PostProcessingIdentity> {
  static PostProcessingIdentity Get(int i) { return {"role" + std::to_string(i), "room", "user"}; }
};
template <>
struct Samples<Nat64Setting> {
  static Nat64Setting Get(int i) { return {true, "64:ff9b::" + std::to_string(i), ""}; }
};
template <>
struct Samples<PortRange> {
  static PortRange Get(int i) { return {static_cast<uint16_t>(5000 + i), 6000}; }
};
template <>
struct Samples<ServerPortRange> {
  static ServerPortRange Get(int i) { return {static_cast<uint16_t>(5000 + i), 6000, "10.0.0.1"}; }
};
template <>
struct Samples<PersistentCacheSetting> {
  static PersistentCacheSetting Get(int i) { return {true, "/tmp/c" + std::to_string(i)}; }
};
template <>
struct Samples<VideoEncodeLimits> {
  static VideoEncodeLimits Get(int i) { return {40, i, 1}; }
};

template <typename F>
int ResultOf(F&& f) {
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    return 0;
  } else {
    return f();
  }
}

enum ReadWay { kEngineThenGlobal = 1, kEngineOnly = 2, kGlobalOnly = 3 };
enum WriteWay { kPlain, kCreation, kForward, kNoSetter };
enum GlobalWay { kGuarded, kUnguarded, kNoGlobal };

struct KeyRow {
  int key;
  const char* name;
  ReadWay read;
  WriteWay write;
  GlobalWay global;
  std::string default_text;
  std::function<std::string(VedodAdoConfig&)> get;
  std::function<int(VedodAdoConfig&, int sample)> set;  // empty: no setter
  std::function<int(int sample)> set_global;            // empty: none
  std::function<std::string(int sample)> sample_text;
};

// Sample i of a bool key: A (0) and B (1) are the opposite of the default,
// C (2) is the default.
bool BoolSample(bool def, int i) { return i == 2 ? def : !def; }

#define SCALAR_ROW(key, Name, T, rw, ww, gw, def)                                              \
  KeyRow {                                                                                     \
    key, #Name, rw, ww, gw, Text(static_cast<T>(def)),                                         \
        [](VedodAdoConfig& c) { return Text(c.Get##Name()); },                                 \
        [](VedodAdoConfig& c, int i) { return c.Set##Name(Samples<T>::Get(i)); },              \
        GLOBAL_##gw(Name, Samples<T>::Get(i)), [](int i) { return Text(Samples<T>::Get(i)); } \
  }
#define BOOL_ROW(key, Name, rw, ww, gw, def)                                                    \
  KeyRow {                                                                                      \
    key, #Name, rw, ww, gw, Text(static_cast<bool>(def)),                                       \
        [](VedodAdoConfig& c) { return Text(c.Get##Name()); },                                  \
        [](VedodAdoConfig& c, int i) { return c.Set##Name(BoolSample(def, i)); },               \
        GLOBAL_##gw(Name, BoolSample(def, i)), [](int i) { return Text(BoolSample(def, i)); }   \
  }
#define RECORD_ROW(key, Name, T, rw, ww, gw, def_text)                                          \
  KeyRow {                                                                                      \
    key, #Name, rw, ww, gw, def_text, [](VedodAdoConfig& c) { return Text(c.Get##Name()); },    \
        [](VedodAdoConfig& c, int i) {                                                          \
          const T v = Samples<T>::Get(i);                                                       \
          return c.Set##Name(&v);                                                               \
        },                                                                                      \
        GLOBAL_REC_##gw(Name, T), [](int i) { return Text(Samples<T>::Get(i)); }                \
  }
#define GLOBAL_kGuarded(Name, expr) [](int i) { return ResultOf([&] { return VedodAdoConfig::SetGlobal##Name(expr); }); }
#define GLOBAL_kUnguarded(Name, expr) [](int i) { return ResultOf([&] { return VedodAdoConfig::SetGlobal##Name(expr); }); }
#define GLOBAL_kNoGlobal(Name, expr) std::function<int(int)>()
#define GLOBAL_REC_kGuarded(Name, T) \
  [](int i) { const T v = Samples<T>::Get(i); return VedodAdoConfig::SetGlobal##Name(&v); }
#define GLOBAL_REC_kUnguarded(Name, T) GLOBAL_REC_kGuarded(Name, T)
#define GLOBAL_REC_kNoGlobal(Name, T) std::function<int(int)>()

using StrList = std::vector<std::string>;
using IntList = std::vector<int32_t>;

std::vector<KeyRow> AllKeys() {
  const int32_t kUnset = std::numeric_limits<int32_t>::min();
  return {
      SCALAR_ROW(0, EnvKind, int32_t, kEngineThenGlobal, kCreation, kGuarded, 0),
      // Key 1 reads the application id stored at creation.
      KeyRow{1, "AppId", kEngineOnly, kCreation, kNoGlobal, Text(std::string("app")),
             [](VedodAdoConfig& c) { return Text(c.GetAppId()); },
             [](VedodAdoConfig& c, int i) { return c.SetAppId(Samples<std::string>::Get(i)); },
             {}, [](int i) { return Text(Samples<std::string>::Get(i)); }},
      SCALAR_ROW(3, BusinessId, std::string, kEngineThenGlobal, kPlain, kGuarded, ""),
      SCALAR_ROW(4, AudioVolumeIndicationInterval, int32_t, kEngineThenGlobal, kPlain, kUnguarded, kUnset),
      BOOL_ROW(5, AutoPublish, kEngineThenGlobal, kPlain, kUnguarded, true),
      BOOL_ROW(6, EnableDeadAssert, kEngineThenGlobal, kPlain, kUnguarded, false),
      BOOL_ROW(7, AudioShutdownFlag, kEngineThenGlobal, kPlain, kUnguarded, true),
      RECORD_ROW(8, PostProcessingInfo, PostProcessingIdentity, kEngineThenGlobal, kCreation, kGuarded, "null"),
      SCALAR_ROW(9, ConfigHosts, StrList, kEngineThenGlobal, kPlain, kGuarded, StrList()),
      SCALAR_ROW(10, ExtraHosts, StrList, kEngineThenGlobal, kCreation, kGuarded, StrList()),
      SCALAR_ROW(11, AccessHosts, StrList, kEngineThenGlobal, kPlain, kGuarded, StrList()),
      SCALAR_ROW(12, DebugAccessHost, std::string, kEngineThenGlobal, kCreation, kGuarded, ""),
      SCALAR_ROW(13, CustomMediaServerIp, std::string, kEngineThenGlobal, kPlain, kUnguarded, ""),
      BOOL_ROW(15, EnableVexaLogFile, kEngineThenGlobal, kPlain, kUnguarded, false),
      SCALAR_ROW(16, VideoEncoderCodecName, int32_t, kEngineThenGlobal, kPlain, kUnguarded, 0),
      SCALAR_ROW(17, SimulatorType, std::string, kEngineThenGlobal, kPlain, kUnguarded, ""),
      SCALAR_ROW(18, VideoEncoderCodecMode, int32_t, kEngineThenGlobal, kPlain, kUnguarded, 0),
      BOOL_ROW(19, AutoAudioCapture, kEngineThenGlobal, kPlain, kUnguarded, true),
      SCALAR_ROW(21, ProjectKey, std::string, kEngineThenGlobal, kPlain, kGuarded, ""),
      SCALAR_ROW(22, RoomUserKey, std::string, kEngineOnly, kPlain, kNoGlobal, ""),
      // Key 24 holds the creation time the factory stored.
      SCALAR_ROW(24, CreateTime, int64_t, kEngineOnly, kPlain, kNoGlobal, 1700000000000LL),
      SCALAR_ROW(25, Aid, std::string, kEngineOnly, kPlain, kGuarded, "1303"),
      SCALAR_ROW(26, CommonExtraInfo, std::string, kEngineOnly, kPlain, kGuarded, ""),
      SCALAR_ROW(27, LogSdkWebsocketUrl, std::string, kEngineThenGlobal, kPlain, kGuarded, ""),
      RECORD_ROW(28, HttpProxy, ProxySetting, kEngineThenGlobal, kPlain, kGuarded, "null"),
      RECORD_ROW(29, HttpsProxy, ProxySetting, kEngineThenGlobal, kPlain, kGuarded, "null"),
      RECORD_ROW(30, Socks5Proxy, ProxySetting, kEngineThenGlobal, kPlain, kGuarded, "null"),
      BOOL_ROW(31, EnableAutoTest, kEngineThenGlobal, kForward, kGuarded, false),
      SCALAR_ROW(32, LogLocation, std::string, kGlobalOnly, kForward, kUnguarded, ""),
      SCALAR_ROW(33, AutoTestParams, std::string, kEngineThenGlobal, kPlain, kGuarded, ""),
      SCALAR_ROW(34, ExpectedIdc, std::string, kEngineThenGlobal, kCreation, kGuarded, ""),
      BOOL_ROW(35, LogWebsocketEnabled, kEngineThenGlobal, kPlain, kGuarded, false),
      BOOL_ROW(37, RequireP2p, kEngineThenGlobal, kPlain, kUnguarded, false),
      SCALAR_ROW(38, WebrtcLogLevel, std::string, kEngineOnly, kCreation, kGuarded, ""),
      SCALAR_ROW(39, KaConfigure, std::string, kEngineOnly, kCreation, kGuarded, ""),
      RECORD_ROW(40, Nat64Config, Nat64Setting, kEngineThenGlobal, kCreation, kGuarded, "null"),
      SCALAR_ROW(41, VendorType, uint32_t, kEngineOnly, kPlain, kGuarded, 0u),
      BOOL_ROW(42, VendorOversea, kEngineOnly, kPlain, kGuarded, false),
      SCALAR_ROW(43, VendorServiceType, std::string, kEngineOnly, kPlain, kGuarded, ""),
      SCALAR_ROW(44, FgConfig, std::string, kEngineOnly, kCreation, kGuarded, ""),
      SCALAR_ROW(45, ChannelProfile, uint32_t, kEngineOnly, kPlain, kNoGlobal, 0u),
      SCALAR_ROW(46, EngineWhitelistConfig, std::string, kEngineOnly, kCreation, kNoGlobal, ""),
      SCALAR_ROW(47, EnableAndroidAppMemoryRss, int32_t, kEngineThenGlobal, kPlain, kUnguarded, -1),
      SCALAR_ROW(48, AbLabel, std::string, kEngineThenGlobal, kPlain, kGuarded, ""),
      SCALAR_ROW(49, CoverageFileName, std::string, kEngineThenGlobal, kPlain, kUnguarded, ""),
      RECORD_ROW(50, IceLocalPortRange, PortRange, kEngineThenGlobal, kCreation, kGuarded, "null"),
      RECORD_ROW(51, PersistentCacheConfig, PersistentCacheSetting, kGlobalOnly, kForward, kGuarded,
                 "cache(false,)"),
      BOOL_ROW(52, EnableKaMedia, kEngineOnly, kCreation, kGuarded, true),
      SCALAR_ROW(53, AudioSourceNumbers, int32_t, kEngineThenGlobal, kCreation, kGuarded, 0),
      RECORD_ROW(54, VideoEncodeConfig, VideoEncodeLimits, kEngineThenGlobal, kCreation, kGuarded, "null"),
      RECORD_ROW(55, IceP2sPortRange, ServerPortRange, kEngineThenGlobal, kCreation, kGuarded, "null"),
      SCALAR_ROW(57, EffectI420Mode, uint32_t, kEngineOnly, kPlain, kNoGlobal, 0u),
      SCALAR_ROW(59, ResourceManagerUrl, std::string, kEngineThenGlobal, kForward, kGuarded, ""),
      SCALAR_ROW(60, CloudProxies, StrList, kEngineOnly, kPlain, kNoGlobal, StrList()),
      SCALAR_ROW(61, CloudProxyPorts, IntList, kEngineOnly, kPlain, kNoGlobal, IntList()),
      SCALAR_ROW(63, MediaServerIp, std::string, kEngineOnly, kPlain, kNoGlobal, ""),
      SCALAR_ROW(65, LogExpireParams, std::string, kGlobalOnly, kForward, kUnguarded, ""),
      SCALAR_ROW(66, VideoDecoderConfig, DecoderPreferenceList, kEngineThenGlobal, kPlain, kGuarded,
                 DecoderPreferenceList()),
  };
}

class RegistryKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { VedodAdoConfig::ClearGlobals(); }
  void TearDown() override { VedodAdoConfig::ClearGlobals(); }
  test::ScopedCacheSandbox cache_;
};

// Every key with an accessor: its default, its type, how its setter behaves
// at creation and afterwards, and how its process-wide value reaches engines.
TEST_F(RegistryKeysTest, EveryKeyFollowsItsReadAndWriteRules) {
  const std::vector<KeyRow> rows = AllKeys();
  std::set<int> covered;
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.key) + " " + row.name);
    covered.insert(row.key);
    const std::string a = row.sample_text(0);
    const std::string b = row.sample_text(1);
    const std::string c = row.sample_text(2);

    // 1. Defaults of an engine created without parameters.
    TestEngine e1 = MakeTestEngine();
    EXPECT_EQ(row.get(*e1.config), row.default_text);
    DestroyTestEngine(e1);

    // 2. A process-wide value set before any engine reaches engines created
    //    later; while an engine exists guarded setters refuse, unguarded ones
    //    store for readers that fall back on the process-wide slot.
    if (row.set_global) {
      EXPECT_EQ(row.set_global(1), 0);
      TestEngine e2 = MakeTestEngine();
      EXPECT_EQ(row.get(*e2.config), b);
      const int result = row.set_global(2);
      if (row.global == kGuarded) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(row.get(*e2.config), b);
      } else {
        EXPECT_EQ(result, 0);
        // The engine copied the slot at creation; only process-wide readers
        // see the change.
        EXPECT_EQ(row.get(*e2.config), row.read == kGlobalOnly ? c : b);
      }
      DestroyTestEngine(e2);
      // The last engine gone: every process-wide slot is empty again.
      TestEngine e3 = MakeTestEngine();
      EXPECT_EQ(row.get(*e3.config), row.default_text);
      DestroyTestEngine(e3);
      // A registry whose own slot is empty: read way 1 and 3 follow the
      // process-wide slot set after its creation, read way 2 keeps the
      // built-in default. (No engine object exists, so guarded writes pass.)
      TestEngine unlocked = MakeTestEngine("app", nullptr, {}, /*register_engine=*/false);
      EXPECT_EQ(row.set_global(1), 0);
      EXPECT_EQ(row.get(*unlocked.config), row.read == kEngineOnly ? row.default_text : b);
      DestroyTestEngine(unlocked);
    }

    // 3. Per-engine setter while the engine is being created, then after the
    //    engine object exists.
    int at_creation = 99;
    TestEngine e4 =
        MakeTestEngine("app", nullptr, [&](VedodAdoConfig& cfg) { at_creation = row.set(cfg, 0); });
    EXPECT_EQ(at_creation, 0);
    EXPECT_EQ(row.get(*e4.config), a);
    const int later = row.set(*e4.config, 2);
    switch (row.write) {
      case kCreation:
        EXPECT_EQ(later, -1);
        EXPECT_EQ(row.get(*e4.config), a);
        break;
      case kPlain:
        EXPECT_EQ(later, 0);
        EXPECT_EQ(row.get(*e4.config), c);
        break;
      case kForward:
        if (row.global == kGuarded) {
          EXPECT_EQ(later, -1);
          EXPECT_EQ(row.get(*e4.config), a);
        } else {
          EXPECT_EQ(later, 0);
          EXPECT_EQ(row.get(*e4.config), c);
        }
        break;
      case kNoSetter:
        break;
    }
    // A forwarded write lands in the process-wide slot: a second engine
    // created now starts from it.
    if (row.write == kForward) {
      TestEngine e5 = MakeTestEngine("app2");
      EXPECT_EQ(row.get(*e5.config), row.global == kGuarded ? a : c);
      DestroyTestEngine(e5);
    }
    DestroyTestEngine(e4);
  }
  // Keys 2 and 14 (install identifier) and 20 have their own tests; 23, 36,
  // 56, 58, 62 and 64 have no accessor.
  for (int key = 0; key < VedodAdoConfig::kKeyCount; ++key) {
    const bool special = key == 2 || key == 14 || key == 20;
    const bool empty_slot = VedodAdoConfig::KindOfKey(key) == VedodAdoConfig::ValueKind::kNone;
    EXPECT_TRUE(covered.count(key) || special || empty_slot) << key;
    if (empty_slot) {
      EXPECT_TRUE(key == 23 || key == 36 || key == 56 || key == 58 || key == 62 || key == 64)
          << key;
    }
  }
}

TEST_F(RegistryKeysTest, RecordSettersCopyAndNullEmpties) {
  ProxySetting global = Samples<ProxySetting>::Get(0);
  ASSERT_EQ(VedodAdoConfig::SetGlobalSocks5Proxy(&global), 0);
  TestEngine e = MakeTestEngine();
  ProxySetting local = Samples<ProxySetting>::Get(1);
  ASSERT_EQ(e.config->SetSocks5Proxy(&local), 0);
  local.host = "changed-after-store";
  EXPECT_EQ(Text(e.config->GetSocks5Proxy()), Text(Samples<ProxySetting>::Get(1)));
  // Null empties the engine slot: the next read falls back on the
  // process-wide record (copied... and still set), then on nothing.
  ASSERT_EQ(e.config->SetSocks5Proxy(nullptr), 0);
  EXPECT_EQ(Text(e.config->GetSocks5Proxy()), Text(global));
  DestroyTestEngine(e);
  TestEngine e2 = MakeTestEngine();
  ASSERT_EQ(e2.config->SetSocks5Proxy(nullptr), 0);
  EXPECT_EQ(e2.config->GetSocks5Proxy(), nullptr);
  // A reader keeps the value it copied after a writer replaced it.
  ASSERT_EQ(e2.config->SetSocks5Proxy(&global), 0);
  auto held = e2.config->GetSocks5Proxy();
  ASSERT_EQ(e2.config->SetSocks5Proxy(&local), 0);
  EXPECT_EQ(held->host, global.host);
  DestroyTestEngine(e2);
}

TEST_F(RegistryKeysTest, UnsetKeysFollowLaterProcessWideChanges) {
  // Key 13 set to A before creation and B after: the engine keeps A. Key 6
  // unset at creation and set afterwards: the engine reads the new value.
  VedodAdoConfig::SetGlobalCustomMediaServerIp("A");
  TestEngine e = MakeTestEngine();
  VedodAdoConfig::SetGlobalCustomMediaServerIp("B");
  VedodAdoConfig::SetGlobalEnableDeadAssert(true);
  EXPECT_EQ(e.config->GetCustomMediaServerIp(), "A");
  EXPECT_TRUE(e.config->GetEnableDeadAssert());
  // Key 25 (engine slot or default) refused after creation: "1303" stays.
  EXPECT_EQ(VedodAdoConfig::SetGlobalAid("late"), -1);
  EXPECT_EQ(e.config->GetAid(), "1303");
  // Key 20 has only a process-wide setter and default maker.
  EXPECT_EQ(VedodAdoConfig::GetGlobalMediaControlDefault(), -1);
  VedodAdoConfig::SetGlobalMediaControlDefault(3);
  EXPECT_EQ(VedodAdoConfig::GetGlobalMediaControlDefault(), 3);
  DestroyTestEngine(e);
  EXPECT_EQ(VedodAdoConfig::GetGlobalMediaControlDefault(), -1);
}

TEST_F(RegistryKeysTest, GenericWritesCheckTheKeyType) {
  TestEngine e = MakeTestEngine("app", nullptr, [](VedodAdoConfig& cfg) {
    EXPECT_EQ(cfg.SetAtCreation(34, std::string("idc")), 0);
    EXPECT_EQ(cfg.SetAtCreation(34, int32_t{5}), -1);   // wrong type
    EXPECT_EQ(cfg.SetAtCreation(23, std::string("x")), -1);  // slot without accessor
    EXPECT_EQ(cfg.SetAtCreation(67, std::string("x")), -1);  // outside the table
  });
  EXPECT_EQ(e.config->GetExpectedIdc(), "idc");
  EXPECT_EQ(e.config->SetAtCreation(34, std::string("later")), -1);
  EXPECT_EQ(e.config->GetExpectedIdc(), "idc");
  EXPECT_EQ(VedodAdoConfig::SetGlobal(28, Samples<ProxySetting>::Get(0)), -1);  // engine exists
  DestroyTestEngine(e);
  EXPECT_EQ(VedodAdoConfig::SetGlobal(28, Samples<ProxySetting>::Get(0)), 0);
  EXPECT_EQ(VedodAdoConfig::SetGlobal(28, std::string("wrong type")), -1);
}

TEST_F(RegistryKeysTest, ComponentLifecycle) {
  auto context = std::make_shared<EngineContext>();
  context->SetAppId("first");
  EXPECT_EQ(GetEngineConfig(context), nullptr);
  VedodAdoConfig::Create(context);
  auto config = GetEngineConfig(context);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetAppId(), "first");
  // A second Create keeps the existing registry.
  VedodAdoConfig::Create(context);
  EXPECT_EQ(GetEngineConfig(context), config);
  // Not locked before the engine object exists, in any context.
  EXPECT_FALSE(config->EngineExists());
  EXPECT_FALSE(VedodAdoConfig::AnyEngineExists());
  context->SetComponent<int>(kComponentEngine, std::make_shared<int>(1));
  EXPECT_TRUE(config->EngineExists());
  EXPECT_TRUE(VedodAdoConfig::AnyEngineExists());
  VedodAdoConfig::Destroy(context);
  EXPECT_EQ(GetEngineConfig(context), nullptr);
  // A registry no context holds is never locked.
  EXPECT_FALSE(config->EngineExists());
  EXPECT_EQ(config->SetExpectedIdc("x"), 0);
  ContextRegistry::Instance().Remove(context->handle());
  EXPECT_FALSE(VedodAdoConfig::AnyEngineExists());
}

TEST_F(RegistryKeysTest, ConcurrentReadersAndWriters) {
  TestEngine e = MakeTestEngine();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string v = e.config->GetMediaServerIp();
        if (!(v.empty() || v.rfind("10.0.0.", 0) == 0)) ++bad;
        if (e.config->GetAid() != "1303") ++bad;  // unset key: fresh default
        const auto hosts = e.config->GetCloudProxies();
        if (!(hosts.empty() || hosts.size() == 2)) ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    e.config->SetMediaServerIp("10.0.0." + std::to_string(i % 250));
    e.config->SetCloudProxies({"a", "b"});
    VedodAdoConfig::SetGlobalEnableDeadAssert(i % 2 == 0);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  DestroyTestEngine(e);
}

// ----- install identifier -----

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(RegistryKeysTest, InstallIdComesFromTheCacheAndIsWrittenBack) {
  basic::PersistentCache::SetValue("rtc_sid", "123", 0, -1.0);
  basic::PersistentCache::ClearMemoryForTesting();  // as stored by an earlier process
  TestEngine e = MakeTestEngine();
  EXPECT_EQ(e.config->GetRtcSid(), "123");
  EXPECT_EQ(e.config->GetCachedRtcSid(), "123");
  // Written back: a later process reads it again.
  basic::PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(basic::PersistentCache::GetValue("rtc_sid"), "123");
  DestroyTestEngine(e);
}

TEST_F(RegistryKeysTest, InstallIdIsMadeOnceAndKeptAcrossEngines) {
  TestEngine e1 = MakeTestEngine();
  const std::string id = e1.config->GetRtcSid();
  EXPECT_TRUE(AllDigits(id)) << id;
  EXPECT_GE(id.size(), 3u);
  EXPECT_LE(id.size(), 30u);
  EXPECT_EQ(basic::PersistentCache::GetValue("rtc_sid"), id);
  TestEngine e2 = MakeTestEngine("other");
  EXPECT_EQ(e2.config->GetRtcSid(), id);
  EXPECT_EQ(e2.config->GetCachedRtcSid(), id);
  DestroyTestEngine(e1);
  DestroyTestEngine(e2);  // the last engine: slots 2 and 14 are cleared
  TestEngine e3 = MakeTestEngine();
  EXPECT_EQ(e3.config->GetRtcSid(), id);  // reloaded from the cache
  DestroyTestEngine(e3);
}

TEST_F(RegistryKeysTest, ImposedCachedCopyDiffersFromTheIdentifier) {
  EXPECT_EQ(VedodAdoConfig::SetGlobalCachedRtcSid("imposed"), 0);
  TestEngine e = MakeTestEngine();
  EXPECT_EQ(e.config->GetCachedRtcSid(), "imposed");
  EXPECT_NE(e.config->GetRtcSid(), "imposed");
  EXPECT_EQ(e.config->SetCachedRtcSid("again"), -1);  // forwards, guarded
  DestroyTestEngine(e);
}

TEST_F(RegistryKeysTest, ConcurrentFirstReadsAgreeOnOneIdentifier) {
  std::vector<std::thread> threads;
  std::vector<std::string> ids(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] { ids[t] = LoadOrCreateRtcSid(); });
  }
  for (auto& t : threads) t.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
}

TEST_F(RegistryKeysTest, InstallIdSurvivesARestart) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string id = LoadOrCreateRtcSid();
    const ssize_t n = ::write(pipe_fds[1], id.data(), id.size());
    ::_exit(n == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  char buf[64] = {};
  const ssize_t n = ::read(pipe_fds[0], buf, sizeof(buf) - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string child_id(buf, n > 0 ? static_cast<size_t>(n) : 0);
  ASSERT_TRUE(AllDigits(child_id));
  // This process starts with empty slots and an empty memory table.
  EXPECT_EQ(LoadOrCreateRtcSid(), child_id);
}

}  // namespace
}  // namespace vedodado
