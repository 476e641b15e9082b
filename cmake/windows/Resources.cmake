# windows_resources(NAME CMAKELISTS [CHECK]): NAME.rc for windres, written by resources.py from
# pelluvar_resources(NAME) in CMAKELISTS (the images and templates the Linux build embeds);
# its path is left in NAME_RC. CHECK adds the test windows_resources_NAME, which compiles the
# script with windres and compares what comes out with the templates and images.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(RC)
get_filename_component(PELLUVAR_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(RESOURCES_PY ${PELLUVAR_ROOT}/tools/build/resources.py)

function(windows_resources name cmakelists)
    cmake_parse_arguments(R "CHECK" "" "" ${ARGN})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    add_custom_command(OUTPUT ${rc}
        COMMAND Python3::Interpreter ${RESOURCES_PY} ${PELLUVAR_ROOT}/${cmakelists} ${name} ${rc}
            --depfile ${rc}.d
        DEPENDS ${RESOURCES_PY} ${PELLUVAR_ROOT}/${cmakelists}
        DEPFILE ${rc}.d
        COMMENT "Resource script ${name}.rc")
    set(${name}_RC ${rc} PARENT_SCOPE)
    if(R_CHECK)
        add_test(NAME windows_resources_${name}
            COMMAND Python3::Interpreter ${RESOURCES_PY} ${PELLUVAR_ROOT}/${cmakelists} ${name}
                ${CMAKE_CURRENT_BINARY_DIR}/check/${name}.rc --check ${CMAKE_RC_COMPILER})
    endif()
endfunction()

# pelluvar_resources(NAME ...), the call of cmake/Resources.cmake, read by resources.py from
# the calling CMakeLists.txt: NAME is a library that puts the compiled script into every
# program linking it. Its templates are in the script, so their sources are not compiled
# here. Nothing refers to a resource by symbol, so the archive is linked whole, as on Linux.
function(pelluvar_resources name)
    file(RELATIVE_PATH cmakelists ${PELLUVAR_ROOT} ${CMAKE_CURRENT_LIST_FILE})
    windows_resources(${name} ${cmakelists})
    add_library(${name}_embedded STATIC ${${name}_RC})
    set_target_properties(${name}_embedded PROPERTIES LINKER_LANGUAGE CXX)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_embedded>")
endfunction()
