# The Windows download: `cmake --install build-win --prefix <folder>` gives a
# folder that runs as it is, veltrane.exe and veltrane-saveopt.exe with the Qt
# DLLs and plugins veltrane.exe loads (windeployqt does not run on Linux, so
# the list is kept here) and the mingw runtime DLLs the Qt DLLs need. Our own
# .exe files carry the runtime inside them (-static). Included by
# src/app/CMakeLists.txt, where the target veltrane exists.

install(TARGETS veltrane RUNTIME DESTINATION .)

foreach(_module Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${_module}> DESTINATION .)
endforeach()
# Without its platform plugin a Qt program stops at start; the Vista style
# gives the native look.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()

# The mingw runtime of the Qt DLLs: beside them in Qt's bin, else from the
# compiler's own folders.
get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _qt_core_dll)
  get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_qt_bin "${_qt_core_dll}" DIRECTORY)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  find_file(VELTRANE_RUNTIME_${_dll} ${_dll}
    HINTS "${_qt_bin}"
    PATHS /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(VELTRANE_RUNTIME_${_dll})
    install(FILES "${VELTRANE_RUNTIME_${_dll}}" DESTINATION .)
  else()
    message(WARNING "${_dll} not found: the Windows folder will lack it")
  endif()
endforeach()

# The oldest Windows the folder runs on, set by the newest function the Qt
# DLLs import (SetProcessDpiAwarenessContext); tools/pe_imports.py checks it
# against the README's words.
set(VELTRANE_WINDOWS_MINIMUM "10 version 1703")

# A short README for players, plain text with CR LF line ends.
set(VELTRANE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
configure_file("${PROJECT_SOURCE_DIR}/src/app/windows/README.txt.in"
               "${CMAKE_CURRENT_BINARY_DIR}/README.lf.txt" @ONLY)
file(READ "${CMAKE_CURRENT_BINARY_DIR}/README.lf.txt" _readme)
string(REPLACE "\r\n" "\n" _readme "${_readme}")
string(REPLACE "\n" "\r\n" _readme "${_readme}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/README.txt" "${_readme}")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.txt" DESTINATION .)

# The download: `cmake --build build-win --target package` makes
# veltrane-<version>-windows-x64.zip in the build folder, the files at the
# zip's root, so that unpacking it into a folder gives that folder.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VERSION "${VELTRANE_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "veltrane-${VELTRANE_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")
include(CPack)
