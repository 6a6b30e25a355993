# Records a SHA-256 of every framework file the build copies and patches (each
# path of cmake/JucePatchList.cmake: a file, or every file under a folder) in
# cmake/juce-patches/framework-files.sha256, which the configure step checks
# the framework against (cmake/JucePatches.cmake). Run it deliberately, after
# reviewing a framework update and the patches against it, never to make a
# configure step pass:
#
#   cmake [-D JUCE_MODULES=<module folder>] -P cmake/JuceRecordFiles.cmake
#
# The module folder defaults to Debian's. The record's lines are those of
# sha256sum ("<checksum>  <path>"), so `sha256sum -c` from the module folder
# checks it too.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED JUCE_MODULES)
    set(JUCE_MODULES /usr/share/juce/modules)
endif()
if(NOT IS_DIRECTORY "${JUCE_MODULES}")
    message(FATAL_ERROR "JuceRecordFiles: ${JUCE_MODULES} is not a folder (give the framework's module folder with -D JUCE_MODULES=...)")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/JucePatchList.cmake")

set(record "")
set(count 0)
foreach(path IN LISTS TRAMLO_JUCE_PATCHED)
    _tramlo_juce_copied_files(files dirs "${JUCE_MODULES}" "${path}")
    if(NOT files)
        message(FATAL_ERROR "JuceRecordFiles: the framework has no ${JUCE_MODULES}/${path}")
    endif()
    foreach(file IN LISTS files)
        file(SHA256 "${JUCE_MODULES}/${file}" sum)
        string(APPEND record "${sum}  ${file}\n")
        math(EXPR count "${count} + 1")
    endforeach()
endforeach()
file(WRITE "${TRAMLO_JUCE_FILES_RECORD}" "${record}")
message(STATUS "JuceRecordFiles: ${count} files of ${JUCE_MODULES} recorded in ${TRAMLO_JUCE_FILES_RECORD}")
