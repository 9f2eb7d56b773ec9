corvane_test(test_engine LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/product_library_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/export_table_test.cc
  DEPS CorvaneRTC ${CMAKE_DL_LIBS})
target_compile_definitions(test_engine PRIVATE
  CORVANE_PRODUCT_PATH="$<TARGET_FILE:CorvaneRTC>")
