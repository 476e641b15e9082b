# Starts record-args under Wine from a folder of its own with an argument holding a space and
# one in Chinese, and checks what it recorded beside itself.
#   cmake -DEMULATOR=... -DPROGRAM=.../record-args.exe -DWORK=DIR -P check_record_args.cmake
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(stem "${PROGRAM}" NAME_WE)
set(record "${dir}/${stem}.args")
file(REMOVE "${record}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND "${EMULATOR}" "${PROGRAM}" "two words" "更新" plain
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "record-args ended with ${result}")
endif()
if(NOT EXISTS "${record}")
    message(FATAL_ERROR "record-args wrote no ${record}")
endif()
file(STRINGS "${record}" lines ENCODING UTF-8)
list(LENGTH lines count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected a command line and a folder, got: ${lines}")
endif()
list(GET lines 0 command_line)
list(GET lines 1 folder)
message(STATUS "command line: ${command_line}")
message(STATUS "folder: ${folder}")

# The program's own path comes first, in whatever form Wine gives it; the arguments follow
# quoted the way CommandLineToArgvW splits them back.
if(NOT command_line MATCHES "record-args(\\.exe)?\"? \"two words\" 更新 plain$")
    message(FATAL_ERROR "unexpected command line: ${command_line}")
endif()
# The Unix folder as a Windows path, on whichever drive Wine maps it to.
get_filename_component(leaf "${WORK}" NAME)
if(NOT folder MATCHES "^[A-Za-z]:\\\\.*\\\\${leaf}$")
    message(FATAL_ERROR "unexpected folder: ${folder}")
endif()
