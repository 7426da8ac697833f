# One place for the language standard, warnings and build-wide defines; every target links it.
add_library(veltrane_options INTERFACE)
target_compile_features(veltrane_options INTERFACE cxx_std_20)
set_target_properties(veltrane_options PROPERTIES INTERFACE_CXX_EXTENSIONS OFF)
target_compile_options(veltrane_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(veltrane_options INTERFACE
  VELTRANE_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}"
  VELTRANE_FILE_VERSION="${PROJECT_VERSION}")

if(VELTRANE_SANITIZE)
  target_compile_options(veltrane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_definitions(veltrane_options INTERFACE _GLIBCXX_ASSERTIONS)
  target_link_options(veltrane_options INTERFACE -fsanitize=address,undefined)
endif()

if(WIN32)
  # A Windows program is one folder: the programs at its top.
  set(CMAKE_INSTALL_BINDIR ".")
  # The wide Windows calls, a modern enough API level and no min/max macros.
  target_compile_definitions(veltrane_options INTERFACE
    UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  if(MINGW)
    # The mingw runtime (libgcc, libstdc++, winpthread) goes into each .exe,
    # so that the programs need no DLL of it.
    target_link_options(veltrane_options INTERFACE -static)
  endif()
endif()
