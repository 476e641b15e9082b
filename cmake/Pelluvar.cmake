# The build graph's functions, for both trees: the root CMakeLists.txt (Linux) and
# windows/CMakeLists.txt (MinGW-w64) include this file, and each folder of ours declares its
# target and what it links once, with these, for either. What differs by target stays in the
# two trees: the platform libraries (platform/ here, the system and platform/windows/ there)
# and how resources are embedded (cmake/Resources.cmake, cmake/windows/Resources.cmake).
#
# A dependency is named as a target, never as a library file: every target made here refuses
# a name that is not one (LINK_LIBRARIES_ONLY_TARGETS), so a misspelt or missing dependency
# stops the configuration instead of leaving a folder out or failing at link time.

# The source tree, whichever of the two projects includes this file.
get_filename_component(PELLUVAR_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Where our sources find "platform/...", "updater/..." and the rest. On Windows the headers
# that stand in for platform/win32/ over the real Win32 are found first.
set(PELLUVAR_INCLUDE_DIRS ${PELLUVAR_ROOT})
if(WIN32)
    list(PREPEND PELLUVAR_INCLUDE_DIRS ${PELLUVAR_ROOT}/platform/windows/include)
endif()

# pelluvar_warnings(TARGET): the warnings our own code is held to. Generated sources (in the
# build tree) are left out: what they would warn about is fixed in their generator, not in them.
# A target gets them once, however many times it is named.
function(pelluvar_warnings target)
    get_target_property(done ${target} PELLUVAR_WARNINGS)
    if(done)
        return()
    endif()
    set_target_properties(${target} PROPERTIES PELLUVAR_WARNINGS ON)
    set(warnings -Wall -Wextra -Wshadow)
    if(PELLUVAR_WERROR)
        list(APPEND warnings -Werror)
    endif()
    # Compilers' warnings only: the Windows build's resource compiler takes no such options.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${warnings}>")
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
        if(generated AND NOT CMAKE_BINARY_DIR STREQUAL PELLUVAR_ROOT)
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                                        PROPERTIES COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:C,CXX>:-w>")
        endif()
    endforeach()
endfunction()

# pelluvar_warnings_in_directory(DIR): pelluvar_warnings for every target compiled from DIR
# and the folders below it that belong to this project, for the folders that make their
# targets themselves rather than through the functions here.
function(pelluvar_warnings_in_directory dir)
    get_property(source_dir DIRECTORY ${dir} PROPERTY SOURCE_DIR)
    cmake_path(IS_PREFIX PELLUVAR_ROOT "${source_dir}" NORMALIZE ours)
    if(NOT ours)
        return()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            pelluvar_warnings(${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        pelluvar_warnings_in_directory(${subdirectory})
    endforeach()
endfunction()

# pelluvar_library(NAME [DEPS...]): a static library of every .cpp in the calling folder but
# main.cpp, which is the folder's program when it has one (pelluvar_program).
function(pelluvar_library name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    if(NOT sources)
        message(FATAL_ERROR "pelluvar_library(${name}): no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES LINK_LIBRARIES_ONLY_TARGETS ON)
    pelluvar_warnings(${name})
    target_include_directories(${name} PUBLIC ${PELLUVAR_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
endfunction()

# pelluvar_program(NAME SOURCE LIBS...): one of the programs the players run. On Windows it
# is a program of the GUI subsystem; on Linux its file is named as on Windows (NAME.exe), so
# that tests, the demonstration and the lobby find it by the same name on either.
function(pelluvar_program name source)
    if(WIN32)
        add_executable(${name} WIN32 ${source})
    else()
        add_executable(${name} ${source})
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name}.exe SUFFIX "")
    endif()
    set_target_properties(${name} PROPERTIES LINK_LIBRARIES_ONLY_TARGETS ON)
    pelluvar_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# pelluvar_tests(NAME FOLDER [LABEL label] DEPS...): one GoogleTest binary per folder.
# Tests see the build's bin folder and the test folder through the environment, and always
# use the headless backend unless a test asks for the desktop itself.
function(pelluvar_tests name folder)
    cmake_parse_arguments(T "" "LABEL" "" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    if(NOT sources)
        message(FATAL_ERROR "pelluvar_tests(${name}): no tests in ${folder}")
    endif()
    find_package(GTest REQUIRED)
    add_executable(${name} ${sources})
    set_target_properties(${name} PROPERTIES LINK_LIBRARIES_ONLY_TARGETS ON)
    pelluvar_warnings(${name})
    target_link_libraries(${name} PRIVATE ${T_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
    target_include_directories(${name} PRIVATE ${PELLUVAR_ROOT})
    # Each binary's tests also carry its name without _tests, for ./run test SUITE.
    string(REGEX REPLACE "_tests$" "" suite ${name})
    set(labels all ${suite})
    if(T_LABEL)
        list(APPEND labels ${T_LABEL})
    endif()
    set(environment
        PELLUVAR_BIN=${CMAKE_BINARY_DIR}/bin
        PELLUVAR_TESTS=${PELLUVAR_ROOT}/tests
        PELLUVAR_SOURCE=${PELLUVAR_ROOT}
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
# pelluvar_resources(NAME ...): the files a folder embeds, the same call for either target.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/Resources.cmake)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
endif()

# pelluvar_fuzz_target(NAME [LABEL label] DEPS...): tests/fuzz/NAME.cpp, one
# LLVMFuzzerTestOneInput. With PELLUVAR_FUZZ it is the libFuzzer program fuzz-NAME, part of
# the target "fuzzers". Otherwise it is the test fuzz.NAME, which feeds it every file of
# tests/fuzz/corpus/NAME with the build's own compiler and sanitizers, so that every test run
# replays what fuzzing found.
function(pelluvar_fuzz_target name)
    cmake_parse_arguments(F "" "LABEL" "" ${ARGN})
    set(source ${PELLUVAR_ROOT}/tests/fuzz/${name}.cpp)
    set(corpus ${PELLUVAR_ROOT}/tests/fuzz/corpus/${name})
    if(PELLUVAR_FUZZ)
        set(target fuzz-${name})
        add_executable(${target} ${source})
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        if(NOT TARGET fuzzers)
            add_custom_target(fuzzers)
        endif()
        add_dependencies(fuzzers ${target})
    else()
        set(target fuzz-replay-${name})
        add_executable(${target} ${source} ${PELLUVAR_ROOT}/tests/fuzz/replay_main.cpp)
        add_test(NAME fuzz.${name} COMMAND ${target} ${corpus} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        set(labels all fuzz)
        if(F_LABEL)
            list(APPEND labels ${F_LABEL})
        endif()
        set_tests_properties(fuzz.${name} PROPERTIES LABELS "${labels}"
                                                     ENVIRONMENT PELLUVAR_BACKEND=headless)
    endif()
    set_target_properties(${target} PROPERTIES LINK_LIBRARIES_ONLY_TARGETS ON)
    pelluvar_warnings(${target})
    target_link_libraries(${target} PRIVATE ${F_UNPARSED_ARGUMENTS} Threads::Threads)
    target_include_directories(${target} PRIVATE ${PELLUVAR_ROOT})
endfunction()
