# Image identity checks, the installed PXE version and firmware file
# signatures; the configuration words and MAC address of the manufacturing
# region.
set(_cfg ${CMAKE_CURRENT_LIST_DIR})
target_sources(od1_module PRIVATE
  ${_cfg}/image_exam.cc
  ${_cfg}/cfg_words.cc
  ${_cfg}/asf_table_size.cc
  ${_cfg}/ethtool_wol.cc
)
od_add_test(od1_config_test
  SOURCES ${_cfg}/image_exam_test.cc ${_cfg}/cfg_words_test.cc
    ${_cfg}/ethtool_wol_test.cc
  LIBS od1_fake_service)
