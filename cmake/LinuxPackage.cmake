# The Linux downloads, both made by `cmake --build build --target package`
# in the build folder:
#   veltrane-<version>-linux-x86_64.tar.gz  the portable folder (component
#     "portable"): the programs, winrun.exe beside them, and in lib/ the Qt
#     libraries, plugins and whatever else a system without Qt lacks
#     (tools/bundle-linux-libs.py), found through $ORIGIN run paths;
#   veltrane_<version>_amd64.deb  for Debian 12 and Ubuntu (component "deb"):
#     the programs and winrun.exe in /usr/lib/veltrane, linked from /usr/bin,
#     so that the programs, which look for winrun.exe beside their own
#     resolved path (/proc/self/exe), find it; Qt from the distribution.
# Their install rules are left out of a plain `cmake --install`, which
# installs as before.
# tools/check-linux-packages.sh tests both in fresh Debian roots. Included by
# src/app/CMakeLists.txt, where the targets veltrane and winrun exist.

include(GNUInstallDirs)
set(VELTRANE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(VELTRANE_MAINTAINER "Veltrane maintainers <maintainers@veltrane.example.org>" CACHE STRING
    "The maintainer named in the .deb and its changelog")
set(_linux "${PROJECT_SOURCE_DIR}/src/app/linux")

# The portable folder. CPack gives it its top folder.
install(TARGETS veltrane veltrane-saveopt RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(PROGRAMS "${VELTRANE_WINRUN_EXE}" DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES "${_linux}/qt.conf" DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
# The plugins the window loads: the X11 platform with its GLX integration, the
# offscreen platform, and compose keys for typing accented letters.
# (Their imported targets need the development files of what they link, so
# they are taken from Qt's plugin folder by name.)
set(_plugins)
foreach(_plugin platforms/libqxcb.so xcbglintegrations/libqxcb-glx-integration.so
                platforms/libqoffscreen.so platforminputcontexts/libcomposeplatforminputcontextplugin.so)
  set(_file "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${_plugin}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "The portable folder needs the Qt plugin ${_file}, which is missing.")
  endif()
  list(APPEND _plugins "\"${_file}\"")
endforeach()
list(JOIN _plugins " " _plugins)
install(CODE "
  execute_process(
    COMMAND python3 \"${PROJECT_SOURCE_DIR}/tools/bundle-linux-libs.py\"
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\" ${_plugins}
    RESULT_VARIABLE _bundled)
  if(_bundled)
    message(FATAL_ERROR \"tools/bundle-linux-libs.py failed\")
  endif()" COMPONENT portable EXCLUDE_FROM_ALL)

# The .deb.
install(TARGETS veltrane veltrane-saveopt RUNTIME DESTINATION lib/veltrane COMPONENT deb EXCLUDE_FROM_ALL)
install(PROGRAMS "${VELTRANE_WINRUN_EXE}" DESTINATION lib/veltrane COMPONENT deb EXCLUDE_FROM_ALL)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  foreach(_program veltrane veltrane-saveopt)
    file(CREATE_LINK \"../lib/veltrane/\${_program}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${_program}\" SYMBOLIC)
  endforeach()" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES veltrane.desktop DESTINATION share/applications COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES veltrane.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT deb EXCLUDE_FROM_ALL)
foreach(size 16 24 32 48 64 128 256)
  install(FILES icons/veltrane-${size}.png RENAME veltrane.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT deb EXCLUDE_FROM_ALL)
endforeach()
install(FILES "${_linux}/copyright" DESTINATION share/doc/veltrane COMPONENT deb EXCLUDE_FROM_ALL)
string(TIMESTAMP VELTRANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# A native package (its version has no Debian revision): changelog.gz.
configure_file("${_linux}/changelog.in" changelog @ONLY)

# Man pages from the programs' own --help, gzipped without a time stamp.
find_program(VELTRANE_HELP2MAN help2man)
if(NOT VELTRANE_HELP2MAN)
  message(FATAL_ERROR "The man pages need help2man (tools/deps.sh installs it).")
endif()
set(_man_names "veltrane=launcher for Deus Ex and its mods"
               "veltrane-saveopt=replace duplicate Deus Ex save files with hard links")
set(_man_files)
foreach(_entry IN LISTS _man_names)
  string(REGEX REPLACE "=.*" "" _program "${_entry}")
  string(REGEX REPLACE "^[^=]*=" "" _name "${_entry}")
  set(_page "${CMAKE_CURRENT_BINARY_DIR}/man/${_program}.1")
  add_custom_command(OUTPUT "${_page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
    COMMAND "${VELTRANE_HELP2MAN}" --no-info --no-discard-stderr
            "--version-string=${VELTRANE_VERSION}" "--name=${_name}"
            --output "${_page}" $<TARGET_FILE:${_program}>
    COMMAND gzip -9nf "${_page}"
    DEPENDS ${_program}
    VERBATIM)
  list(APPEND _man_files "${_page}.gz")
endforeach()
add_custom_target(veltrane-man ALL DEPENDS ${_man_files})
install(FILES ${_man_files} DESTINATION share/man/man1 COMPONENT deb EXCLUDE_FROM_ALL)
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog"
  VERBATIM)
add_custom_target(veltrane-changelog ALL DEPENDS changelog.gz)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
        DESTINATION share/doc/veltrane COMPONENT deb EXCLUDE_FROM_ALL)

# Both downloads from one `package`; each generator takes its own component
# (cmake/LinuxPackageGenerators.cmake.in).
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VERSION "${VELTRANE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Veltrane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for Deus Ex and its mods")
set(CPACK_PACKAGE_CONTACT "${VELTRANE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(VELTRANE_LINUX_FOLDER "veltrane-${VELTRANE_VERSION}-linux-x86_64")

set(CPACK_DEBIAN_PACKAGE_NAME veltrane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": lintian wants a game's programs in /usr/games, and this is
# the launcher, not the game.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The game runs under Wine (or a store's Proton, which needs no Wine here);
# the window's captions fit their controls in Liberation Sans, whose widths
# are those of the Windows fonts it was laid out for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, fonts-liberation2")
# CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Veltrane prepares and starts the game Deus Ex and its mods: the player picks
a game executable, a screen resolution, a renderer and options, and Veltrane
writes them into the game's INI files and starts the game under Wine or a
store's Proton. It finds the game in Steam, Heroic, Lutris, Bottles and Wine
prefixes, keeps snapshots of the save slots, and replaces duplicate save
files with hard links (veltrane-saveopt).")

configure_file("${PROJECT_SOURCE_DIR}/cmake/LinuxPackageGenerators.cmake.in"
               "${PROJECT_BINARY_DIR}/LinuxPackageGenerators.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/LinuxPackageGenerators.cmake")
include(CPack)
