corvane_test(test_bus_observer LABEL rtm
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_bus_observer_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/probe_transport_factory_test.cc
  DEPS rtc_media rtc_engine)
