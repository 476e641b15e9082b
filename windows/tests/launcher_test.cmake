# Runs Build.exe under Wine from a folder of its own, in one of two set-ups:
#   MODE=starts   record-args.exe beside it as Pelluvar.exe: Build.exe must end by itself at
#                 once, and the updater must have been started with "6000Quenloft" in the
#                 launcher's folder. Build.exe is started from another folder, so that the
#                 folder the updater finds itself in is the launcher's doing.
#   MODE=missing  no Pelluvar.exe: box-reader runs Build.exe, reads its message box (caption
#                 and text, as UTF-8), presses OK, and Build.exe must end with 0.
#   cmake -DMODE=... -DEMULATOR=... -DLAUNCHER=Build.exe -DRECORD_ARGS=... -DBOX_READER=...
#         -DTEXTS=texts.json -DWORK=DIR -P launcher_test.cmake
# TEXTS is the texts.json that the Linux build writes from product/: the launcher's argument and
# its failure text are read from it.
file(READ "${TEXTS}" texts)
string(JSON argument GET "${texts}" product kLauncherArgument)
file(REMOVE_RECURSE "${WORK}")
# A blank and Chinese in the folder's name: the launcher passes its folder in code page 936.
set(folder "${WORK}/启动 器")
file(MAKE_DIRECTORY "${folder}" "${WORK}/elsewhere")
file(COPY_FILE "${LAUNCHER}" "${folder}/Build.exe")

if(MODE STREQUAL "starts")
    file(COPY_FILE "${RECORD_ARGS}" "${folder}/Pelluvar.exe")
    execute_process(COMMAND "${EMULATOR}" "${folder}/Build.exe"
        WORKING_DIRECTORY "${WORK}/elsewhere" RESULT_VARIABLE result TIMEOUT 60)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Build.exe ended with '${result}'")
    endif()
    # The updater runs on after the launcher has ended: wait (bounded) until it has recorded
    # both lines.
    set(record "${folder}/Pelluvar.args")
    string(TIMESTAMP start "%s")
    set(count 0)
    while(count LESS 2)
        if(EXISTS "${record}")
            file(STRINGS "${record}" lines ENCODING UTF-8)
            list(LENGTH lines count)
        endif()
        if(count LESS 2)
            string(TIMESTAMP now "%s")
            math(EXPR waited "${now} - ${start}")
            if(waited GREATER 60)
                message(FATAL_ERROR "Pelluvar.exe recorded nothing within 60 s")
            endif()
            execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.2)
        endif()
    endwhile()
    list(GET lines 0 command_line)
    list(GET lines 1 current)
    message(STATUS "command line: ${command_line}")
    message(STATUS "folder: ${current}")
    if(NOT command_line MATCHES "Pelluvar(\\.exe)?\"? +${argument}$")
        message(FATAL_ERROR "unexpected command line: ${command_line}")
    endif()
    if(NOT current MATCHES "^[A-Za-z]:\\\\.*\\\\启动 器\\\\?$")
        message(FATAL_ERROR "the updater did not start in the launcher's folder: ${current}")
    endif()
elseif(MODE STREQUAL "missing")
    # The text for the shell's answer 2 (file not found): the launcher's form, its first value
    # the table's meaning of 2 and its second the 2.
    string(JSON meaning GET "${texts}" texts kShellFailures2)
    string(JSON form GET "${texts}" texts kLaunchFailed)
    set(expected "")
    foreach(value "${meaning}" 2)
        string(FIND "${form}" "{}" at)
        if(at LESS 0)
            message(FATAL_ERROR "the launcher's failure text has fewer than two values: ${form}")
        endif()
        string(SUBSTRING "${form}" 0 ${at} before)
        math(EXPR after "${at} + 2")
        string(SUBSTRING "${form}" ${after} -1 form)
        string(APPEND expected "${before}${value}")
    endforeach()
    string(APPEND expected "${form}")

    # By its full path: a bare name is looked for beside box-reader first, where the build
    # keeps another Build.exe and the real updater.
    string(REPLACE "/" "\\" launcher "Z:${folder}/Build.exe")
    execute_process(COMMAND "${EMULATOR}" "${BOX_READER}" --run "${launcher}"
        WORKING_DIRECTORY "${folder}" RESULT_VARIABLE result OUTPUT_VARIABLE out TIMEOUT 90)
    message(STATUS "box-reader:\n${out}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "box-reader ended with '${result}'")
    endif()
    set(want "caption: Build\ntext: ${expected}\nexit: 0\n")
    if(NOT out STREQUAL want)
        message(FATAL_ERROR "expected:\n${want}got:\n${out}")
    endif()
else()
    message(FATAL_ERROR "MODE is starts or missing, not '${MODE}'")
endif()
