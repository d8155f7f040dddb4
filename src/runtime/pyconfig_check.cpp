// The interpreter's pyconfig.h must describe the compiler that builds the modules: with a wrong
// one (a cross build is the risk) the modules would compile and then misread every object.
#include <Python.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>

static_assert(sizeof(short) == SIZEOF_SHORT);
static_assert(sizeof(int) == SIZEOF_INT);
static_assert(sizeof(long) == SIZEOF_LONG && alignof(long) == ALIGNOF_LONG);
static_assert(sizeof(long) * CHAR_BIT == LONG_BIT);
static_assert(sizeof(long long) == SIZEOF_LONG_LONG);
static_assert(sizeof(void*) == SIZEOF_VOID_P);
static_assert(sizeof(std::size_t) == SIZEOF_SIZE_T && alignof(std::size_t) == ALIGNOF_SIZE_T);
static_assert(sizeof(Py_ssize_t) == sizeof(std::size_t));
static_assert(sizeof(std::time_t) == SIZEOF_TIME_T);
static_assert(sizeof(std::fpos_t) == SIZEOF_FPOS_T);
static_assert(sizeof(wchar_t) == SIZEOF_WCHAR_T);
static_assert(sizeof(float) == SIZEOF_FLOAT && sizeof(double) == SIZEOF_DOUBLE);
static_assert(sizeof(bool) == SIZEOF__BOOL);
