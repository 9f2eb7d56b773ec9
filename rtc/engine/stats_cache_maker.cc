#include <memory>
#include <string>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/stats/rtc_stats_cache.h"

namespace vedodado {

std::shared_ptr<RTCStatsCache> MakeEngineStatsCache(const std::shared_ptr<EngineContext>& context) {
  StatsCacheSettings settings;
  std::weak_ptr<EngineContext> weak = context;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    settings.allow_deadlock_abort = config->GetEnableAutoTest();
  }
  // The server's log configuration comes with the log report, which this
  // engine does not have: the server alone never switches the abort on.
  settings.media_server_ip = [weak] {
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(weak.lock());
    return config ? config->GetMediaServerIp() : std::string();
  };
  settings.room_user_key = [weak] {
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(weak.lock());
    return config ? config->GetRoomUserKey() : std::string();
  };
  return std::make_shared<EngineStatsCache>(context, std::move(settings));
}

}  // namespace vedodado
