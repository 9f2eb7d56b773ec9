#include "src/vexa/webrtc_impl/webrtc/pc/rid_simulcast.h"

#include <charconv>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/sdp_fields.h"

namespace cricket {
namespace {


bool IsValidRidId(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsValidParamText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c <= ' ' || c == ';' || c == '=' || c == ',' || static_cast<unsigned char>(c) >= 0x7f) {
      return false;
    }
  }
  return true;
}

bool ReadLayerList(std::string_view text, SimulcastLayerList* list, std::string* error) {
  for (std::string_view group : SplitSdpFields(text, ';')) {
    std::vector<SimulcastLayer> alternatives;
    for (std::string_view id : SplitSdpFields(group, ',')) {
      bool paused = false;
      if (!id.empty() && id[0] == '~') {
        paused = true;
        id.remove_prefix(1);
      }
      if (!IsValidRidId(id)) {
        *error = "Invalid simulcast layer id.";
        return false;
      }
      alternatives.emplace_back(std::string(id), paused);
    }
    list->AddLayerWithAlternatives(alternatives);
  }
  return true;
}

std::string WriteLayerList(const SimulcastLayerList& list) {
  std::string text;
  bool first_group = true;
  for (const auto& alternatives : list) {
    if (!first_group) text += ';';
    first_group = false;
    bool first = true;
    for (const SimulcastLayer& layer : alternatives) {
      if (!first) text += ',';
      first = false;
      if (layer.is_paused) text += '~';
      text += layer.rid;
    }
  }
  return text;
}

}  // namespace

std::string WriteRidValue(const RidDescription& rid) {
  std::string text = rid.rid;
  text += rid.direction == RidDirection::kSend ? " send" : " recv";
  std::string params;
  if (!rid.payload_types.empty()) {
    params = "pt=";
    for (size_t i = 0; i < rid.payload_types.size(); ++i) {
      if (i > 0) params += ',';
      params += std::to_string(rid.payload_types[i]);
    }
  }
  for (const auto& [name, value] : rid.restrictions) {
    if (!params.empty()) params += ';';
    params += name;
    if (!value.empty()) params += "=" + value;
  }
  if (!params.empty()) text += " " + params;
  return text;
}

bool ReadRidValue(std::string_view value, RidDescription* rid, std::string* error) {
  const std::vector<std::string_view> fields = SplitSdpFields(value, ' ');
  if (fields.size() < 2 || fields.size() > 3) {
    *error = "Invalid RID Description format. Expected 2 or 3 fields.";
    return false;
  }
  if (!IsValidRidId(fields[0])) {
    *error = "Invalid RID value.";
    return false;
  }
  RidDescription out;
  out.rid = std::string(fields[0]);
  if (fields[1] == "send") {
    out.direction = RidDirection::kSend;
  } else if (fields[1] == "recv") {
    out.direction = RidDirection::kReceive;
  } else {
    *error = "Invalid RID direction. Supported values: send / recv.";
    return false;
  }
  if (fields.size() == 3) {
    bool first = true;
    for (std::string_view param : SplitSdpFields(fields[2], ';')) {
      const size_t eq = param.find('=');
      const std::string_view name = param.substr(0, eq);
      const std::string_view val =
          eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
      if (!IsValidParamText(name) || (eq != std::string_view::npos && !IsValidParamText(val) &&
                                      name != "pt")) {
        *error = "Invalid RID parameter.";
        return false;
      }
      if (name == "pt") {
        if (!first || !out.payload_types.empty()) {
          *error = "The pt parameter must be first and appear once.";
          return false;
        }
        for (std::string_view pt : SplitSdpFields(val, ',')) {
          int number = 0;
          const auto r = std::from_chars(pt.data(), pt.data() + pt.size(), number);
          if (pt.empty() || r.ec != std::errc() || r.ptr != pt.data() + pt.size() || number < 0 ||
              number > 127) {
            *error = "Invalid payload type in RID.";
            return false;
          }
          out.payload_types.push_back(number);
        }
      } else {
        if (out.restrictions.count(std::string(name)) != 0) {
          *error = "Duplicate RID parameter.";
          return false;
        }
        out.restrictions[std::string(name)] = std::string(val);
      }
      first = false;
    }
  }
  *rid = std::move(out);
  return true;
}

std::string WriteSimulcastValue(const SimulcastDescription& simulcast) {
  std::string text;
  if (!simulcast.send_layers.empty()) text = "send " + WriteLayerList(simulcast.send_layers);
  if (!simulcast.receive_layers.empty()) {
    if (!text.empty()) text += ' ';
    text += "recv " + WriteLayerList(simulcast.receive_layers);
  }
  return text;
}

bool ReadSimulcastValue(std::string_view value, SimulcastDescription* simulcast,
                        std::string* error) {
  const std::vector<std::string_view> fields = SplitSdpFields(value, ' ');
  if (fields.size() != 2 && fields.size() != 4) {
    *error = "Must have one or two direction and layer pairs.";
    return false;
  }
  SimulcastDescription out;
  bool have_send = false;
  bool have_recv = false;
  for (size_t i = 0; i < fields.size(); i += 2) {
    SimulcastLayerList* target = nullptr;
    if (fields[i] == "send" && !have_send) {
      have_send = true;
      target = &out.send_layers;
    } else if (fields[i] == "recv" && !have_recv) {
      have_recv = true;
      target = &out.receive_layers;
    } else {
      *error = "Invalid or repeated simulcast direction.";
      return false;
    }
    if (!ReadLayerList(fields[i + 1], target, error)) return false;
  }
  *simulcast = std::move(out);
  return true;
}

}  // namespace cricket
