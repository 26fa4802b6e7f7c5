# The legacy NVRAM directory engine: layout and entries, placement, image
# files, region checksums, installed firmware, listing and erase, extended VPD.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(od1_module PRIVATE
  ${_dir}/dir_io.cc
  ${_dir}/directory.cc
  ${_dir}/dir_place.cc
  ${_dir}/dir_image.cc
  ${_dir}/chksum.cc
  ${_dir}/vpd_console.cc
  ${_dir}/installed.cc
  ${_dir}/asf_nvram_version.cc
  ${_dir}/bad_boot_code.cc
  ${_dir}/dir_show.cc
  ${_dir}/ext_vpd.cc
  ${_dir}/manuf_region.cc
)
od_add_test(od1_directory_test
  SOURCES ${_dir}/directory_test.cc ${_dir}/dir_image_test.cc
    ${_dir}/chksum_test.cc ${_dir}/installed_test.cc
    ${_dir}/dir_show_test.cc ${_dir}/ext_vpd_test.cc
  LIBS od1_fake_service)
