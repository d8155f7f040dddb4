# Cross build for Windows x86-64 with Debian's mingw-w64 GCC (posix threads), the fallback to
# toolchain-zig.cmake: it links msvcrt.dll, not the Universal C Runtime of the interpreter.
# Python: pass Python_INCLUDE_DIR and Python_LIBRARY as for toolchain-zig.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

# pybind11 code has more sections than the default COFF object allows
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
# libstdc++, libgcc and winpthreads linked in: no DLL of theirs beside the modules
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(TESSRA_PYTHON_SOABI "cp313-win_amd64")
