# puppeteer-core from npm, as tests/web's lock file pins it, in the calling folder's build
# tree; it drives Debian's chromium and never downloads a browser of its own. Makes `target`,
# which installs them; the modules are in ${CMAKE_CURRENT_BINARY_DIR}/node_modules.
function(zorvan_npm_packages target)
  find_program(NPM npm REQUIRED)
  set(npm_sources)
  foreach(f package.json package-lock.json .npmrc)
    list(APPEND npm_sources ${CMAKE_SOURCE_DIR}/tests/web/${f})
  endforeach()
  set(npm_stamp ${CMAKE_CURRENT_BINARY_DIR}/node_modules/.package-lock.json)
  add_custom_command(
    OUTPUT ${npm_stamp}
    COMMAND ${CMAKE_COMMAND} -E copy ${npm_sources} ${CMAKE_CURRENT_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E env PUPPETEER_SKIP_DOWNLOAD=1 ${NPM} ci --no-audit --no-fund --loglevel=error
    DEPENDS ${npm_sources}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Installing the browser tests' npm packages"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${npm_stamp})
endfunction()
