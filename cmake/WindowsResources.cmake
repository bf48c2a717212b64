# The Windows programs' resources: one icon, made at build time from the window's SVG icon in the sizes
# Windows asks for (16 to 256 pixels, the largest kept as PNG), and version information with the Debian
# package's version. Debian's librsvg2-bin renders the sizes and icoutils puts them in one .ico; where
# they are missing (a build on Windows itself), the programs carry their version information alone.
enable_language(RC)
find_program(VELDRA_RSVG_CONVERT rsvg-convert)
find_program(VELDRA_ICOTOOL icotool)
if(VELDRA_RSVG_CONVERT AND VELDRA_ICOTOOL)
  set(VELDRA_ICON "${CMAKE_BINARY_DIR}/windows/veldra.ico")
  set(svg "${PROJECT_SOURCE_DIR}/src/app/veldra.svg")
  set(pngs "")
  set(entries "")
  foreach(size 16 24 32 48 64 128 256)
    set(png "${CMAKE_BINARY_DIR}/windows/veldra-${size}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/windows"
      COMMAND ${VELDRA_RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${svg}"
      DEPENDS "${svg}" VERBATIM)
    list(APPEND pngs "${png}")
    if(size EQUAL 256)
      list(APPEND entries "--raw=${png}") # stored as PNG, as Windows takes its largest size
    else()
      list(APPEND entries "${png}")
    endif()
  endforeach()
  add_custom_command(OUTPUT "${VELDRA_ICON}"
    COMMAND ${VELDRA_ICOTOOL} -c -o "${VELDRA_ICON}" ${entries}
    DEPENDS ${pngs} VERBATIM)
  add_custom_target(veldra-icon DEPENDS "${VELDRA_ICON}")
else()
  message(STATUS "No rsvg-convert and icotool (librsvg2-bin, icoutils): the programs get no icon")
endif()

# Gives the program TARGET the icon and version information that names it DESCRIPTION, and the
# application manifest given after MANIFEST.
function(veldra_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MANIFEST" "")
  set(VELDRA_MANIFEST_RESOURCE "")
  if(arg_MANIFEST)
    set(VELDRA_MANIFEST_RESOURCE "1 24 \"${arg_MANIFEST}\" // the application manifest")
  endif()
  set(VELDRA_FILE_DESCRIPTION "${description}")
  set(VELDRA_FILE_NAME "${target}.exe")
  string(REPLACE "." "," VELDRA_VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(rc "${CMAKE_BINARY_DIR}/windows/${target}.rc")
  set(VELDRA_ICON_RESOURCE "")
  if(TARGET veldra-icon)
    set(VELDRA_ICON_RESOURCE "1 ICON \"${VELDRA_ICON}\"")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  if(TARGET veldra-icon)
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${VELDRA_ICON};${arg_MANIFEST}")
    add_dependencies(${target} veldra-icon)
  elseif(arg_MANIFEST)
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${arg_MANIFEST}")
  endif()
endfunction()
