# Overlay compiles look for the runtime header in the source tree the program was built
# from, or else in overlay_toolchain/include beside the executable, which the build fills.
target_compile_definitions(halvern_selfheal PRIVATE HALVERN_OVERLAY_DEV_ROOT="${PROJECT_SOURCE_DIR}")

# Debian's tcc, when installed, goes beside the programs with its runtime files (libtcc1.a and
# its own include folder), so that self-heal picks the fast back end. Without it the programs
# fall back to g++ as before.
find_program(HALVERN_BUNDLE_TCC tcc)
set(HALVERN_BUNDLE_TCC_LIBDIR "")
if(HALVERN_BUNDLE_TCC)
  execute_process(COMMAND ${HALVERN_BUNDLE_TCC} -print-search-dirs OUTPUT_VARIABLE tcc_dirs
                  RESULT_VARIABLE tcc_rc ERROR_QUIET)
  if(tcc_rc EQUAL 0 AND tcc_dirs MATCHES "install: ([^\n]*)")
    string(STRIP "${CMAKE_MATCH_1}" tcc_libdir)
    if(EXISTS ${tcc_libdir}/libtcc1.a AND IS_DIRECTORY ${tcc_libdir}/include)
      set(HALVERN_BUNDLE_TCC_LIBDIR ${tcc_libdir})
    endif()
  endif()
  if(NOT HALVERN_BUNDLE_TCC_LIBDIR)
    message(STATUS "tcc found but its runtime files are not: overlays use g++")
  endif()
endif()

# halvern_overlay_toolchain(<folder> [NO_TCC] [<target>...]): copy the header into
# <folder>/overlay_toolchain/include and, unless NO_TCC is given, tcc into
# <folder>/overlay_toolchain/tcc, before the given targets are built.
function(halvern_overlay_toolchain folder)
  cmake_parse_arguments(O "NO_TCC" "" "" ${ARGN})
  set(header ${PROJECT_SOURCE_DIR}/src/runtime/overlay_runtime_arm.h)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(out ${folder}/overlay_toolchain/include/overlay_runtime_arm.h)
  set(outputs ${out})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/overlay_toolchain/include
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${header} ${out}
    DEPENDS ${header}
    COMMENT "overlay toolchain header in ${folder}" VERBATIM)
  if(HALVERN_BUNDLE_TCC_LIBDIR AND NOT O_NO_TCC)
    set(t ${folder}/overlay_toolchain/tcc)
    add_custom_command(OUTPUT ${t}/tcc ${t}/libtcc1.a
      COMMAND ${CMAKE_COMMAND} -E make_directory ${t}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${HALVERN_BUNDLE_TCC} ${t}/tcc
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${HALVERN_BUNDLE_TCC_LIBDIR}/libtcc1.a ${t}/libtcc1.a
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${HALVERN_BUNDLE_TCC_LIBDIR}/include ${t}/include
      DEPENDS ${HALVERN_BUNDLE_TCC} ${HALVERN_BUNDLE_TCC_LIBDIR}/libtcc1.a
      COMMENT "overlay toolchain tcc in ${folder}" VERBATIM)
    list(APPEND outputs ${t}/tcc ${t}/libtcc1.a)
  endif()
  add_custom_target(overlay_toolchain_${id} ALL DEPENDS ${outputs})
  foreach(t ${O_UNPARSED_ARGUMENTS})
    add_dependencies(${t} overlay_toolchain_${id})
  endforeach()
endfunction()

# Beside the game, the demo and the benchmarks; the overlay tests add their own folder.
halvern_overlay_toolchain(${PROJECT_BINARY_DIR}/src/game)
halvern_overlay_toolchain(${PROJECT_BINARY_DIR}/src/game/demo)
halvern_overlay_toolchain(${PROJECT_BINARY_DIR}/bench)
