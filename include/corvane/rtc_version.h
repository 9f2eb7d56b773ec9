#pragma once

#include "corvane/corvane_api.h"

// The library's version text, "3.45.114"; the same pointer on every call.
CORVANE_EXTERN_C_API const char* getSDKVersion();
