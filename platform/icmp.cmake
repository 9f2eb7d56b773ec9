# ICMP echo on an unprivileged ICMP datagram socket.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/icmp_socket.cc)
