# The asynchronous HTTP(S) client: URL and response text handling, the
# connection state machine on Boost.Asio with OpenSSL, proxies, the shared
# I/O service and the client factory.
target_sources(rtc_util PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_client/async_http_client.cc
  ${CMAKE_CURRENT_LIST_DIR}/http_client/async_http_client_impl.cc
  ${CMAKE_CURRENT_LIST_DIR}/http_client/http_message.cc)
target_link_libraries(rtc_util PRIVATE OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
