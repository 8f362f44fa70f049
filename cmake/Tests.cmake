# sald_add_tests(<library> [<more libraries>...] [THREADED <test executable>...]): every
# *_tests.cpp of the calling folder becomes one GoogleTest executable linked with the
# libraries, registered with CTest. The executables named after THREADED start threads: their
# tests carry the CTest label "threads" (the ThreadSanitizer build runs exactly those) and the
# target sald_threaded_tests builds them all.
include(GoogleTest)

# Sanitizer suppressions: reports from inside system libraries that were not built for the
# sanitizer, never a frame of ours.
set(SALD_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizers/lsan.supp")
set(SALD_TSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizers/tsan.supp")
cmake_path(NORMAL_PATH SALD_LSAN_SUPPRESSIONS)
cmake_path(NORMAL_PATH SALD_TSAN_SUPPRESSIONS)
set(SALD_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=max_allocation_size_mb=1024:detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${SALD_LSAN_SUPPRESSIONS}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${SALD_TSAN_SUPPRESSIONS}")

# Under an emulator (the 32-bit build on a kernel without 32-bit support) the tests run several
# times slower: their time limits are scaled (see TestTimeScale in platform/TestSupport.h).
if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND SALD_TEST_ENVIRONMENT "SALD_TIME_SCALE=8")
endif()

if(NOT TARGET sald_threaded_tests)
    add_custom_target(sald_threaded_tests)
endif()

function(sald_add_tests lib)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "THREADED")
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_tests.cpp")
    foreach(threaded IN LISTS ARG_THREADED)
        if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${threaded}.cpp")
            message(FATAL_ERROR "THREADED names ${threaded}, which has no ${threaded}.cpp")
        endif()
    endforeach()
    foreach(src IN LISTS test_sources)
        get_filename_component(name "${src}" NAME_WE)
        add_executable(${name} "${src}")
        target_link_libraries(${name} PRIVATE ${lib} GTest::gtest_main GTest::gmock
                              ${ARG_UNPARSED_ARGUMENTS})
        sald_warnings(${name})
        set(labels "")
        if(name IN_LIST ARG_THREADED)
            set(labels "threads")
            add_dependencies(sald_threaded_tests ${name})
        endif()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
            PROPERTIES ENVIRONMENT "${SALD_TEST_ENVIRONMENT}" LABELS "${labels}")
    endforeach()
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
