# The browser build: emcmake cmake -C <scripts/cross-deps web>/deps.cmake, as `make web`
# does. SDL2 and its companions come from the cross-deps cache; the pictures and sounds
# come from a native build (their generators are host tools) and are packed with the font
# into the page's data file.

include(${CMAKE_CURRENT_LIST_DIR}/cross-sdl2.cmake)
set(ZORVAN_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "The default font, DejaVu Sans Mono")
set(ZORVAN_WEB_SITE "${CMAKE_BINARY_DIR}/site" CACHE PATH
    "Where the page is written: index.html with the game's files beside it")

# The libraries with the link options emscripten wants for them (from deps.cmake).
add_library(zorvan_web_sdl INTERFACE)
target_link_libraries(zorvan_web_sdl INTERFACE ${ZORVAN_SDL2_LIBRARIES})
target_link_options(zorvan_web_sdl INTERFACE ${ZORVAN_SDL_LINK_OPTIONS})
set(ZORVAN_SDL2_LIBRARIES zorvan_web_sdl)

# Every wasm program here grows its memory as it needs (the decoded sounds are ~20 MB).
add_link_options(-sALLOW_MEMORY_GROWTH=1)

# The page: zorvan.js, zorvan.wasm and zorvan.data beside index.html, with relative URLs only.
function(zorvan_web_page target)
  set(site "${ZORVAN_WEB_SITE}")
  set(pre "${CMAKE_SOURCE_DIR}/web/share.js;${CMAKE_SOURCE_DIR}/web/board.js;${CMAKE_SOURCE_DIR}/web/storage.js;${CMAKE_SOURCE_DIR}/web/board_game.js;${CMAKE_SOURCE_DIR}/web/bound_keys.js")
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS
       "${ZORVAN_HOST_BUILD}/グラフィック/*" "${ZORVAN_HOST_BUILD}/Zorvan音楽/*")
  if(NOT packed)
    message(FATAL_ERROR "No pictures or sounds in ${ZORVAN_HOST_BUILD}: build the native game first (make build)")
  endif()
  set_target_properties(${target} PROPERTIES
    SUFFIX .js
    RUNTIME_OUTPUT_DIRECTORY "${site}"
    LINK_DEPENDS "${pre};${ZORVAN_FONT};${packed}")
  # What the page asks of the game's replay reader (web/share.js).
  target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/replay/web_exports.cpp")
  # The files sit at the root, beside the program (SDL's base path, where the font is
  # looked for); the working folder is the browser's storage, mounted by storage.js.
  # Asyncify lets the frame loops wait on the browser (sdl_web.cpp, record_file_web.cpp). Only
  # the calls that lead to a wait are instrumented: the scene chain's calls of a scene are the
  # ones through a pointer (in GameMain, which the optimiser inlines into main, and in
  # SceneFunc::RunScene, which copies what the scene is given: made again at each wait, the
  # copy would lose what the scene changed of it), and SDL is kept from waiting itself.
  target_link_options(${target} PRIVATE
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IGNORE_INDIRECT=1
    "-sASYNCIFY_ADD=['main','*RunScene*']"
    "-sASYNCIFY_IMPORTS=['__asyncjs__*','__wasi_fd_sync','wasi_snapshot_preview1.fd_sync']"
    -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8','lengthBytesUTF8']"
    "--pre-js=${CMAKE_SOURCE_DIR}/web/share.js" "--pre-js=${CMAKE_SOURCE_DIR}/web/board.js"
    "--pre-js=${CMAKE_SOURCE_DIR}/web/storage.js"
    "--pre-js=${CMAKE_SOURCE_DIR}/web/board_game.js"
    "--pre-js=${CMAKE_SOURCE_DIR}/web/bound_keys.js"
    "SHELL:--preload-file ${ZORVAN_HOST_BUILD}/グラフィック@/グラフィック"
    "SHELL:--preload-file ${ZORVAN_HOST_BUILD}/Zorvan音楽@/Zorvan音楽"
    "SHELL:--preload-file ${ZORVAN_FONT}@/DejaVuSansMono.ttf")
  configure_file("${CMAKE_SOURCE_DIR}/web/index.html" "${site}/index.html" COPYONLY)
  configure_file("${CMAKE_SOURCE_DIR}/web/manifest.webmanifest" "${site}/manifest.webmanifest" COPYONLY)
  configure_file("${ZORVAN_HOST_BUILD}/icons/hicolor/32x32/apps/zorvan.png" "${site}/zorvan.png"
                 COPYONLY)
  configure_file("${CMAKE_SOURCE_DIR}/web/controls.js" "${site}/controls.js" COPYONLY)
  set(page_files "${site}/index.html" "${site}/controls.js" "${site}/manifest.webmanifest"
      "${site}/zorvan.png")
  foreach(n 48 64 128 256)  # the sizes manifest.webmanifest names
    configure_file("${ZORVAN_HOST_BUILD}/icons/hicolor/${n}x${n}/apps/zorvan.png"
                   "${site}/icons/zorvan-${n}.png" COPYONLY)
    list(APPEND page_files "${site}/icons/zorvan-${n}.png")
  endforeach()
  # The service worker names the build by its files, so it is written after all of them.
  set(worker "${CMAKE_SOURCE_DIR}/web/sw.js")
  set(offline "${CMAKE_SOURCE_DIR}/cmake/web-offline.cmake")
  add_custom_command(
    OUTPUT "${site}/sw.js"
    COMMAND ${CMAKE_COMMAND} "-DSITE=${site}" "-DTEMPLATE=${worker}" -P "${offline}"
    DEPENDS ${target} ${page_files} "${worker}" "${offline}"
    COMMENT "Naming the page's build for its service worker"
    VERBATIM)
  add_custom_target(web_page ALL DEPENDS "${site}/sw.js")
endfunction()
