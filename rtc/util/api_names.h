// Names under which public API calls and application callbacks are reported
// and logged. The texts are part of the engine's external vocabulary.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

// Identifiers of public API methods (0..kMaxApiId) and application callbacks
// (0..kMaxCallbackId). Some identifiers inside the range are unassigned.
inline constexpr int32_t kMaxApiId = 284;
inline constexpr int32_t kMaxCallbackId = 160;

inline constexpr const char kUnknownApiName[] = "unknow_api";
inline constexpr const char kUnknownCallbackName[] = "unknow_callback";

// Name of an API method; "unknow_api" for negative, too large or unassigned
// identifiers. Pure, callable from any thread.
std::string ApiNameOf(int32_t api_id);

// Name of a callback; "unknow_callback" for negative, too large or unassigned
// identifiers. Pure, callable from any thread.
std::string CallbackNameOf(int32_t callback_id);

}  // namespace vedodado
