# What the Debian package holds besides the programs, and how CPack makes it (scripts/package).
include(GNUInstallDirs)

set(VELDRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/veldra)

# Manual pages and the changelog go in compressed, without a time stamp, as Debian asks.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(veldra_install_gzipped source destination)
  get_filename_component(name "${source}" NAME)
  set(gzipped "${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz")
  add_custom_command(OUTPUT "${gzipped}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/packaging"
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c "${source}" > "${gzipped}"
    DEPENDS "${source}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY VELDRA_GZIPPED "${gzipped}")
  install(FILES "${gzipped}" DESTINATION "${destination}")
endfunction()

veldra_install_gzipped("${PROJECT_SOURCE_DIR}/man/veldra-publish.1" ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(packaging/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/changelog" @ONLY)
veldra_install_gzipped("${CMAKE_CURRENT_BINARY_DIR}/changelog" ${VELDRA_DOC_DIR})
install(FILES README.md packaging/copyright DESTINATION ${VELDRA_DOC_DIR})
install(DIRECTORY samples/ DESTINATION ${VELDRA_DOC_DIR}/samples)
if(VELDRA_WINDOW)
  veldra_install_gzipped("${PROJECT_SOURCE_DIR}/man/veldra.1" ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES src/app/veldra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES src/app/veldra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
get_property(gzipped GLOBAL PROPERTY VELDRA_GZIPPED)
add_custom_target(veldra-package-files ALL DEPENDS ${gzipped})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "VELDRA to HTML Convertor maintainers <maintainers@users.noreply.c-seed-ce2fdc28.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish repair and customer dBase tables as a web site")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VELDRA to HTML Convertor reads a repair service's repair table and its
customer table Customer.DBF and writes a small static web site: an index of
customers, one repair sheet per customer, lists of open repairs and of all
units, and five replacement-stock lists.
.
The window veldra drives it in four steps; the command-line publisher
veldra-publish does the same unattended. Every page is replaced atomically.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # veldra_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries the programs link, with their versions
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded, not linked: libcurl when an upload starts; by Qt, the window's display plugins and the SVG
# icon's renderer.
set(loaded_depends)
if(TARGET veldra_upload)
  list(APPEND loaded_depends "libcurl4 (>= 7.84)")
endif()
if(VELDRA_WINDOW)
  list(APPEND loaded_depends qt6-qpa-plugins libqt6svg6)
endif()
list(JOIN loaded_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
