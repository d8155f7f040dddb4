/* pyconfig.h of the official CPython 3.13 release for Windows x86-64, as an extension module
   sees it. Used with a 3.13 include folder of any platform (the other headers are the same) to
   cross-build the modules; src/runtime/pyconfig_check.cpp holds it to the compiler's sizes. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#include <limits.h>

#if !defined(_WIN64) || !(defined(__x86_64__) || defined(_M_X64))
#  error "this pyconfig.h describes the Windows x86-64 interpreter only"
#endif

#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD
#define PLATFORM "win32"

/* the interpreter is python313.dll: the API is imported, PyInit_* exported */
#define Py_ENABLE_SHARED 1
#define MS_COREDLL 1
#define HAVE_DECLSPEC_DLL

/* LLP64 */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define ALIGNOF_LONG 4
#define LONG_BIT 32
#define SIZEOF_LONG_LONG 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define ALIGNOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF__BOOL 1
#define SIZEOF_PID_T SIZEOF_INT
#define SIZEOF_HKEY 8
/* what MSVC gives max_align_t; the interpreter was built with it */
#define ALIGNOF_MAX_ALIGN_T 8

typedef long long Py_ssize_t;
#define HAVE_PY_SSIZE_T 1
#define PY_SSIZE_T_MAX LLONG_MAX

#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
#define HAVE_DYNAMIC_LOADING
#define HAVE_LARGEFILE_SUPPORT
#define HAVE_COPYSIGN 1
#define HAVE_ROUND 1
#define HAVE_TZNAME
#define HAVE_PUTENV
#define HAVE_STRFTIME
#define HAVE_CLOCK
#define HAVE_FTIME
#define HAVE_GETPID
#define HAVE_MKTIME

/* headers of the Windows C runtime */
#define HAVE_DIRECT_H 1
#define HAVE_ERRNO_H 1
#define HAVE_FCNTL_H 1
#define HAVE_IO_H 1
#define HAVE_PROCESS_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_WCHAR_H 1

#endif /* !Py_CONFIG_H */
