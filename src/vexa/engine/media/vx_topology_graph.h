#pragma once

// One compact line describing a track's pipelines: the track's name, every
// node of its pipelines with its state, and every link between those nodes
// with the buffer rate through it, e.g.
//   trk:T;nodes:[a,s:3;b,s:3];links:[01,r:50]
// A graph lives for one dump on the engine's worker thread, where the
// pipelines are managed; it does not own the nodes or ports it points to.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexa {

class VXNode;
class VXOutputPort;
class VXPipeline;

class VXTopologyGraph {
 public:
  VXTopologyGraph();

  // The pipelines of a track in its type's order (null entries skipped):
  //   0 audio send:    audio send, network
  //   1 audio receive: network, audio receive
  //   2 video send:    video input, video encode, network
  //   3 video receive: network, decode, output
  // Any other type logs "not support video track in only audio mode" and
  // gives empty lists.
  static std::string dump(int32_t track_type, const std::string& track_name,
                          const std::vector<VXPipeline*>& pipelines);

  // Nodes of the pipelines in order (a node keeps its first index), then the
  // links between them.
  void add_pipelines(const std::vector<VXPipeline*>& pipelines);
  void add_links();
  std::string to_text(const std::string& track_name) const;

  // (source index mod 256) * 256 + (destination index mod 256).
  static uint16_t link_key(int32_t source, int32_t destination);
  // Two alphabet characters when both indices are below 64, else four.
  static std::string link_key_text(int32_t source, int32_t destination);

 private:
  std::unordered_map<VXNode*, int32_t> node_index_;
  std::vector<VXNode*> nodes_;  // by index
  // Ordered by key, so the text is the same for the same graph.
  std::map<uint16_t, VXOutputPort*> links_;
  std::map<uint16_t, std::pair<int32_t, int32_t>> link_ends_;
};

}  // namespace vexa
