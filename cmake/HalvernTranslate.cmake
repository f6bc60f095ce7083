# Ahead-of-time translation of guest images into a target.
#
# halvern_translate(<target> [IMAGE <rom>] [SEEDS <addr[:arm|:thumb][:name]>...] [SEEDS_SYM <file>] [SEED_SYMBOLS <names>...]
#                   [CODE_COPIES <dest:src:len>...] [BIOS <bios>] [BIOS_SEEDS ...] [BIOS_SYM <file>]
#                   [LEAVE_OUT <addr[:arm|:thumb]>...] [LEAVE_OUT_SYMBOLS <names>...]
#                   [CONFIG <translation.toml>] [IMAGE_SHA1 <hex>] [BIOS_SHA1 <hex>]
#                   [PARTS <n> | SPLIT_BY_SIZE [IMAGE_SIZE <bytes>] [BIOS_SIZE <bytes>]]
#                   [DEPENDS <targets or files>...])
#
# Runs the project's translator at build time and compiles its output (the translated
# functions, the game and BIOS dispatch tables and the symbol map) into <target>, which
# then links the execution core. The generated tables replace the core's empty defaults.
# Nothing else joins the link: self-heal (or, for a test without it, the stand-ins) comes
# from what <target> links anyway, translated or not.
# LEAVE_OUT and LEAVE_OUT_SYMBOLS drop those cartridge functions from the translation.
# CONFIG is a game's translation configuration (see tools/translate/translation_config.h).
# IMAGE_SHA1 and BIOS_SHA1 are the digests the images must have: the translator checks them
# first and stops the build, before anything is written or compiled, when one differs.
#
# The output is PARTS files (default 1), <target>_translated.cpp (with the tables) and
# <target>_translated_1.cpp ..., the functions spread over them balanced by size, so they
# compile in parallel and no compiler process grows with the image. SPLIT_BY_SIZE takes one
# part per HALVERN_TRANSLATE_PART_BYTES of IMAGE and BIOS as they are at configure time
# (the user's images), or per IMAGE_SIZE and BIOS_SIZE, the sizes a game's images have,
# which need no file to count. A cartridge is mostly graphics and sound: the game's
# 8 MiB hold about 530 KB of code, which translates to about 180 MB of C++, so 129 parts of
# about 1.3 MB each. The first also holds the tables (a row per instruction, about 12 MB,
# a few seconds to compile). A compiler process on such a part stays under 400 MB, and a
# part holding nothing costs a fraction of a second.
set(HALVERN_TRANSLATE_PART_BYTES 65536)
# The translated files' optimisation and debug information, after the build type's flags
# (bench/translate_build_bench, see README, "Translating your game"). -O1 compiles in half
# the CPU time of -O2; with sibling calls the jumps between translated functions through
# the dispatcher become tail calls, which gives most of -O2's speed back. Line tables (-g1)
# keep backtraces and profiles readable at a fraction of -g's objects and time. -O0 is no
# cheaper in memory, and its large frames overflow the host stack on long chains of jumps
# between translated functions.
set(HALVERN_TRANSLATED_FLAGS "-O1;-foptimize-sibling-calls;-g1" CACHE STRING "Compile options of the translated sources")
function(halvern_translate target)
  cmake_parse_arguments(T "SPLIT_BY_SIZE" "IMAGE;SEEDS_SYM;BIOS;BIOS_SYM;CONFIG;IMAGE_SHA1;BIOS_SHA1;PARTS;IMAGE_SIZE;BIOS_SIZE" "SEEDS;SEED_SYMBOLS;CODE_COPIES;BIOS_SEEDS;LEAVE_OUT;LEAVE_OUT_SYMBOLS;DEPENDS" ${ARGN})
  if(NOT T_IMAGE AND NOT T_BIOS)
    message(FATAL_ERROR "halvern_translate(${target}): IMAGE or BIOS is required")
  endif()
  if(T_SPLIT_BY_SIZE)
    set(bytes 0)
    foreach(kind IMAGE BIOS)
      set(image ${T_${kind}})
      if(NOT image)
        continue()
      endif()
      if(T_${kind}_SIZE)
        math(EXPR bytes "${bytes} + ${T_${kind}_SIZE}")
        continue()
      endif()
      if(NOT EXISTS ${image})
        # Made later in the build: nothing to measure, so one part.
        message(WARNING "halvern_translate(${target}): ${image} does not exist yet; its translation will be one file")
        continue()
      endif()
      file(SIZE ${image} size)
      math(EXPR bytes "${bytes} + ${size}")
      # Another image at the same path may want another number of parts.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${image})
    endforeach()
    math(EXPR T_PARTS "(${bytes} + ${HALVERN_TRANSLATE_PART_BYTES} - 1) / ${HALVERN_TRANSLATE_PART_BYTES}")
  endif()
  if(NOT T_PARTS OR T_PARTS LESS 1)
    set(T_PARTS 1)
  endif()
  set(outs ${CMAKE_CURRENT_BINARY_DIR}/${target}_translated.cpp)
  foreach(k RANGE 1 ${T_PARTS})
    if(k LESS T_PARTS)
      list(APPEND outs ${CMAKE_CURRENT_BINARY_DIR}/${target}_translated_${k}.cpp)
    endif()
  endforeach()
  set(args)
  foreach(o ${outs})
    list(APPEND args --out ${o})
  endforeach()
  set(deps halvern_translate ${T_DEPENDS})
  if(T_IMAGE)
    list(APPEND args --image ${T_IMAGE})
    list(APPEND deps ${T_IMAGE})
  endif()
  if(T_IMAGE_SHA1)
    list(APPEND args --image-sha1 ${T_IMAGE_SHA1})
  endif()
  if(T_BIOS_SHA1)
    list(APPEND args --bios-sha1 ${T_BIOS_SHA1})
  endif()
  foreach(s ${T_SEEDS})
    list(APPEND args --seed ${s})
  endforeach()
  if(T_CONFIG)
    list(APPEND args --config ${T_CONFIG})
    list(APPEND deps ${T_CONFIG})
  endif()
  if(T_SEEDS_SYM)
    list(APPEND args --seeds-sym ${T_SEEDS_SYM})
    list(APPEND deps ${T_SEEDS_SYM})
  endif()
  foreach(n ${T_SEED_SYMBOLS})
    list(APPEND args --seed-symbol ${n})
  endforeach()
  foreach(c ${T_CODE_COPIES})
    list(APPEND args --code-copy ${c})
  endforeach()
  foreach(l ${T_LEAVE_OUT})
    list(APPEND args --leave-out ${l})
  endforeach()
  foreach(n ${T_LEAVE_OUT_SYMBOLS})
    list(APPEND args --leave-out-symbol ${n})
  endforeach()
  if(T_BIOS)
    list(APPEND args --bios ${T_BIOS})
    list(APPEND deps ${T_BIOS})
  endif()
  foreach(s ${T_BIOS_SEEDS})
    list(APPEND args --bios-seed ${s})
  endforeach()
  if(T_BIOS_SYM)
    list(APPEND args --bios-sym ${T_BIOS_SYM})
    list(APPEND deps ${T_BIOS_SYM})
  endif()
  add_custom_command(OUTPUT ${outs}
    COMMAND $<TARGET_FILE:halvern_translate> ${args}
    DEPENDS ${deps}
    COMMENT "translate ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${outs})
  # Translated code calls the inline fast paths of runtime/core/translated_fast.h.
  set_source_files_properties(${outs} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_DEFINITIONS HALVERN_TRANSLATED_FAST_PATHS COMPILE_OPTIONS "${HALVERN_TRANSLATED_FLAGS}")
  target_link_libraries(${target} PRIVATE halvern_core)
endfunction()
