# One case of the configure step's check of the framework files it patches:
#   cmake -D CASE=<case> -D MODULES=<framework module folder> -D PROJECT=<juce-patch-check>
#         -D WORK=<folder to use, emptied first> -P JucePatchCheck.cmake
# Copies the module folders the patch list needs from MODULES, configures
# PROJECT against the copy (which must succeed), then changes the copy as the
# case says: a build, which configures again, and a fresh configure must both
# stop and name the changed file.

cmake_minimum_required(VERSION 3.22)

# case -> the file it changes, relative to the module folder, and how
set(case.unchanged "")
set(case.patched-file-outside-hunks juce_audio_formats/codecs/juce_AiffAudioFormat.cpp append)
set(case.unpatched-file juce_audio_formats/format/juce_AudioFormat.h append)
set(case.file-added juce_audio_formats/codecs/juce_OpusAudioFormat.cpp create)
set(case.file-removed juce_audio_plugin_client/juce_audio_plugin_client_Unity.cpp remove)

foreach(variable CASE MODULES PROJECT WORK)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "JucePatchCheck: -D ${variable}=... is needed")
    endif()
endforeach()
if(NOT DEFINED case.${CASE})
    message(FATAL_ERROR "JucePatchCheck: no case ${CASE}")
endif()

include("${PROJECT}/../../../cmake/JucePatchList.cmake")

file(REMOVE_RECURSE "${WORK}")
set(copy "${WORK}/modules")
set(modules "")
foreach(path IN LISTS TRAMLO_JUCE_PATCHED)
    string(REGEX REPLACE "/.*$" "" module "${path}")
    list(APPEND modules "${module}")
endforeach()
list(REMOVE_DUPLICATES modules)
foreach(module IN LISTS modules)
    file(COPY "${MODULES}/${module}" DESTINATION "${copy}")
endforeach()

function(configure build out_status out_output)
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT}" -B "${build}" -G Ninja
                            "-DTRAMLO_TEST_MODULES=${copy}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${out_status} "${status}" PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

configure("${WORK}/build" status output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "JucePatchCheck: the framework copy as it is did not configure:\n${output}")
endif()
if(CASE STREQUAL "unchanged")
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "JucePatchCheck: building against the framework copy as it is failed:\n${output}")
    endif()
    message(STATUS "JucePatchCheck: ${CASE}: the copy as it is configures and builds")
    return()
endif()

list(GET case.${CASE} 0 file)
list(GET case.${CASE} 1 change)
set(changed "${copy}/${file}")
if(change STREQUAL "append")
    # Far from every hunk of the patches: the patches still apply exactly.
    file(APPEND "${changed}" "\n// A line of the framework's next release.\n")
    set(stamped "${changed}")
elseif(change STREQUAL "create")
    file(WRITE "${changed}" "// A file of the framework's next release.\n")
    get_filename_component(stamped "${changed}" DIRECTORY)
elseif(change STREQUAL "remove")
    file(REMOVE "${changed}")
    get_filename_component(stamped "${changed}" DIRECTORY)
endif()
# The build looks at time stamps: wait until the change is dated after the
# configure step above (on a file system with coarse time stamps the two can
# fall in the same tick).
string(TIMESTAMP started "%s" UTC)
while(TRUE)
    execute_process(COMMAND stat -c %.9Y "${stamped}" "${WORK}/build/build.ninja"
                    RESULT_VARIABLE status OUTPUT_VARIABLE stamps)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "JucePatchCheck: cannot read the time stamps of ${stamped} and the build")
    endif()
    string(REPLACE "\n" ";" stamps "${stamps}")
    list(GET stamps 0 change_time)
    list(GET stamps 1 configure_time)
    if(change_time STRGREATER configure_time)
        break()
    endif()
    string(TIMESTAMP now "%s" UTC)
    math(EXPR waited "${now} - ${started}")
    if(waited GREATER 60)
        message(FATAL_ERROR "JucePatchCheck: ${stamped} is not dated after the configure step")
    endif()
    file(TOUCH_NOCREATE "${stamped}")
endwhile()

# Only the configure step's errors count: its status lines name the patched
# files too.
function(names_in_an_error output file out)
    string(REGEX REPLACE "(^|\n)-- [^\n]*" "" errors "${output}")
    string(FIND "${errors}" "${file}" at)
    if(at EQUAL -1)
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
names_in_an_error("${output}" "${changed}" named)
if(status EQUAL 0 OR NOT named)
    message(FATAL_ERROR "JucePatchCheck: ${CASE}: the build after ${changed} changed (${change}) "
                        "did not stop the configure step naming the file (exit status ${status}):\n${output}")
endif()

configure("${WORK}/fresh" status output)
names_in_an_error("${output}" "${changed}" named)
if(status EQUAL 0 OR NOT named)
    message(FATAL_ERROR "JucePatchCheck: ${CASE}: configuring afresh after ${changed} changed (${change}) "
                        "did not stop naming the file (exit status ${status}):\n${output}")
endif()
message(STATUS "JucePatchCheck: ${CASE}: the build and a fresh configure stop and name ${changed}")
