# The settings registry stands below the engine, the rooms and the signaling
# manager, which all read it; it needs only the persistent cache.
corvane_library(rtc_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/vedodado_config.cc
  DEPS rtc_util vexa_base)
corvane_product_link(rtc_config)
