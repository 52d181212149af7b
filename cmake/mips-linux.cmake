# Toolchain for the router's CPU: big-endian 32-bit MIPS, o32, with glibc
# (Debian's mips-linux-gnu cross compiler: MIPS32r2, hard float) or musl (a
# mips-linux-musl gcc that scripts/cross.sh makes from Debian's sources for
# the MIPS 24Kc with soft float, as OpenWrt's ath79 target, mips_24kc).
#
#   MIPS_LIBC       glibc (default) or musl
#   MIPS_PREFIX     the prefixes (a list) where the target's own libraries
#                   are installed: the stack, mbedTLS, json-c, GoogleTest,
#                   the platform
#   MIPS_TOOLCHAIN  musl only: the folder of the mips-linux-musl gcc; its
#                   sysroot is MIPS_TOOLCHAIN/sysroot
#
# scripts/cross.sh passes them; CMake hands them on to its own test builds.
set(MIPS_LIBC glibc CACHE STRING "C library of the target: glibc or musl")
set(MIPS_PREFIX "" CACHE STRING "Prefixes of the target's libraries")
set(MIPS_TOOLCHAIN "" CACHE PATH "Folder of the mips-linux-musl toolchain")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIPS_LIBC MIPS_PREFIX MIPS_TOOLCHAIN)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(MIPS_LIBC STREQUAL "glibc")
  set(MIPS_TRIPLE mips-linux-gnu)
  set(MIPS_SYSROOT /usr/${MIPS_TRIPLE})
  set(CMAKE_C_COMPILER ${MIPS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${MIPS_TRIPLE}-g++)
  set(CMAKE_LIBRARY_ARCHITECTURE ${MIPS_TRIPLE})
elseif(MIPS_LIBC STREQUAL "musl")
  if(NOT MIPS_TOOLCHAIN)
    message(FATAL_ERROR "MIPS_LIBC=musl needs MIPS_TOOLCHAIN, the folder of the mips-linux-musl gcc")
  endif()
  set(MIPS_TRIPLE mips-linux-musl)
  set(MIPS_SYSROOT ${MIPS_TOOLCHAIN}/sysroot)
  set(CMAKE_SYSROOT ${MIPS_SYSROOT})
  set(CMAKE_C_COMPILER ${MIPS_TOOLCHAIN}/bin/${MIPS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${MIPS_TOOLCHAIN}/bin/${MIPS_TRIPLE}-g++)
  set(MIPS_TARGET_FLAGS "-march=24kc -msoft-float")
else()
  message(FATAL_ERROR "MIPS_LIBC is glibc or musl, not '${MIPS_LIBC}'")
endif()

# glibc keeps a 32-bit time_t and off_t on 32-bit MIPS unless asked: every
# piece (libraries and project alike) must agree on both, or a struct that
# holds one is laid out differently on each side of a call. musl's are
# 64-bit anyway.
set(CMAKE_C_FLAGS_INIT "${MIPS_TARGET_FLAGS} -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "${MIPS_TARGET_FLAGS} -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")

# A library that a program names but does not use is not loaded on the
# router either (Debian's gcc passes --as-needed by itself, the self-made musl
# gcc does not). The linker looks in the sysroot before a library's RUNPATH
# when it follows a library's own dependencies (libopen62541 -> libmbedtls):
# point it at the prefix.
set(MIPS_LIBRARY_DIRS "")
set(MIPS_LINKER_FLAGS "-Wl,--as-needed")
foreach(dir IN LISTS MIPS_PREFIX)
  list(APPEND MIPS_LIBRARY_DIRS ${dir}/lib)
  string(APPEND MIPS_LINKER_FLAGS " -Wl,-rpath-link,${dir}/lib")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${MIPS_LINKER_FLAGS}")
endforeach()

# Headers, libraries and CMake packages come from the target's sysroot and
# prefix only, never from this machine's /usr (whose open62541 is another
# build of the stack); programs run during the build are this machine's.
set(CMAKE_FIND_ROOT_PATH ${MIPS_SYSROOT} ${MIPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(MIPS_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH ${MIPS_PREFIX})
  list(TRANSFORM MIPS_LIBRARY_DIRS APPEND /pkgconfig OUTPUT_VARIABLE pkg_config_dirs)
  string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # Every program and library finds the prefix's libraries wherever it is
  # run from, also a library loaded by another library (which an
  # executable's RUNPATH does not cover).
  set(CMAKE_INSTALL_RPATH ${MIPS_LIBRARY_DIRS})
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
endif()

# Test programs run under qemu-user, also when CMake runs them itself (the
# listing of a suite's tests after it is linked).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips;-L;${MIPS_SYSROOT})
