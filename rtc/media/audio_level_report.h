// Audio levels as the session multiplexer reports them, and the game
// server's choice of audible users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedodado {

struct AudioLevelEntry {
  std::string stream_id;
  int32_t level = 0;  // linear amplitude, 0 to 32767
};

struct AudioLevelReport {
  std::vector<AudioLevelEntry> local_entries;   // streams the local user sends
  std::vector<AudioLevelEntry> remote_entries;  // received streams
  int32_t local_total_level = 0;
  int32_t remote_total_level = 0;  // 0 to 32767
};

struct GameAudioSelectionEntry {
  const char* user_id = nullptr;
  int32_t factor = 0;  // percent of the user's playback volume; below 1: not heard
};

// The room's game-server messenger as the room asks it.
class GameAudioSelectionSource {
 public:
  virtual ~GameAudioSelectionSource() = default;
  virtual bool audio_selection_active() const = 0;
};

// Level of an amplitude 0 to 32767: 0 to 255 when linear, otherwise dB
// from -127 to 0.
int32_t AmplitudeToLevel(int32_t amplitude, bool linear);

}  // namespace vedodado
