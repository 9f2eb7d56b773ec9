# Record files, lock files, no-replace renames and sorted listings of the log SDK.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/log_file_io.cc)
