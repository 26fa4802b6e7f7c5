target_sources(od1_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/nic_state.cc)
od_add_test(od1_selection_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/nic_state_test.cc LIBS od1_fake_service)
