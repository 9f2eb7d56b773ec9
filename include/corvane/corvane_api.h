#pragma once

// Marks the entry points libCorvaneRTC.so exports; everything else is hidden.
#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

#define CORVANE_EXTERN_C_API extern "C" CORVANE_API
