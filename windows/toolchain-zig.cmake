# Cross build for Windows x86-64 with zig's clang (`make wheel-windows`).
# The wrappers run $ZIG, which must be set when configuring and when building.
# Python: pass Python_INCLUDE_DIR (a 3.13 include folder with windows/include/pyconfig.h) and
# Python_LIBRARY (an import library of python313.dll).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_CXX_COMPILER "${CMAKE_CURRENT_LIST_DIR}/zig/c++")
set(CMAKE_AR "${CMAKE_CURRENT_LIST_DIR}/zig/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${CMAKE_CURRENT_LIST_DIR}/zig/ranlib" CACHE FILEPATH "")

# the interpreter's importlib.machinery.EXTENSION_SUFFIXES[0] is ".cp313-win_amd64.pyd"
set(TESSRA_PYTHON_SOABI "cp313-win_amd64")

