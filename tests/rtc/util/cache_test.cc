#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "rtc/util/base64.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/cache/quill_basic_persistent_cache_impl.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado::basic {
namespace {

constexpr char kKeyPath[] = "Software\\VedodAdoSDK";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text;
  return root;
}

TEST(Base64Test, EncodesAndDecodesStrictly) {
  const struct {
    const char* plain;
    const char* text;
  } vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                 {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(Base64Encode(v.plain), v.text);
    EXPECT_EQ(Base64DecodeStrict(v.text), v.plain);
  }
  // Faults stop decoding; what was decoded before them is the result.
  const struct {
    const char* text;
    const char* decoded;
  } faults[] = {
      {"Zm9vYg", "foo"},       // padding missing
      {"Zm9v!mFy", "foo"},     // character outside the alphabet
      {"Zm=v", "f"},           // padding inside a group
      {"Zg==Zm9v", "f"},       // nothing may follow the padding
      {"Zm9v Zm9v", "foo"},    // white space is a fault
      {"=Zm9", ""},            // padding first
      {"Z===", ""},            // one data character is not enough
      {"Zm9-", "fo"},          // URL-safe alphabet is not standard
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(Base64DecodeStrict(f.text), f.decoded);
  }
}

TEST(CacheEncodingTest, CipherTextSizesAndZeroBytes) {
  const std::string key = PersistentCache::DefaultCipherKey();
  EXPECT_EQ(EncryptCacheValue(std::string(16, 'a'), key).size(), 24u);
  EXPECT_EQ(EncryptCacheValue(std::string(17, 'a'), key).size(), 44u);
  EXPECT_EQ(DecryptCacheValue(EncryptCacheValue("hello world", key), key), "hello world");
  // Every decrypted block is cut at its first zero byte.
  const std::string with_zero = std::string("abc\0def", 7) + std::string(9, 'x') + "tail";
  EXPECT_EQ(DecryptCacheValue(EncryptCacheValue(with_zero, key), key), std::string("abc") + "tail");
  // Another key decrypts to something else.
  EXPECT_NE(DecryptCacheValue(EncryptCacheValue("hello world", key),
                              "0123456789abcdef0123456789abcdef"),
            "hello world");
  EXPECT_EQ(CacheCrc32("123456789"), 0xCBF43926u);
}

TEST(CacheEncodingTest, MetadataParsingChecksEveryMember) {
  CacheEntryMeta meta;
  meta.d = 14.0;
  meta.e = 1234567890123;
  meta.c = 4000000000u;
  const std::string text = SerializeCacheEntryMeta(meta);
  EXPECT_EQ(text, "{\"c\":4000000000,\"d\":14.0,\"e\":1234567890123,\"t\":0,\"v\":1}\n");
  CacheEntryMeta parsed;
  ASSERT_TRUE(ParseCacheEntryMeta(text, &parsed));
  EXPECT_EQ(parsed.c, 4000000000u);
  EXPECT_EQ(parsed.e, 1234567890123);

  const char* bad[] = {
      R"({"c":1,"d":14.0,"e":1,"t":0,"v":2})",   R"({"c":1,"d":14.0,"e":1,"t":2,"v":1})",
      R"({"c":1,"d":14.0,"e":1,"t":0})",         R"({"c":-1,"d":14.0,"e":1,"t":0,"v":1})",
      R"({"c":1,"d":"14","e":1,"t":0,"v":1})",   R"({"c":1,"d":14.0,"e":1.5,"t":0,"v":1})",
      R"([1,2])",                                "not json",
      "",                                        R"({"c":1,"d":14.0,"e":1,"t":0,"v":"1"})",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(ParseCacheEntryMeta(b, &parsed));
  }
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.valid());
    platform::SetRegistryRoot(dir_.path());
    PersistentCache::SetStorage(nullptr);
    PersistentCache::ClearMemoryForTesting();
    PersistentCache::SetCipherKey(PersistentCache::DefaultCipherKey());
    PersistentCache::SetDefaultExpireDays(14.0);
    FilePersistentCache::SetLockWaitMs(500);
  }
  void TearDown() override {
    PersistentCache::SetStorage(nullptr);
    PersistentCache::ClearMemoryForTesting();
    PersistentCache::SetCipherKey(PersistentCache::DefaultCipherKey());
    PersistentCache::SetDefaultExpireDays(14.0);
    platform::SetRegistryRoot("");
  }

  std::unique_ptr<platform::RegistryKey> Key() { return platform::RegistryKey::Open(kKeyPath); }
  std::string Stored(const std::string& name) {
    auto key = Key();
    if (!key) return "<no key>";
    auto v = key->QueryString(name);
    return v ? *v : "<absent>";
  }

  corvane_test::ScopedTempDir dir_;
};

