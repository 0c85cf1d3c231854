# The steps no page of the program takes yet, taken with the program's own code. Made by the end-to-end
# tests and by the end-to-end benchmark, whichever comes first.
if(TARGET endtoend_driver)
  return()
endif()
set(driver_dir ${CMAKE_SOURCE_DIR}/tests/endtoend/driver)
add_executable(endtoend_driver ${driver_dir}/EndToEndDriver.cpp ${driver_dir}/RelayDevice.cpp ${CMAKE_SOURCE_DIR}/tests/support/ManualScheduler.cpp)
target_link_libraries(endtoend_driver PRIVATE velkora_receiver velkora_pairing velkora_transport velkora_foundation)
# The relay device runs the receiver role as the program builds it, and the relay client.
target_link_libraries(endtoend_driver PRIVATE velkora_app velkora_routes)
target_include_directories(endtoend_driver PRIVATE ${CMAKE_SOURCE_DIR}/tests)
