# Builds the framework's VST 3 client from Debian's module sources with the
# bounds checks of cmake/patches/vst3-private-data-bounds.patch, so that a
# damaged session state can never make the client read out of bounds.
#
# The client's source is copied into the build tree, its line endings made LF,
# the patch applied there (configuring fails loudly if it does not apply), and
# the interface target juce::juce_audio_plugin_client_VST3, which every VST 3
# plug-in target compiles its client from, is pointed at the patched copy.
# Nothing under the framework's own directory is touched.

function(zav_patch_vst3_client)
    set(client_target juce_audio_plugin_client_VST3)
    set(module_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/vst3-private-data-bounds.patch")
    set(work_dir "${CMAKE_BINARY_DIR}/patched-vst3-client/work")
    set(out_dir "${CMAKE_BINARY_DIR}/patched-vst3-client/juce_audio_plugin_client")

    if(NOT TARGET ${client_target})
        message(FATAL_ERROR "zav_patch_vst3_client: the framework defines no ${client_target} target")
    endif()

    set(original_source "${module_dir}/VST3/juce_VST3_Wrapper.cpp")
    set(original_unit "${module_dir}/juce_audio_plugin_client_VST3.cpp")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${patch_file}" "${original_source}" "${original_unit}")

    # A fresh LF copy to patch.
    file(REMOVE_RECURSE "${work_dir}")
    file(READ "${original_source}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    file(WRITE "${work_dir}/VST3/juce_VST3_Wrapper.cpp" "${content}")

    find_program(ZAV_PATCH_EXECUTABLE patch REQUIRED)
    execute_process(
        COMMAND "${ZAV_PATCH_EXECUTABLE}" --batch --forward --no-backup-if-mismatch -p1
                -d "${work_dir}" -i "${patch_file}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR output MATCHES "fuzz|FAILED|reject")
        message(FATAL_ERROR
            "The VST 3 client patch ${patch_file} does not apply cleanly to ${original_source}:\n${output}")
    endif()

    # Only replace the build copies when they change, so that configuring
    # again rebuilds nothing.
    file(MAKE_DIRECTORY "${out_dir}/VST3")
    file(COPY_FILE "${work_dir}/VST3/juce_VST3_Wrapper.cpp" "${out_dir}/VST3/juce_VST3_Wrapper.cpp"
        ONLY_IF_DIFFERENT)
    file(COPY_FILE "${original_unit}" "${out_dir}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)

    get_target_property(sources ${client_target} INTERFACE_SOURCES)
    list(FIND sources "${original_unit}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR
            "zav_patch_vst3_client: ${client_target} does not compile ${original_unit} (its sources: ${sources})")
    endif()
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${out_dir}/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET ${client_target} PROPERTY INTERFACE_SOURCES ${sources})

    # The patched copy includes its neighbours as "../utility/...": let those
    # resolve in the framework's own directory.
    target_include_directories(${client_target} INTERFACE "${module_dir}/VST3")
endfunction()
