# What `cmake --install` puts where, and the Debian package CPack makes of
# it. The game finds its data as share/corvadine beside its bin/, so the
# installed tree may be moved as a whole.
include(GNUInstallDirs)

set(CORVADINE_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/corvadine)

install(TARGETS corvadine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The promotion server's sample folder stays with the tools: the game only
# ever downloads promotions.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/levels ${PROJECT_SOURCE_DIR}/data/audio
                  ${PROJECT_SOURCE_DIR}/data/textures ${PROJECT_SOURCE_DIR}/data/icons
                  ${PROJECT_SOURCE_DIR}/data/meshes
        DESTINATION ${CORVADINE_DATA_DESTINATION})

# The texts' fonts travel with the game (their licence beside them), so an
# installed copy looks the same on a machine without them.
set(_font_dirs /usr/share/fonts/truetype/dejavu /usr/share/fonts/dejavu /usr/share/fonts/TTF)
find_file(CORVADINE_FONT_REGULAR DejaVuSans.ttf PATHS ${_font_dirs} NO_DEFAULT_PATH)
find_file(CORVADINE_FONT_BOLD DejaVuSans-Bold.ttf PATHS ${_font_dirs} NO_DEFAULT_PATH)
find_file(CORVADINE_FONT_LICENCE copyright PATHS /usr/share/doc/fonts-dejavu-core NO_DEFAULT_PATH)
if(CORVADINE_FONT_REGULAR AND CORVADINE_FONT_BOLD)
  install(FILES ${CORVADINE_FONT_REGULAR} ${CORVADINE_FONT_BOLD} DESTINATION ${CORVADINE_DATA_DESTINATION}/fonts)
  if(CORVADINE_FONT_LICENCE)
    install(FILES ${CORVADINE_FONT_LICENCE} DESTINATION ${CORVADINE_DATA_DESTINATION}/fonts RENAME LICENCE-DejaVu)
  endif()
else()
  message(WARNING "DejaVu fonts not found (Debian: fonts-dejavu-core): the installed game will use the system's or its built-in font")
endif()

# The desktop's menu entry and the icon at each size the themes look for.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/corvadine.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/corvadine_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME corvadine.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvadine)
set(CPACK_PACKAGE_VENDOR "Corvadine")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D city driving game with drifting, missions and traffic")
set(CPACK_PACKAGE_DESCRIPTION
    "Page through a garage, buy and recolour cars, then drive through a city full of computer-driven traffic: drifting earns coins, five timed missions pay rewards, and a drift circuit times your laps.")
set(CPACK_PACKAGE_CONTACT "Corvadine developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries it links, as dpkg works them out, and what it opens
# at run time rather than links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
include(CPack)
