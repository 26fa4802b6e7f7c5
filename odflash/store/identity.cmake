# Chip identification, NVRAM kind and size, files, CRC-32 and the NVRAM dump,
# and the NVRAM lines of `show`.
target_sources(od1_module PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chip.cc
  ${CMAKE_CURRENT_LIST_DIR}/flash_kind.cc
  ${CMAKE_CURRENT_LIST_DIR}/nvram_info.cc
  ${CMAKE_CURRENT_LIST_DIR}/nvram_show.cc
  ${CMAKE_CURRENT_LIST_DIR}/utility.cc)
od_add_test(od1_identity_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chip_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/flash_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/nvram_show_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/utility_test.cc
  LIBS od1_fake_service)
