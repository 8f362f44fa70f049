# Toolchain for the 32-bit build on Debian's multiarch: the system gcc with -m32 (g++-multilib)
# against the i386 development packages (qt6-base-dev:i386, zlib1g-dev:i386, ...). The machine
# runs the i386 programs itself, so the tests and Qt's host tools (moc) run as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# Libraries and pkg-config files of the i386 packages only; never the amd64 ones.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# A kernel without 32-bit support (some virtual machines) runs the i386 programs through
# qemu-user; the loader of the i386 C library tells which case this is.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    execute_process(COMMAND /lib/ld-linux.so.2 --version RESULT_VARIABLE native_i386
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT native_i386 EQUAL 0)
        find_program(SALD_QEMU_I386 qemu-i386 REQUIRED)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${SALD_QEMU_I386})
    endif()
endif()
