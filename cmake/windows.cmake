# The Windows build: cross-compiled with MinGW-w64 against the static SDL2 libraries that
# scripts/cross-deps builds, and packed into the release zip. `make windows` runs
#   cmake -S . -B build-windows -C <cross-deps prefix>/deps.cmake \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DZORVAN_HOST_BUILD=<native build>
# Read by the top-level CMakeLists before any target is made.

include(${CMAKE_CURRENT_LIST_DIR}/cross-sdl2.cmake)

enable_language(RC)
set(ZORVAN_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/zorvan-windows-x64.zip)

# winmm sets the system timer's resolution (platform/sdl/sdl_windows.cpp).
list(APPEND ZORVAN_SDL2_LIBRARIES winmm)

# Neither this machine's paths nor a link time end up in the executable: the zip is the same
# from every build of the same sources.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# Test programs run under Wine, in a prefix of this build's own (made on first use).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run ${CMAKE_BINARY_DIR}/wine)

# The game's targets are made after this file is read; this runs once the top level is done.
function(zorvan_windows_release)
  # A window program (no console opens) entered through SDL2main's WinMain, with the rider as
  # its icon and the project's version in its properties.
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE ZORVAN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  configure_file(${CMAKE_SOURCE_DIR}/dist/windows/zorvan.rc.in ${CMAKE_BINARY_DIR}/zorvan.rc @ONLY)
  target_sources(zorvan PRIVATE ${CMAKE_BINARY_DIR}/zorvan.rc)
  set_property(SOURCE ${CMAKE_BINARY_DIR}/zorvan.rc APPEND PROPERTY OBJECT_DEPENDS
               ${ZORVAN_HOST_BUILD}/icons/zorvan.ico)
  target_link_libraries(zorvan PRIVATE SDL2::SDL2main)
  target_link_options(zorvan PRIVATE -mwindows -s LINKER:--no-insert-timestamp)

  # dist/zorvan-windows-x64.zip is copied from here by `make windows`. The pictures and sounds
  # belong to another build: their files are listed at configure time and checked again at
  # every build, so a new or changed one packs the zip anew.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS
       "${ZORVAN_HOST_BUILD}/グラフィック/*" "${ZORVAN_HOST_BUILD}/Zorvan音楽/*")
  add_custom_command(OUTPUT ${ZORVAN_WINDOWS_ZIP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/dist/windows/make_zip.py
            --out ${ZORVAN_WINDOWS_ZIP}
            --exe $<TARGET_FILE:zorvan>
            --tool $<TARGET_FILE:zorvan-replay>
            --assets ${ZORVAN_HOST_BUILD}
            --deps ${ZORVAN_DEPS_PREFIX}
            --source ${CMAKE_SOURCE_DIR}
            --version ${PROJECT_VERSION}
    DEPENDS zorvan zorvan-replay ${packed} ${CMAKE_SOURCE_DIR}/dist/windows/make_zip.py
            ${CMAKE_SOURCE_DIR}/dist/windows/README.txt ${CMAKE_SOURCE_DIR}/LICENSE
    COMMENT "Packing zorvan-windows-x64.zip"
    VERBATIM)
  add_custom_target(windows_zip ALL DEPENDS ${ZORVAN_WINDOWS_ZIP})
endfunction()
cmake_language(DEFER CALL zorvan_windows_release)