TEST_F(CacheTest, RoundTripIsReadOnceAcrossProcesses) {
  PersistentCache::SetValue("rtc_sid", "abc", 0, -1.0);
  // Same process: answered from memory, the store is not read.
  EXPECT_EQ(PersistentCache::GetValue("rtc_sid"), "abc");
  EXPECT_NE(Stored("rtc_sid.v1"), "");
  EXPECT_NE(Stored("rtc_sid.meta"), "");
  EXPECT_EQ(Stored("rtc_sid"), "<absent>");  // the older plain entry is never written

  // A new process reads it from the store and takes the entries out.
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("rtc_sid"), "abc");
  EXPECT_EQ(Stored("rtc_sid.v1"), "");
  EXPECT_EQ(Stored("rtc_sid.meta"), "");
  EXPECT_EQ(Key()->QueryDword("crc32_rtc_sid.v1"), 0u);

  // The next new process finds nothing unless the value was written again.
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("rtc_sid"), "");
}

TEST_F(CacheTest, ValueSurvivesARealRestart) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PersistentCache::SetValue("app1StatsFreq", "2000\n", 0, -1.0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(PersistentCache::GetValue("app1StatsFreq"), "2000\n");
}

TEST_F(CacheTest, EntriesAndMetadataLayout) {
  const int64_t before = NowMs();
  PersistentCache::SetValue("k", std::string(16, 'v'), 0, -1.0);
  const int64_t after = NowMs();
  const std::string v1 = Stored("k.v1");
  EXPECT_EQ(v1.size(), 24u);
  EXPECT_EQ(Key()->QueryDword("crc32_k.v1"), CacheCrc32(v1));
  const std::string meta_text = Stored("k.meta");
  ASSERT_FALSE(meta_text.empty());
  EXPECT_EQ(meta_text.back(), '\n');
  const Json::Value meta = ParseJson(meta_text);
  EXPECT_EQ(meta["v"].asInt(), 1);
  EXPECT_EQ(meta["t"].asInt(), 0);
  EXPECT_DOUBLE_EQ(meta["d"].asDouble(), 14.0);
  EXPECT_GE(meta["e"].asInt64(), before + 14LL * 86400000);
  EXPECT_LE(meta["e"].asInt64(), after + 14LL * 86400000);
  EXPECT_EQ(static_cast<uint32_t>(meta["c"].asUInt64()),
            static_cast<uint32_t>(CacheCrc32(std::string(16, 'v')) + CacheCrc32(v1)));

  // Lifetimes: 0 means "expires now", negative takes the (changed) default.
  const struct {
    double days;
    double default_days;
    double expect_d;
  } lifetimes[] = {{0.0, 14.0, 0.0}, {-1.0, 14.0, 14.0}, {-1.0, 3.0, 3.0}, {2.5, 3.0, 2.5}};
  for (const auto& l : lifetimes) {
    PersistentCache::SetDefaultExpireDays(l.default_days);
    const int64_t t0 = NowMs();
    PersistentCache::SetValue("life", "x", 0, l.days);
    const int64_t t1 = NowMs();
    const Json::Value m = ParseJson(Stored("life.meta"));
    EXPECT_DOUBLE_EQ(m["d"].asDouble(), l.expect_d);
    EXPECT_GE(m["e"].asInt64(), t0 + static_cast<int64_t>(l.expect_d * 86400000));
    EXPECT_LE(m["e"].asInt64(), t1 + static_cast<int64_t>(l.expect_d * 86400000));
  }

  // An empty value clears both entries.
  PersistentCache::SetValue("k", "", 0, -1.0);
  EXPECT_EQ(Stored("k.v1"), "");
  EXPECT_EQ(Stored("k.meta"), "");
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("k"), "");
}

TEST_F(CacheTest, AbsentKeyLeavesEmptyEntries) {
  EXPECT_EQ(PersistentCache::GetValue("never"), "");
  EXPECT_EQ(Stored("never"), "");
  EXPECT_EQ(Stored("never.v1"), "");
  EXPECT_EQ(Key()->QueryDword("crc32_never"), 0u);
  EXPECT_EQ(Stored("never.meta"), "<absent>");
}

