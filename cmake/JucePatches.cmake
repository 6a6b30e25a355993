# Framework files built with a mend of ours. Debian's JUCE modules stay as they
# are; a file (or a whole module folder) that needs a mend is copied into the
# build tree and a patch kept in this repository (cmake/juce-patches/) is
# applied to the copy. cmake/JucePatchList.cmake lists what is copied and the
# patches of each.
#
# Two checks keep a changed framework from being built unseen: the configure
# step stops, naming the file, when
# - a framework file the build copies (every file under a copied folder, or
#   the copied file) is not the one recorded in
#   cmake/juce-patches/framework-files.sha256 (a SHA-256 of each, as Debian's
#   JUCE 7.0.5+ds-1 ships it in juce-modules-source-data): its checksum
#   differs, it is missing, or the folder holds a file the record does not
#   name. Each copied file, each folder under a copied folder and the record
#   are configure dependencies, so a framework update re-runs the configure
#   step (and the check) at the next build instead of compiling the old copies
#   beside the new headers;
# - a patch does not apply exactly (no offset, no fuzz): the configure step
#   names the file and the patch.
# After reviewing a framework update (the framework's change, and each patch
# against it, written again where its mend no longer holds), record the new
# files deliberately with
#   cmake [-D JUCE_MODULES=<module folder>] -P cmake/JuceRecordFiles.cmake
# (the module folder defaults to Debian's /usr/share/juce/modules).
#
#   tramlo_patch_juce(<path> PATCHES <patch>... [OUTPUT_VARIABLE <var>])
#
# <path> is a file or folder relative to the framework's module folder, for
# instance "juce_audio_plugin_client" or
# "juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp". It is copied to
# ${CMAKE_BINARY_DIR}/juce-patched/<module>/<path>, a folder of modules of its
# own for each module, and each patch is applied there in order with
# `patch -p1` from that folder, so the patch's file names are module paths
# ("a/juce_audio_plugin_client/VST3/...", "b/juce_audio_plugin_client/VST3/...").
# <var> receives the patched copy's path. Files whose patched text did not change keep their time stamps, so
# configuring again does not rebuild them; a file the framework no longer has
# is removed from the copy.
#
#   tramlo_use_patched_juce_sources(<target> <module> <patched module folder>
#                                   CONSUMERS <consumer>...)
#
# Makes the interface target that carries a module's sources (such as
# juce_audio_plugin_client_VST3) compile them from the patched module folder,
# and puts the patched modules first on the consumers' include path, so that
# the module's headers, included by name or relative to its sources, all come
# from the one copy. Every other framework source keeps compiling from
# Debian's module path.

find_program(TRAMLO_PATCH_EXECUTABLE patch)

set(TRAMLO_JUCE_FILES_RECORD "${CMAKE_CURRENT_LIST_DIR}/juce-patches/framework-files.sha256")

