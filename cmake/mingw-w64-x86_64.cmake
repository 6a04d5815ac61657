# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 in its posix thread model,
# so that std::thread and std::mutex work.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVAN_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW tree (and whatever prefixes the
# caller adds to CMAKE_FIND_ROOT_PATH), never from the Linux host; programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZORVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The same goes for pkg-config: only .pc files under the roots above.
set(_zorvan_pc_dirs "")
foreach(_root IN LISTS CMAKE_FIND_ROOT_PATH)
  list(APPEND _zorvan_pc_dirs "${_root}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _zorvan_pc_dirs "${_zorvan_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_zorvan_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Executables link libgcc, libstdc++ and winpthread in, so they need no DLL of MinGW's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