// Any altered entry reads as empty, and stays empty for the process.
TEST_F(CacheTest, TamperedEntriesReadEmpty) {
  auto store = std::make_shared<PersistentCache>();
  const struct {
    const char* name;
    std::function<void(PersistentCache&, const std::string& key)> tamper;
  } cases[] = {
      {"check value off by one",
       [](PersistentCache& s, const std::string& k) {
         Json::Value m = ParseJson(s.Read(k + ".meta"));
         m["c"] = Json::Value(m["c"].asUInt64() + 1);
         Json::StreamWriterBuilder b;
         b["indentation"] = "";
         s.Write(k + ".meta", Json::writeString(b, m));
       }},
      {"version 2",
       [](PersistentCache& s, const std::string& k) {
         Json::Value m = ParseJson(s.Read(k + ".meta"));
         m["v"] = 2;
         Json::StreamWriterBuilder b;
         s.Write(k + ".meta", Json::writeString(b, m));
       }},
      {"kind 2",
       [](PersistentCache& s, const std::string& k) {
         Json::Value m = ParseJson(s.Read(k + ".meta"));
         m["t"] = 2;
         Json::StreamWriterBuilder b;
         s.Write(k + ".meta", Json::writeString(b, m));
       }},
      {"cipher text altered",
       [](PersistentCache& s, const std::string& k) {
         std::string v1 = s.Read(k + ".v1");
         v1[3] = v1[3] == 'A' ? 'B' : 'A';
         s.Write(k + ".v1", v1);
       }},
      {"broken Base64",
       [](PersistentCache& s, const std::string& k) {
         std::string v1 = s.Read(k + ".v1");
         v1[5] = '*';
         s.Write(k + ".v1", v1);
       }},
      {"metadata missing",
       [](PersistentCache& s, const std::string& k) { s.Write(k + ".meta", ""); }},
      {"registry check value wrong",
       [](PersistentCache&, const std::string& k) {
         auto key = platform::RegistryKey::Open(kKeyPath);
         key->SetDword("crc32_" + k + ".v1", 12345);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "tamper" + std::to_string(n++);
    PersistentCache::SetValue(key, "secret-value-12345", 0, -1.0);
    c.tamper(*store, key);
    PersistentCache::ClearMemoryForTesting();
    EXPECT_EQ(PersistentCache::GetValue(key), "");
    EXPECT_EQ(PersistentCache::GetValue(key), "");  // remembered as empty
  }
}

TEST_F(CacheTest, OlderPlainFormIsStillRead) {
  PersistentCache store;
  store.Write("old", "plain-value");
  EXPECT_EQ(PersistentCache::GetValue("old"), "plain-value");

  // Once a metadata entry exists the plain entry is ignored.
  store.Write("mixed", "plain-value");
  PersistentCache::SetValue("mixed", "new-value", 0, -1.0);
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("mixed"), "new-value");
}

TEST_F(CacheTest, ValuesReadBackOnlyUnderTheirCipherKey) {
  EXPECT_FALSE(PersistentCache::SetCipherKey("short"));
  PersistentCache::SetValue("a", "value-under-default-key", 0, -1.0);
  ASSERT_TRUE(PersistentCache::SetCipherKey("0123456789abcdef0123456789abcdef"));
  PersistentCache::SetValue("b", "value-under-second-key", 0, -1.0);
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("a"), "");
  EXPECT_EQ(PersistentCache::GetValue("b"), "value-under-second-key");
}

TEST_F(CacheTest, LogLinesNeverCarryTheValue) {
  std::mutex mu;
  std::vector<std::string> lines;
  const LogLevel old_level = MinLogLevel();
  SetMinLogLevel(kLogDebug);
  SetLogCallback([&](int32_t, const std::string& tag, const SourceLocation&, const std::string&,
                     const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(tag + "|" + text);
  });
  PersistentCache::SetValue("token_key", "TopSecret", 0, -1.0);
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("token_key"), "TopSecret");
  SetLogCallback(nullptr);
  SetMinLogLevel(old_level);

  bool saw_get = false;
  bool saw_set = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("TopSecret"), std::string::npos) << line;
    if (line == "RtcUtil|persistentcache_get_value, key: token_key, value: ***") saw_get = true;
    if (line == "RtcUtil|persistentcache_set_value, key: token_key, value: ***") saw_set = true;
  }
  EXPECT_TRUE(saw_get);
  EXPECT_TRUE(saw_set);
}

TEST_F(CacheTest, AccessesAreAnnouncedToTheNewestEngineWithoutTheValue) {
  struct Seen {
    uint32_t type;
    std::string key;
    std::string value;
  };
  auto older = std::make_shared<EngineContext>();
  auto newer = std::make_shared<EngineContext>();
  older->Init();
  newer->Init();
  std::mutex mu;
  std::vector<Seen> on_older;
  std::vector<Seen> on_newer;
  auto listen = [&](const std::shared_ptr<EngineContext>& ctx, std::vector<Seen>* out) {
    for (uint32_t type : {3u, 4u}) {
      SubscribeEvent(
          type,
          [&, out, type](const BusEvent& event) {
            auto key = FindBusArg(event, "key");
            auto value = FindBusArg(event, "value");
            std::lock_guard<std::mutex> lock(mu);
            out->push_back({type, key ? key->Text() : "", value ? value->Text() : ""});
          },
          "cache_test", ctx);
    }
  };
  listen(older, &on_older);
  listen(newer, &on_newer);

  PersistentCache::SetValue("announced", "TopSecret", 0, -1.0);
  EXPECT_EQ(PersistentCache::GetValue("announced"), "TopSecret");

  newer->Shutdown();
  older->Shutdown();
  ContextRegistry::Instance().Remove(newer->handle());
  ContextRegistry::Instance().Remove(older->handle());

  EXPECT_TRUE(on_older.empty());
  ASSERT_EQ(on_newer.size(), 2u);
  EXPECT_EQ(on_newer[0].type, 4u);
  EXPECT_EQ(on_newer[1].type, 3u);
  for (const Seen& s : on_newer) {
    EXPECT_EQ(s.key, "announced");
    EXPECT_EQ(s.value, "***");
  }
  // No engine: nothing to announce to, and nothing fails.
  PersistentCache::SetValue("announced", "x", 0, -1.0);
}

