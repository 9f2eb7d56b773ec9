// Get-access answers and "nodeChange" pushes: every part reader, the
// writers of what was read, and the masked copy.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtc/signaling/access_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vedodado::AccessNodesInfo nodes;
  if (nodes.FromText(text)) {
    vedodado::AccessNodesInfo back;
    back.FromText(nodes.ToText());
  }
  vedodado::AccessDomainList dispatch;
  if (dispatch.ReadDispatchDomainsText(text)) dispatch.DispatchDomainsToText();
  vedodado::AccessDomainList report;
  if (report.ReadReportDomainsText(text)) report.ReportDomainsToText();
  vedodado::ProxyNodeList proxies;
  if (proxies.FromText(text)) proxies.ToText();
  vedodado::StunServerList stun;
  if (stun.FromText(text)) stun.ToText();
  vedodado::NodeChangeInfo change;
  change.FromText(text);
  vedodado::MaskAccessAnswerText(text);
  return 0;
}
