# Runs check_layers.cmake over small source trees made here, one include
# each, and fails when an include is taken or refused against its row.
# -DSCRIPT=<check_layers.cmake> -DWORK=<scratch folder>
cmake_policy(VERSION 3.25)

# tree | source (below the tree) | the included path | refused?
set(cases
  "xpk|programmer/a.cc|xpk/inventory/inventory.h|1"
  "xpk|programmer/a.cc|xpk/common/config.h|0"
  "xpk|common/a.cc|platform/tavi/tavi.h|0"
  "xpk|common/a.cc|platform/vivaror/session.h|1"
  "xpk|common/a.cc|platform/sim/server.h|1"
  "xpk|common/a.cc|restorix/storage/md5.h|1"
  "xpk|testing/a.cc|platform/sim/server.h|0"
  "xpk|programmer/a_test.cc|platform/sim/server.h|0"
  "restorix|storage/a.cc|restorix/tool/package_xml.h|1"
  "restorix|storage/a.cc|restorix/storage/testing/fake_host.h|1"
  "restorix|storage/testing/a.cc|restorix/storage/host.h|0"
  "restorix|storage/host_sim.cc|platform/host/sim_host.h|0"
  "restorix|storage/a.cc|platform/host/sim_host.h|1"
  "restorix|storage/host_sim.cc|platform/testing/testing.h|1"
  "restorix|tool/a.cc|restorix/storage/qlay.h|0"
  "restorix|tool/a.cc|odflash/module/access.h|1"
  "common|a.cc|common/bytes.h|0"
  "common|a.cc|common/testing/fixture_bytes.h|1"
  "common|a_test.cc|common/testing/fixture_bytes.h|0"
  "common|testing/a.cc|common/bytes.h|0"
  "common|a.cc|platform/records/tavi_records.h|1"
  "platform|tavi/a.h|platform/records/tavi_records.h|0"
  "platform|tavi/a.h|platform/sim/server.h|1"
  "platform|vivaror/a.cc|platform/tavi/tavi.h|0"
  "odflash|module/a.cc|odflash/chip/chip.h|1"
  "odflash2|engine/a.cc|odflash2/tengig/cfg.h|1"
)

set(failed "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 tree)
  list(GET fields 1 source)
  list(GET fields 2 included)
  list(GET fields 3 refused)
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/${tree}/${source} "#include \"${included}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DTREE=${tree} -P ${SCRIPT}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    set(was_refused 0)
  else()
    set(was_refused 1)
  endif()
  if(NOT was_refused EQUAL refused)
    string(APPEND failed "  ${tree}/${source} including ${included}: refused ${was_refused}, expected ${refused}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failed)
  message(FATAL_ERROR "check_layers.cmake answered against its rows:\n${failed}")
endif()
