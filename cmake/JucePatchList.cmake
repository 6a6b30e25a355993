# The framework files and folders the build compiles from a patched copy
# (cmake/JucePatches.cmake), each with its patches in the order they apply:
# TRAMLO_JUCE_PATCHED lists the paths, relative to the framework's module
# folder, and TRAMLO_JUCE_PATCHES_<path> holds each one's patches.
# CMakeLists.txt and plugin/CMakeLists.txt patch them for the build;
# cmake/JuceRecordFiles.cmake records the framework's files under them, and the
# configure check's test (tests/build/) patches the same list in a copy of
# the framework.

set(TRAMLO_JUCE_PATCHED
    juce_audio_formats
    juce_audio_plugin_client)

# The patches of each reader apply in this order (the header-field checks
# are written against the readers as the earlier patches leave them).
set(TRAMLO_JUCE_PATCHES_juce_audio_formats
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/wav-metadata-chunks.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/wav-chunk-lengths.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/wav-channel-mask.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/aiff-sample-chunks-only.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/wav-header-fields.patch"
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/aiff-header-fields.patch")

set(TRAMLO_JUCE_PATCHES_juce_audio_plugin_client
    "${CMAKE_CURRENT_LIST_DIR}/juce-patches/vst3-wrapper-state.patch")
