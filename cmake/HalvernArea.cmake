# One static library per area: every .cpp/.c below the folder is part of it.
# halvern_area(<target> DEPS <targets...>)
function(halvern_area target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One test executable per area: every *_test.cpp below the folder.
# halvern_area_tests(<target> DEPS <targets...>)
# SERIAL: the tests run alone (for tests that depend on real-time devices).
# LOCK name: the tests never run beside other tests holding the same lock (for tests that take
# fixed host resources such as the netplay guest ports).
function(halvern_area_tests target)
  cmake_parse_arguments(A "SERIAL" "LOCK" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${A_DEPS} halvern_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    HALVERN_GUEST_DIR="${PROJECT_BINARY_DIR}/guest"
    HALVERN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HALVERN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(TARGET guest_programs)
    add_dependencies(${target} guest_programs)
  endif()
  set(props TIMEOUT 600)
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
