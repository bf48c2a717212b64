# The Windows programs' resources: one icon, made at build time from the window's SVG icon in the sizes
# Windows asks for (16 to 256 pixels, the largest kept as PNG), and version information with the Debian
# package's version. Debian's librsvg2-bin renders the sizes and icoutils puts them in one .ico.
enable_language(RC)
find_program(VELDRA_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELDRA_ICOTOOL icotool REQUIRED)

set(VELDRA_ICON "${CMAKE_BINARY_DIR}/windows/veldra.ico")
set(svg "${PROJECT_SOURCE_DIR}/src/app/veldra.svg")
set(bitmaps "")
foreach(size 16 24 32 48 64 128)
  set(png "${CMAKE_BINARY_DIR}/windows/veldra-${size}.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/windows"
    COMMAND ${VELDRA_RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${svg}"
    DEPENDS "${svg}" VERBATIM)
  list(APPEND bitmaps "${png}")
endforeach()
set(large "${CMAKE_BINARY_DIR}/windows/veldra-256.png")
add_custom_command(OUTPUT "${large}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/windows"
  COMMAND ${VELDRA_RSVG_CONVERT} -w 256 -h 256 -o "${large}" "${svg}"
  DEPENDS "${svg}" VERBATIM)
add_custom_command(OUTPUT "${VELDRA_ICON}"
  COMMAND ${VELDRA_ICOTOOL} -c -o "${VELDRA_ICON}" ${bitmaps} --raw=${large}
  DEPENDS ${bitmaps} "${large}" VERBATIM)
add_custom_target(veldra-icon DEPENDS "${VELDRA_ICON}")

# Gives the program TARGET the icon and version information that names it DESCRIPTION.
function(veldra_windows_resources target description)
  set(VELDRA_FILE_DESCRIPTION "${description}")
  set(VELDRA_FILE_NAME "${target}.exe")
  string(REPLACE "." "," VELDRA_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(rc "${CMAKE_BINARY_DIR}/windows/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${VELDRA_ICON}")
  add_dependencies(${target} veldra-icon)
endfunction()
