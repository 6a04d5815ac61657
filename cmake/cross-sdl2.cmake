# What every cross build shares: the generators are host tools, so the pictures, sounds and
# icons come from a native build (ZORVAN_HOST_BUILD), and SDL2 with its companions are the
# static libraries scripts/cross-deps built (found through its deps.cmake).

set(ZORVAN_ASSETS OFF CACHE BOOL "The generators are host tools: a native build runs them" FORCE)
set(ZORVAN_HOST_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH
    "The native build whose pictures, sounds and icons this build carries")
if(NOT EXISTS "${ZORVAN_HOST_BUILD}/icons/hicolor/32x32/apps/zorvan.png")
  message(FATAL_ERROR "A cross build takes its pictures, sounds and icons from a native build: "
                      "-DZORVAN_HOST_BUILD=<its folder> (make web and make windows build one in build/)")
endif()

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_image REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
# The companions' static targets do not name SDL2 themselves, so it goes last.
set(ZORVAN_SDL2_LIBRARIES SDL2_ttf::SDL2_ttf-static SDL2_mixer::SDL2_mixer-static
    SDL2_image::SDL2_image-static SDL2::SDL2-static)