# The framework files a copy of <path> holds, relative to <modules>, sorted;
# <dirs_out> receives the folders under <path> (with <path> itself when it is
# a folder), whose time stamps change when a file is added or removed.
function(_tramlo_juce_copied_files files_out dirs_out modules path)
    set(files "")
    set(dirs "")
    if(IS_DIRECTORY "${modules}/${path}")
        list(APPEND dirs "${modules}/${path}")
        file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${modules}" "${modules}/${path}/*")
        foreach(entry IN LISTS entries)
            if(IS_DIRECTORY "${modules}/${entry}")
                list(APPEND dirs "${modules}/${entry}")
            else()
                list(APPEND files "${entry}")
            endif()
        endforeach()
        list(SORT files)
    elseif(EXISTS "${modules}/${path}")
        set(files "${path}")
    endif()
    set(${files_out} "${files}" PARENT_SCOPE)
    set(${dirs_out} "${dirs}" PARENT_SCOPE)
endfunction()

# Stops the configure step, naming each file, when the framework's files under
# <path> are not the ones the record holds; makes each of them a configure
# dependency.
function(_tramlo_juce_check_originals modules path)
    set(record "${TRAMLO_JUCE_FILES_RECORD}")
    set(record_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/JuceRecordFiles.cmake")
    if(NOT EXISTS "${record}")
        message(FATAL_ERROR "JucePatches: the record of the framework's files, ${record}, is missing; "
                            "make it with cmake -P ${record_script}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${record}")

    # The record's lines are those of sha256sum: "<checksum>  <path>".
    file(STRINGS "${record}" lines)
    set(recorded "")
    set(sums "")
    string(LENGTH "${path}/" prefix_length)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
            message(FATAL_ERROR "JucePatches: ${record} holds a line that is not \"<sha256>  <path>\": ${line}")
        endif()
        set(sum "${CMAKE_MATCH_1}")
        set(file "${CMAKE_MATCH_2}")
        string(SUBSTRING "${file}" 0 ${prefix_length} head)
        if(file STREQUAL path OR head STREQUAL "${path}/")
            list(APPEND recorded "${file}")
            list(APPEND sums "${sum}")
        endif()
    endforeach()

    _tramlo_juce_copied_files(files dirs "${modules}" "${path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dirs})
    set(problems "")
    foreach(file IN LISTS files)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${modules}/${file}")
        list(FIND recorded "${file}" at)
        if(at EQUAL -1)
            string(APPEND problems "\n  not in the record: ${modules}/${file}")
        else()
            list(GET sums ${at} expected)
            file(SHA256 "${modules}/${file}" sum)
            if(NOT sum STREQUAL expected)
                string(APPEND problems "\n  changed: ${modules}/${file}")
            endif()
        endif()
    endforeach()
    foreach(file IN LISTS recorded)
        list(FIND files "${file}" at)
        if(at EQUAL -1)
            string(APPEND problems "\n  missing: ${modules}/${file}")
        endif()
    endforeach()
    if(NOT recorded)
        string(APPEND problems "\n  the record names no file under ${path}")
    endif()
    if(problems)
        message(FATAL_ERROR
            "JucePatches: the framework's files under ${modules}/${path}, which the build copies and "
            "patches, are not the ones recorded in ${record}:${problems}\n"
            "Was the framework updated? Look at the framework's change, check each patch in "
            "cmake/juce-patches/ against it (and write it again where its mend no longer holds), "
            "then record the framework's files anew with\n"
            "  cmake -D JUCE_MODULES=${modules} -P ${record_script}\n"
            "and configure again.")
    endif()
endfunction()

function(_tramlo_juce_module_root out)
    get_target_property(root juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    if(NOT root)
        message(FATAL_ERROR "JucePatches: cannot find the framework's module folder (juce::juce_core has no INTERFACE_JUCE_MODULE_PATH)")
    endif()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

function(tramlo_patch_juce path)
    cmake_parse_arguments(ARG "" "OUTPUT_VARIABLE" "PATCHES" ${ARGN})
    if(NOT ARG_PATCHES)
        message(FATAL_ERROR "tramlo_patch_juce(${path}): no PATCHES given")
    endif()
    if(NOT TRAMLO_PATCH_EXECUTABLE)
        message(FATAL_ERROR "JucePatches: the 'patch' program is needed to build the framework's mended files (scripts/setup.sh installs it)")
    endif()

    _tramlo_juce_module_root(modules)
    set(original "${modules}/${path}")
    if(NOT EXISTS "${original}")
        message(FATAL_ERROR "JucePatches: the framework has no ${original} to patch")
    endif()
    _tramlo_juce_check_originals("${modules}" "${path}")

    # A fresh copy in a staging folder, patched there; then only what differs
    # is copied on to the folder that is compiled. Each module gets a module
    # folder of its own, so that putting one module's copy on an include path
    # leaves every other module where Debian has it.
    string(REGEX REPLACE "/.*$" "" module "${path}")
    set(staging "${CMAKE_BINARY_DIR}/juce-patched-staging/${module}")
    set(patched "${CMAKE_BINARY_DIR}/juce-patched/${module}")
    file(REMOVE_RECURSE "${staging}/${path}")
    get_filename_component(parent "${staging}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(COPY "${original}" DESTINATION "${parent}")

    foreach(patch IN LISTS ARG_PATCHES)
        get_filename_component(patch "${patch}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT EXISTS "${patch}")
            message(FATAL_ERROR "JucePatches: the patch ${patch} does not exist")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")

        # The framework files the patch changes, for the messages.
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ ")
        set(named "")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*$" "\\1" file_path "${line}")
            list(APPEND named "${modules}/${file_path}")
        endforeach()
        list(JOIN named ", " named)

        execute_process(
            COMMAND "${TRAMLO_PATCH_EXECUTABLE}" --dry-run --batch --forward --fuzz=0 -p1 -i "${patch}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        # patch accepts a hunk found at another line ("with offset"); an exact
        # mend does not.
        if(NOT status EQUAL 0 OR output MATCHES "offset|fuzz|FAILED|malformed|Reversed|Only garbage|can't find")
            message(FATAL_ERROR
                "JucePatches: the framework file ${named} is not the one the patch ${patch} was written "
                "against, so the mend cannot be applied exactly (the framework was updated?). "
                "Look at the framework's change and write the patch again. patch said:\n${output}")
        endif()
        execute_process(
            COMMAND "${TRAMLO_PATCH_EXECUTABLE}" --batch --forward --fuzz=0 --no-backup-if-mismatch -p1 -i "${patch}"
            WORKING_DIRECTORY "${staging}"
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "JucePatches: applying ${patch} to ${named} failed:\n${output}")
        endif()
        message(STATUS "JucePatches: ${named} built with ${patch}")
    endforeach()

    # The original copied as it is, for every file the patches left alone.
    if(IS_DIRECTORY "${staging}/${path}")
        file(GLOB_RECURSE files RELATIVE "${staging}/${path}" "${staging}/${path}/*")
        foreach(file IN LISTS files)
            get_filename_component(parent "${patched}/${path}/${file}" DIRECTORY)
            file(MAKE_DIRECTORY "${parent}")
            file(COPY_FILE "${staging}/${path}/${file}" "${patched}/${path}/${file}" ONLY_IF_DIFFERENT)
        endforeach()
        file(GLOB_RECURSE copied RELATIVE "${patched}/${path}" "${patched}/${path}/*")
        foreach(file IN LISTS copied)
            list(FIND files "${file}" at)
            if(at EQUAL -1)
                file(REMOVE "${patched}/${path}/${file}")
            endif()
        endforeach()
    else()
        get_filename_component(parent "${patched}/${path}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(COPY_FILE "${staging}/${path}" "${patched}/${path}" ONLY_IF_DIFFERENT)
    endif()

    if(ARG_OUTPUT_VARIABLE)
        set(${ARG_OUTPUT_VARIABLE} "${patched}/${path}" PARENT_SCOPE)
    endif()
endfunction()

function(tramlo_use_patched_juce_sources target module patched_folder)
    cmake_parse_arguments(ARG "" "" "CONSUMERS" ${ARGN})
    if(NOT ARG_CONSUMERS)
        message(FATAL_ERROR "tramlo_use_patched_juce_sources(${target}): no CONSUMERS given")
    endif()
    _tramlo_juce_module_root(modules)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    if(NOT sources)
        message(FATAL_ERROR "JucePatches: ${target} carries no sources to take from ${patched_folder}")
    endif()
    set(replaced "")
    set(count 0)
    foreach(source IN LISTS sources)
        string(FIND "${source}" "${modules}/${module}/" at)
        if(at EQUAL 0)
            string(REPLACE "${modules}/${module}/" "${patched_folder}/" source "${source}")
            math(EXPR count "${count} + 1")
        endif()
        list(APPEND replaced "${source}")
    endforeach()
    if(count EQUAL 0)
        message(FATAL_ERROR "JucePatches: none of ${target}'s sources is in ${modules}/${module}")
    endif()
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${replaced}")
    get_filename_component(patched_root "${patched_folder}" DIRECTORY)
    foreach(consumer IN LISTS ARG_CONSUMERS)
        target_include_directories(${consumer} BEFORE PRIVATE "${patched_root}")
    endforeach()
endfunction()
