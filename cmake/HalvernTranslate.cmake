# Ahead-of-time translation of guest images into a target.
#
# halvern_translate(<target> [IMAGE <rom>] [SEEDS <addr[:arm|:thumb][:name]>...] [SEEDS_SYM <file>] [SEED_SYMBOLS <names>...]
#                   [CODE_COPIES <dest:src:len>...] [BIOS <bios>] [BIOS_SEEDS ...] [BIOS_SYM <file>]
#                   [LEAVE_OUT <addr[:arm|:thumb]>...] [LEAVE_OUT_SYMBOLS <names>...]
#                   [CONFIG <translation.toml>] [IMAGE_SHA1 <hex>] [BIOS_SHA1 <hex>]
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
function(halvern_translate target)
  cmake_parse_arguments(T "" "IMAGE;SEEDS_SYM;BIOS;BIOS_SYM;CONFIG;IMAGE_SHA1;BIOS_SHA1" "SEEDS;SEED_SYMBOLS;CODE_COPIES;BIOS_SEEDS;LEAVE_OUT;LEAVE_OUT_SYMBOLS;DEPENDS" ${ARGN})
  if(NOT T_IMAGE AND NOT T_BIOS)
    message(FATAL_ERROR "halvern_translate(${target}): IMAGE or BIOS is required")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_translated.cpp)
  set(args --out ${out})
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
  add_custom_command(OUTPUT ${out}
    COMMAND $<TARGET_FILE:halvern_translate> ${args}
    DEPENDS ${deps}
    COMMENT "translate ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Translated code calls the inline fast paths of runtime/core/translated_fast.h.
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_DEFINITIONS HALVERN_TRANSLATED_FAST_PATHS)
  target_link_libraries(${target} PRIVATE halvern_core)
endfunction()
