# The launcher's text fonts, from Debian's font packages (scripts/packages.txt), built once into
# <build>/assets/fonts under the names the launcher looks for; halvern_launcher_assets(<target>)
# copies them beside an executable that runs the launcher (it finds them in its own folder).
# A missing source font is left out with a warning: the launcher falls back to ImGui's font.
set(HALVERN_FONT_MAIN_SRC /usr/share/fonts/truetype/lato/Lato-Regular.ttf
    CACHE FILEPATH "Latin text font of the launcher (fonts-lato)")
set(HALVERN_FONT_CJK_SRC /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
    CACHE FILEPATH "Font collection whose first face (Noto Sans CJK JP) gives the Japanese subset (fonts-noto-cjk)")
set(HALVERN_FONT_SYMBOLS_SRC /usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf
    CACHE FILEPATH "Symbol font of the launcher (fonts-noto-core)")
set(HALVERN_FONT_EMOJI_SRC /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
    CACHE FILEPATH "Monochrome emoji font of the launcher (fonts-symbola)")
find_program(HALVERN_PYFTSUBSET pyftsubset)

set(HALVERN_FONT_DIR ${PROJECT_BINARY_DIR}/assets/fonts)
set(HALVERN_FONT_FILES)

function(halvern_font_copy src name)
  if(NOT EXISTS ${src})
    message(WARNING "launcher font ${src} not found: assets/fonts/${name} is left out")
    return()
  endif()
  add_custom_command(OUTPUT ${HALVERN_FONT_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVERN_FONT_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${HALVERN_FONT_DIR}/${name}
    DEPENDS ${src} COMMENT "fonts: ${name}" VERBATIM)
  set(HALVERN_FONT_FILES ${HALVERN_FONT_FILES} ${HALVERN_FONT_DIR}/${name} PARENT_SCOPE)
endfunction()

halvern_font_copy(${HALVERN_FONT_MAIN_SRC} LatoLatin-Regular.ttf)
halvern_font_copy(${HALVERN_FONT_SYMBOLS_SRC} NotoSansSymbols2-Regular.ttf)
halvern_font_copy(${HALVERN_FONT_EMOJI_SRC} OpenMoji-black-glyf.ttf)

# Japanese: the collection's first face cut down to ImGui's Japanese ranges (about 0.9 MB and a
# few seconds, against 19 MB for the whole collection); without pyftsubset the whole collection
# (stb_truetype reads its first face just the same).
set(jp_out ${HALVERN_FONT_DIR}/NotoSansJP-Subset.ttf)
if(NOT EXISTS ${HALVERN_FONT_CJK_SRC})
  message(WARNING "launcher font ${HALVERN_FONT_CJK_SRC} not found: assets/fonts/NotoSansJP-Subset.ttf is left out")
elseif(HALVERN_PYFTSUBSET)
  set(jp_ranges ${CMAKE_CURRENT_BINARY_DIR}/japanese_ranges.txt)
  add_custom_command(OUTPUT ${jp_ranges}
    COMMAND halvern_font_ranges > ${jp_ranges}
    DEPENDS halvern_font_ranges COMMENT "fonts: ImGui's Japanese ranges" VERBATIM)
  add_custom_command(OUTPUT ${jp_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVERN_FONT_DIR}
    COMMAND ${HALVERN_PYFTSUBSET} ${HALVERN_FONT_CJK_SRC} --font-number=0 --unicodes-file=${jp_ranges}
            --layout-features= --no-hinting --output-file=${jp_out}
    DEPENDS ${HALVERN_FONT_CJK_SRC} ${jp_ranges} COMMENT "fonts: NotoSansJP-Subset.ttf" VERBATIM)
  list(APPEND HALVERN_FONT_FILES ${jp_out})
else()
  message(STATUS "pyftsubset not found: the whole ${HALVERN_FONT_CJK_SRC} becomes NotoSansJP-Subset.ttf")
  halvern_font_copy(${HALVERN_FONT_CJK_SRC} NotoSansJP-Subset.ttf)
endif()

add_custom_target(launcher_fonts ALL DEPENDS ${HALVERN_FONT_FILES})

# The launcher's pictures, drawn by tools/launcher_art into <build>/assets/img.
set(HALVERN_IMG_DIR ${PROJECT_BINARY_DIR}/assets/img)
set(HALVERN_IMG_FILES)
foreach(name pad_gba pad brand_mark verdict_ok verdict_warn verdict_bad verdict_none boxart memcard
             cart_empty cart_red cart_blue cart_yellow cart_green tpak_empty
             pad_snes pad_nes pad_genesis pad_n64 pad_psx pad_psx_analog pad_psx_digital pad_gb pad_gbc pad_nds
             pad_sms pad_vb)
  list(APPEND HALVERN_IMG_FILES ${HALVERN_IMG_DIR}/${name}.tga)
endforeach()
add_custom_command(OUTPUT ${HALVERN_IMG_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVERN_IMG_DIR}
  COMMAND halvern_launcher_art ${HALVERN_IMG_DIR}
  DEPENDS halvern_launcher_art COMMENT "launcher pictures" VERBATIM)
# The country-flag sheet, from Debian's colour emoji font (fonts-noto-color-emoji).
set(HALVERN_FLAG_FONT_SRC /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf
    CACHE FILEPATH "Colour emoji font the flag sheet is drawn from (fonts-noto-color-emoji)")
if(EXISTS ${HALVERN_FLAG_FONT_SRC})
  add_custom_command(OUTPUT ${HALVERN_IMG_DIR}/flags.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVERN_IMG_DIR}
    COMMAND halvern_launcher_art --flags ${HALVERN_FLAG_FONT_SRC} ${HALVERN_IMG_DIR}/flags.png
    DEPENDS halvern_launcher_art ${HALVERN_FLAG_FONT_SRC} COMMENT "launcher flag sheet" VERBATIM)
  list(APPEND HALVERN_IMG_FILES ${HALVERN_IMG_DIR}/flags.png)
else()
  message(WARNING "colour emoji font ${HALVERN_FLAG_FONT_SRC} not found: assets/img/flags.png is left out")
endif()
add_custom_target(launcher_images ALL DEPENDS ${HALVERN_IMG_FILES})

# The fonts and pictures beside target's executable, under assets/fonts and assets/img.
function(halvern_launcher_assets target)
  add_dependencies(${target} launcher_fonts launcher_images)
  if(HALVERN_FONT_FILES)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/assets/fonts
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${HALVERN_FONT_FILES} $<TARGET_FILE_DIR:${target}>/assets/fonts
      VERBATIM)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/assets/img
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${HALVERN_IMG_FILES} $<TARGET_FILE_DIR:${target}>/assets/img
    VERBATIM)
endfunction()
