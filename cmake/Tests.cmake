# sald_add_tests(<library> [<more libraries>...] [THREADED <test executable>...]): every
# *_tests.cpp of the calling folder becomes one GoogleTest executable linked with the
# libraries, registered with CTest. The executables named after THREADED run code that starts
# threads; a test source that starts threads itself (std::thread, std::jthread, std::async,
# QThread, QtConcurrent) counts as named. Their tests carry the CTest label "threads" (the
# ThreadSanitizer build runs exactly those) and the target sald_threaded_tests builds them all.
include(GoogleTest)

# The sanitizers' options and suppressions are built into every test program (see
# tools/sanitizers/SanitizerOptions.cpp): reports from inside system libraries that were not
# built for the sanitizer are suppressed there, never a frame of ours.
set(SALD_SANITIZERS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/sanitizers")
cmake_path(NORMAL_PATH SALD_SANITIZERS_DIR)

# Under an emulator (the 32-bit build on a kernel without 32-bit support) the tests run several
# times slower: their time limits are scaled (see TestTimeScale in platform/TestSupport.h).
if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_compile_definitions(SALD_TIME_SCALE=8)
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
        add_executable(${name} "${src}" "${SALD_SANITIZERS_DIR}/SanitizerOptions.cpp")
        set_source_files_properties("${SALD_SANITIZERS_DIR}/SanitizerOptions.cpp" PROPERTIES
            COMPILE_DEFINITIONS
            "SALD_LSAN_SUPPRESSIONS=\"${SALD_SANITIZERS_DIR}/lsan.supp\";SALD_TSAN_SUPPRESSIONS=\"${SALD_SANITIZERS_DIR}/tsan.supp\"")
        target_link_libraries(${name} PRIVATE ${lib} GTest::gtest_main GTest::gmock
                              ${ARG_UNPARSED_ARGUMENTS})
        sald_warnings(${name})
        set(labels "")
        # A suite that starts threads itself is labelled whether or not THREADED names it.
        file(STRINGS "${src}" starts_threads LIMIT_COUNT 1
             REGEX "std::(j?thread|async)[^:a-z_]|QThread|QtConcurrent")
        if(name IN_LIST ARG_THREADED OR starts_threads)
            set(labels "threads")
            add_dependencies(sald_threaded_tests ${name})
        endif()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}")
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
