# Factory contents of self-boot and OTP adapters for the simulated server.
add_library(od_selfboot_content STATIC ${CMAKE_CURRENT_LIST_DIR}/selfboot_content.cc)
target_include_directories(od_selfboot_content PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(od_selfboot_content PUBLIC od_common)
