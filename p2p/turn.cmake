target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base/turn_port.cc)
target_sources(p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/client/turn_port_factory.cc)
