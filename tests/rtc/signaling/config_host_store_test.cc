// The persistent configuration-host list over a memory-backed cache.
#include "rtc/signaling/config_host_store.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "rtc/util/cache/quill_basic_persistent_cache.h"

namespace vedodado::signaling {
namespace {

class MemoryStore : public basic::PersistentCache {
 public:
  void Write(const std::string& name, const std::string& value) override {
    values_[name] = value;
  }
  std::string Read(const std::string& name) override {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

class ConfigHostStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    basic::PersistentCache::SetStorage(std::make_shared<MemoryStore>());
    basic::PersistentCache::ClearMemoryForTesting();
  }
  void TearDown() override {
    basic::PersistentCache::SetStorage(nullptr);
    basic::PersistentCache::ClearMemoryForTesting();
  }
};

TEST_F(ConfigHostStoreTest, LoadTakesTheStringHostsOfTheStoredList) {
  const struct {
    const char* stored;  // nullptr: nothing stored
    bool loaded;
    std::vector<std::string> hosts;
  } cases[] = {{nullptr, false, {}},
               {R"({"configHostlist":["a",1,"b"]})", true, {"a", "b"}},
               {"x", true, {}},
               {R"({"configHostlist":"a"})", true, {}},
               {R"(["a"])", true, {}},
               {R"({"configHostlist":[]})", true, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(nothing)");
    const std::string key = std::string("hosts_") + (c.stored ? c.stored : "none");
    ConfigHostStore store(key);
    store.SetHosts({"stale"});  // Load replaces the list
    // An empty value clears the entry.
    basic::PersistentCache::SetValue(key, c.stored ? c.stored : "", 0, -1);
    EXPECT_EQ(c.loaded, store.Load());
    EXPECT_EQ(c.hosts, store.Hosts());
    EXPECT_EQ(!c.hosts.empty(), store.HasHosts());
  }
}

TEST_F(ConfigHostStoreTest, ChangesAreWrittenThroughInTheStoredForm) {
  ConfigHostStore store("app_default_config_host");
  store.SetHosts({"h1.example", "h2.example"});
  EXPECT_EQ("{\"configHostlist\":[\"h1.example\",\"h2.example\"]}\n",
            basic::PersistentCache::GetValue("app_default_config_host"));
  ConfigHostStore reader("app_default_config_host");
  EXPECT_TRUE(reader.Load());
  EXPECT_EQ(store.Hosts(), reader.Hosts());

  store.Clear();
  EXPECT_FALSE(store.HasHosts());
  EXPECT_EQ("{\"configHostlist\":[]}\n",
            basic::PersistentCache::GetValue("app_default_config_host"));
  store.SetHosts({});
  EXPECT_FALSE(store.HasHosts());
  EXPECT_EQ("{\"configHostlist\":[]}\n",
            basic::PersistentCache::GetValue("app_default_config_host"));
}

}  // namespace
}  // namespace vedodado::signaling
