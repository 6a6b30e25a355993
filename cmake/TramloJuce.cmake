# The framework is compiled once per configuration into a static library that
# everything else links:
#   tramlo_juce       the plug-in's configuration (no plug-in hosting, no modal
#                     loops); the subsystems, the plug-in and the unit tests.
#   tramlo_juce_host  the host tools' configuration (VST3 hosting, modal loops);
#                     the headless host, the validators, the integration tests.

set(TRAMLO_JUCE_COMMON_DEFS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

set(TRAMLO_JUCE_MODULES
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_core
    juce::juce_data_structures
    juce::juce_dsp
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)

add_library(tramlo_warnings INTERFACE)
target_compile_options(tramlo_warnings INTERFACE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

function(tramlo_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    # PRIVATE: the module sources are compiled here, and only here.
    target_link_libraries(${target}
        PRIVATE ${TRAMLO_JUCE_MODULES}
        PUBLIC juce::juce_recommended_config_flags PkgConfig::JUCE_DEBIAN_SYSLIBS)
    target_compile_definitions(${target} PUBLIC ${TRAMLO_JUCE_COMMON_DEFS} ${ARG_DEFINITIONS})
    target_compile_options(${target} PRIVATE -w)
    # Consumers see the module headers and the modules' definitions, but never
    # compile the module sources again.
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()

tramlo_add_juce_library(tramlo_juce DEFINITIONS JUCE_PLUGINHOST_VST3=0 JUCE_MODAL_LOOPS_PERMITTED=0)
tramlo_add_juce_library(tramlo_juce_host DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_MODAL_LOOPS_PERMITTED=1)
