# Framework files built with a mend of ours. Debian's JUCE modules stay as they
# are; a file (or a whole module folder) that needs a mend is copied into the
# build tree and a patch kept in this repository (cmake/juce-patches/) is
# applied to the copy. The patch must apply exactly (no offset, no fuzz): when
# the framework file is not the one the patch was written against, the
# configure step stops and names the file and the patch, so a changed
# framework is looked at again rather than built with a half-applied mend.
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
# configuring again does not rebuild them.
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
            if(EXISTS "${modules}/${file_path}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${modules}/${file_path}")
            endif()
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
