# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX thread model (std::thread and
# std::mutex come from winpthreads). Used by ./run windows: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZT_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