class FileCacheTest : public CacheTest {
 protected:
  std::string DataPath() const { return dir_.path() + "/cache.json"; }
  Json::Value ReadDocument() {
    std::ifstream in(DataPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseJson(ss.str());
  }
};

TEST_F(FileCacheTest, StoresEntriesInOneJsonFile) {
  PersistentCache::SetStorage(std::make_shared<FilePersistentCache>(DataPath()));
  PersistentCache::SetValue("k", "file-value", 0, -1.0);
  const Json::Value doc = ReadDocument();
  ASSERT_TRUE(doc.isObject());
  EXPECT_TRUE(doc["k.v1"].isString());
  EXPECT_TRUE(doc["k.meta"].isString());
  EXPECT_FALSE(doc.isMember("k"));
  EXPECT_EQ(Stored("k.v1"), "<no key>");  // the registry is not used

  // A new process with a new store object over the same file.
  PersistentCache::ClearMemoryForTesting();
  PersistentCache::SetStorage(std::make_shared<FilePersistentCache>(DataPath()));
  EXPECT_EQ(PersistentCache::GetValue("k"), "file-value");
  EXPECT_EQ(ReadDocument()["k.v1"].asString(), "");

  // Back to the registry.
  PersistentCache::SetStorage(nullptr);
  PersistentCache::SetValue("r", "reg-value", 0, -1.0);
  EXPECT_NE(Stored("r.v1"), "");
  EXPECT_FALSE(ReadDocument().isMember("r.v1"));
}

TEST_F(FileCacheTest, MissingFolderStoresNothing) {
  PersistentCache::SetStorage(
      std::make_shared<FilePersistentCache>(dir_.path() + "/missing/cache.json"));
  PersistentCache::SetValue("k", "v", 0, -1.0);
  EXPECT_EQ(PersistentCache::GetValue("k"), "v");  // memory table
  PersistentCache::ClearMemoryForTesting();
  EXPECT_EQ(PersistentCache::GetValue("k"), "");
}

TEST_F(FileCacheTest, HeldLockMakesOperationsFail) {
  FilePersistentCache::SetLockWaitMs(30);
  PersistentCache::SetStorage(std::make_shared<FilePersistentCache>(DataPath()));
  PersistentCache::SetValue("k", "before", 0, -1.0);
  PersistentCache::ClearMemoryForTesting();

  const int fd = ::open((DataPath() + ".lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(PersistentCache::GetValue("k"), "");  // gives up, remembered empty
  PersistentCache::SetValue("other", "x", 0, -1.0);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  EXPECT_FALSE(ReadDocument().isMember("other.v1"));
  EXPECT_NE(ReadDocument()["k.v1"].asString(), "");  // untouched by the failed read
}

// Two processes write to one file store at the same time: every value of both
// is readable afterwards and the file stays one valid document.
TEST_F(FileCacheTest, TwoProcessesWritingAtOnce) {
  constexpr int kPerChild = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FilePersistentCache::SetLockWaitMs(5000);
      PersistentCache::SetStorage(std::make_shared<FilePersistentCache>(DataPath()));
      for (int i = 0; i < kPerChild; ++i) {
        const std::string k = "p" + std::to_string(c) + "_" + std::to_string(i);
        PersistentCache::SetValue(k, "value of " + k, 0, -1.0);
      }
      ::_exit(0);
    }
    children[c] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const Json::Value doc = ReadDocument();
  ASSERT_TRUE(doc.isObject());
  EXPECT_EQ(doc.size(), 2u * kPerChild * 2u);  // .v1 and .meta per key
  PersistentCache::SetStorage(std::make_shared<FilePersistentCache>(DataPath()));
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kPerChild; ++i) {
      const std::string k = "p" + std::to_string(c) + "_" + std::to_string(i);
      EXPECT_EQ(PersistentCache::GetValue(k), "value of " + k);
    }
  }
}

}  // namespace
}  // namespace vedodado::basic
