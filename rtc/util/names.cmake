# The API and callback name tables stand alone: the base runtime's event bus
# uses them, and they need nothing.
corvane_library(rtc_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_names.cc)
corvane_product_link(rtc_names)
