#include "src/vexa/engine/media/vx_topology_graph.h"

#include <utility>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr char kTopologyKeyAlphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_.";

// Description keys that are written, with their letters, in writing order.
const std::vector<std::pair<std::string, char>>& TopologyLetters() {
  static const std::vector<std::pair<std::string, char>> letters = {{"state", 's'},
                                                                    {"rate", 'r'}};
  return letters;
}

void TopologyWriteLettered(const std::map<std::string, std::string>& info, std::string* out) {
  for (const auto& [key, letter] : TopologyLetters()) {
    const auto it = info.find(key);
    if (it == info.end()) continue;
    out->push_back(',');
    out->push_back(letter);
    out->push_back(':');
    out->append(it->second);
  }
}

}  // namespace

VXTopologyGraph::VXTopologyGraph() {
  node_index_.reserve(8);
  node_index_.max_load_factor(1.0f);
}

uint16_t VXTopologyGraph::link_key(int32_t source, int32_t destination) {
  return static_cast<uint16_t>((source % 256) * 256 + (destination % 256));
}

std::string VXTopologyGraph::link_key_text(int32_t source, int32_t destination) {
  std::string text;
  if (source < 64 && destination < 64) {
    text.push_back(kTopologyKeyAlphabet[source]);
    text.push_back(kTopologyKeyAlphabet[destination]);
  } else {
    text.push_back(kTopologyKeyAlphabet[(source / 64) % 64]);
    text.push_back(kTopologyKeyAlphabet[source % 64]);
    text.push_back(kTopologyKeyAlphabet[(destination / 64) % 64]);
    text.push_back(kTopologyKeyAlphabet[destination % 64]);
  }
  return text;
}

void VXTopologyGraph::add_pipelines(const std::vector<VXPipeline*>& pipelines) {
  node_index_.clear();
  nodes_.clear();
  for (VXPipeline* pipeline : pipelines) {
    if (!pipeline) continue;
    for (VXNode* node : pipeline->children()) {
      if (!node || node_index_.count(node) != 0) continue;
      node_index_.emplace(node, static_cast<int32_t>(nodes_.size()));
      nodes_.push_back(node);
    }
  }
}

void VXTopologyGraph::add_links() {
  links_.clear();
  link_ends_.clear();
  for (size_t source = 0; source < nodes_.size(); ++source) {
    for (VXOutputPort* port : nodes_[source]->output_ports()) {
      if (!port || !port->peer() || !port->peer()->node()) continue;
      const auto peer = node_index_.find(port->peer()->node());
      if (peer == node_index_.end()) continue;
      const uint16_t key = link_key(static_cast<int32_t>(source), peer->second);
      if (links_.count(key) != 0) continue;
      links_.emplace(key, port);
      link_ends_.emplace(key, std::make_pair(static_cast<int32_t>(source), peer->second));
    }
  }
}

std::string VXTopologyGraph::to_text(const std::string& track_name) const {
  std::string out = "trk:" + track_name + ";nodes:[";
  std::map<std::string, std::string> info;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    info.clear();
    nodes_[i]->get_info(&info);
    if (i > 0) out.push_back(';');
    const auto name = info.find("name");
    if (name != info.end()) out.append(name->second);
    TopologyWriteLettered(info, &out);
  }
  out += "];links:[";
  bool first = true;
  for (const auto& [key, port] : links_) {
    if (!first) out.push_back(';');
    first = false;
    const auto& [source, destination] = link_ends_.at(key);
    out += link_key_text(source, destination);
    info.clear();
    port->get_info(&info);
    TopologyWriteLettered(info, &out);
  }
  out += "]";
  return out;
}

std::string VXTopologyGraph::dump(int32_t track_type, const std::string& track_name,
                                  const std::vector<VXPipeline*>& pipelines) {
  VXTopologyGraph graph;
  if (track_type < 0 || track_type > 3) {
    RTC_LOG(LS_WARNING) << "not support video track in only audio mode";
  } else {
    graph.add_pipelines(pipelines);
    graph.add_links();
  }
  return graph.to_text(track_name);
}

}  // namespace vexa
