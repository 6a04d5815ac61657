# Writes the page's service worker, SITE/sw.js, from TEMPLATE (web/sw.js): the build's name
# is a hash of every other file in SITE, so any change to any of them makes a new worker with
# a cache of its own.
#   cmake -DSITE=<folder> -DTEMPLATE=<web/sw.js> -P cmake/web-offline.cmake

file(GLOB_RECURSE files RELATIVE "${SITE}" LIST_DIRECTORIES false "${SITE}/*")
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(listing "")
set(entries "")
foreach(f IN LISTS files)
  file(SHA256 "${SITE}/${f}" sum)
  string(APPEND listing "${f} ${sum}\n")
  string(APPEND entries "\n  '${f}': '${sum}',")
endforeach()
string(SHA256 whole "${listing}")
string(SUBSTRING "${whole}" 0 16 ZORVAN_BUILD)
set(ZORVAN_FILES "{${entries}\n}")
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
# configure_file leaves an unchanged file's time as it was; the build needs it newer.
file(TOUCH_NOCREATE "${SITE}/sw.js")
