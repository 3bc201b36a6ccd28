# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers, the variant with
# POSIX threads (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KETRIL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KETRIL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KETRIL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KETRIL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KETRIL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KETRIL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from the prefixes named in
# CMAKE_PREFIX_PATH (the libraries built by scripts/windows-deps.sh); programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KETRIL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The runtime libraries (libstdc++, libgcc, winpthread) are linked in, so the programs
# run on a machine without MinGW and under Wine without copying DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
