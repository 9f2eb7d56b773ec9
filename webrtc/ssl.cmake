# Certificates, fingerprints and the DTLS stream adapter on OpenSSL.
target_sources(webrtc_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api/crypto/crypto_options.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/message_digest.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/rtc_certificate.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ssl_certificate.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ssl_fingerprint.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ssl_identity.cc
  ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ssl_stream_adapter.cc)
target_link_libraries(webrtc_base PUBLIC OpenSSL::SSL OpenSSL::Crypto)
# TLS on the client side of stream sockets (relay and TCP connections).
target_sources(webrtc_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/rtc_base/ssl_adapter.cc)
