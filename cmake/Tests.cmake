# sald_add_tests(<library> [<more libraries>...] [THREADED <test file name>...]): the *_tests.cpp
# of the calling folder become GoogleTest executables linked with the libraries, registered with
# CTest one test per case (gtest_discover_tests). A folder's test files are linked into one
# executable, <folder>_tests, so each build compiles the test support and links Qt once per
# folder, not once per file; the files that start threads go into a second one,
# <folder>_threaded_tests. A file counts as starting threads when THREADED names it (without
# .cpp) or when it starts threads itself (std::thread, std::jthread, std::async, QThread,
# QtConcurrent). The tests of the threaded executables carry the CTest label "threads" (the
# ThreadSanitizer build runs exactly those) and the target sald_threaded_tests builds them all.
include(GoogleTest)

# The sanitizers' options and suppressions are built into every test program (see
# tools/sanitizers/SanitizerOptions.cpp): reports from inside system libraries that were not
# built for the sanitizer are suppressed there, never a frame of ours. Compiled once per build.
set(SALD_SANITIZERS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizers")
cmake_path(NORMAL_PATH SALD_SANITIZERS_DIR)
add_library(sald_test_support OBJECT "${SALD_SANITIZERS_DIR}/SanitizerOptions.cpp")
target_compile_definitions(sald_test_support PRIVATE
    "SALD_LSAN_SUPPRESSIONS=\"${SALD_SANITIZERS_DIR}/lsan.supp\""
    "SALD_TSAN_SUPPRESSIONS=\"${SALD_SANITIZERS_DIR}/tsan.supp\"")
set_target_properties(sald_test_support PROPERTIES AUTOMOC OFF)

# Under an emulator (the 32-bit build on a kernel without 32-bit support) the tests run several
# times slower: their time limits are scaled (see TestTimeScale in platform/TestSupport.h).
if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_compile_definitions(SALD_TIME_SCALE=8)
endif()

if(NOT TARGET sald_threaded_tests)
    add_custom_target(sald_threaded_tests)
endif()

# The headers every test file includes, compiled once per test executable. Qt's headers are left
# out: precompiled, they make a header of hundreds of megabytes that every file then loads, and
# measured that made the window tests' files compile slower than without it.
set(SALD_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <filesystem> <string> <vector> <functional>
    <memory>)

# sald_test_executable(<name> <threaded?> <sources> <libraries> [<target whose PCH to reuse>])
function(sald_test_executable name threaded sources libs)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE sald_test_support ${libs} GTest::gtest_main GTest::gmock)
    sald_warnings(${name})
    # Line tables only: a failure's backtrace keeps its functions, files and lines, and the test
    # code, most of what a build compiles, is generated and linked much faster. In the optimised
    # builds the test code is optimised less than the programs' own code (-O1 for -O2): it
    # compiles in a quarter less time and the tests run as fast, their work being in the
    # libraries they test.
    target_compile_options(${name} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo>:-O1>)
    # In a unity build (see CMakeLists.txt) gcc takes a test file included in a batch for a
    # header, and would warn that its fixtures have bases in an anonymous namespace.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    if(ARGC GREATER 4)
        target_precompile_headers(${name} REUSE_FROM ${ARGV4})
    else()
        target_precompile_headers(${name} PRIVATE ${SALD_TEST_PCH})
    endif()
    # moc only where a test file declares a Q_OBJECT of its own.
    set(has_qobject OFF)
    foreach(src IN LISTS sources)
        file(STRINGS "${src}" qobject LIMIT_COUNT 1 REGEX "Q_OBJECT")
        if(qobject)
            set(has_qobject ON)
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES AUTOMOC ${has_qobject})
    set(labels "")
    if(threaded)
        set(labels "threads")
        add_dependencies(sald_threaded_tests ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}")
endfunction()

function(sald_add_tests lib)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "THREADED")
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_tests.cpp")
    foreach(threaded IN LISTS ARG_THREADED)
        if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${threaded}.cpp")
            message(FATAL_ERROR "THREADED names ${threaded}, which has no ${threaded}.cpp")
        endif()
    endforeach()
    set(plain "")
    set(threaded "")
    foreach(src IN LISTS test_sources)
        get_filename_component(name "${src}" NAME_WE)
        # A file that starts threads itself is counted whether or not THREADED names it.
        file(STRINGS "${src}" starts_threads LIMIT_COUNT 1
             REGEX "std::(j?thread|async)[^:a-z_]|QThread|QtConcurrent")
        if(name IN_LIST ARG_THREADED OR starts_threads)
            list(APPEND threaded "${src}")
        else()
            list(APPEND plain "${src}")
        endif()
    endforeach()
    # The executables are named after the folder: tormalune/windows gives tormalune_windows_tests.
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" folder "${folder}")
    set(libs ${lib} ${ARG_UNPARSED_ARGUMENTS})
    # The two executables of a folder share one precompiled header: the threaded one makes it, so
    # that the ThreadSanitizer build, which builds only the threaded executables, has it too.
    if(threaded)
        sald_test_executable(${folder}_threaded_tests ON "${threaded}" "${libs}")
    endif()
    if(plain AND threaded)
        sald_test_executable(${folder}_tests OFF "${plain}" "${libs}" ${folder}_threaded_tests)
    elseif(plain)
        sald_test_executable(${folder}_tests OFF "${plain}" "${libs}")
    endif()
endfunction()

# sald_sources(<var>): the non-test *.cpp files of the calling folder.
function(sald_sources var)
    file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER all EXCLUDE REGEX "_tests\\.cpp$")
    set(${var} ${all} PARENT_SCOPE)
endfunction()

function(sald_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(SALD_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
