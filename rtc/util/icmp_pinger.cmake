# ICMP echo measurements to server hosts, on the platform's ICMP socket.
target_sources(rtc_util PRIVATE ${CMAKE_CURRENT_LIST_DIR}/icmp_pinger/icmp_pinger.cc)
