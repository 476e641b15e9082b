# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread model: the win32
# one has no std::thread). Programs link libgcc, libstdc++ and winpthread statically, so an
# .exe imports system DLLs only and runs from any folder, under Wine or on Windows.
#
#   cmake -S DIR -B BUILD -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64.cmake
#
# ctest runs the .exe tests through tools/windows/wine-run, which needs the prefix and display
# that tools/windows/setup.sh prepares (it says which variables it reads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the MinGW tree only; programs (python3, the compilers) from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static on the link line alone: winpthread has no -static-* switch of its own, and a
# dynamically linked libwinpthread-1.dll would have to sit beside every test.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

get_filename_component(PV_WINDOWS_TOOLS "${CMAKE_CURRENT_LIST_DIR}/../../tools/windows" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PV_WINDOWS_TOOLS}/wine-run")
