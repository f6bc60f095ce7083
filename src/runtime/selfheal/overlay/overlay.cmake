# Overlay compiles look for the runtime header in the source tree the program was built
# from, or else in overlay_toolchain/include beside the executable, which the build fills.
target_compile_definitions(halvern_selfheal PRIVATE HALVERN_OVERLAY_DEV_ROOT="${PROJECT_SOURCE_DIR}")

# halvern_overlay_toolchain(<folder> [<target>...]): copy the header into
# <folder>/overlay_toolchain/include, before the given targets are built.
function(halvern_overlay_toolchain folder)
  set(header ${PROJECT_SOURCE_DIR}/src/runtime/overlay_runtime_arm.h)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(out ${folder}/overlay_toolchain/include/overlay_runtime_arm.h)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/overlay_toolchain/include
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${header} ${out}
    DEPENDS ${header}
    COMMENT "overlay toolchain header in ${folder}" VERBATIM)
  add_custom_target(overlay_toolchain_${id} ALL DEPENDS ${out})
  foreach(t ${ARGN})
    add_dependencies(${t} overlay_toolchain_${id})
  endforeach()
endfunction()

# Beside the game and the benchmarks; the overlay tests add their own folder.
halvern_overlay_toolchain(${PROJECT_BINARY_DIR}/src/game)
halvern_overlay_toolchain(${PROJECT_BINARY_DIR}/bench)
