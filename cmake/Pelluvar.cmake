# pelluvar_library(NAME [DEPS...]): a static library of every .cpp in the calling folder.
# A folder with no sources yet defines no target, so the layout can exist before its code.
function(pelluvar_library name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set(deps)
    foreach(dep IN LISTS ARGN)
        if(TARGET ${dep})
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${name} PUBLIC ${deps} Threads::Threads)
endfunction()

# pelluvar_tests(NAME FOLDER [LABEL label] DEPS...): one GoogleTest binary per folder.
# Tests see the build's bin folder and the test folder through the environment, and always
# use the headless backend unless a test asks for the desktop itself.
function(pelluvar_tests name folder)
    cmake_parse_arguments(T "" "LABEL" "" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    if(NOT sources)
        return()
    endif()
    find_package(GTest REQUIRED)
    add_executable(${name} ${sources})
    set(deps)
    foreach(dep IN LISTS T_UNPARSED_ARGUMENTS)
        if(TARGET ${dep})
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set(labels all)
    if(T_LABEL)
        list(APPEND labels ${T_LABEL})
    endif()
    set(environment
        PELLUVAR_BIN=${CMAKE_BINARY_DIR}/bin
        PELLUVAR_TESTS=${PROJECT_SOURCE_DIR}/tests
        PELLUVAR_SOURCE=${PROJECT_SOURCE_DIR}
        PELLUVAR_BACKEND=headless)
    include(GoogleTest)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        TEST_LIST ${name}_TESTS)
    # gtest_discover_tests flattens list-valued PROPERTIES (CMake 3.25), so the labels and the
    # environment are set by a file that CTest reads after the discovered tests.
    set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${properties}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "    LABELS \"${labels}\"\n"
        "    ENVIRONMENT \"${environment}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
