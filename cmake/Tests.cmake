# sald_add_tests(<library>): every *_tests.cpp of the calling folder becomes one GoogleTest
# executable linked with <library>, registered with CTest.
include(GoogleTest)

function(sald_add_tests lib)
    file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_tests.cpp")
    foreach(src IN LISTS test_sources)
        get_filename_component(name "${src}" NAME_WE)
        add_executable(${name} "${src}")
        target_link_libraries(${name} PRIVATE ${lib} GTest::gtest_main GTest::gmock ${ARGN})
        sald_warnings(${name})
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=max_allocation_size_mb=1024:detect_leaks=1")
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
