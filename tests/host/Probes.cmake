# "Host Probe", a plugin of our own that misbehaves on request, built once per fault, for
# the host's tests (tests/host) and the check's (tests/check): each finds a probe by the
# <probe>_PATH definition in probe_defs (the host's faults) and check_probe_defs (the
# check's), and depends on probe_targets and check_probes. Included by tests/CMakeLists.txt,
# so both folders see the lists.

# One probe library per fault that happens before the first frame; frame faults are a
# parameter of the well-behaved one.
set(probe_faults OK INIT_FAILS INSTANCE_FAILS INSTANCE_NULL INSTANCE_BINDING MIXER SOURCE NO_LOG
    BLEND_MIXER)
set(probe_defs "")
foreach(fault ${probe_faults})
  string(TOLOWER "probe_${fault}" probe)
  add_library(${probe} MODULE ${CMAKE_CURRENT_LIST_DIR}/ProbePlugin.cpp)
  target_compile_definitions(${probe} PRIVATE PROBE_${fault})
  target_link_libraries(${probe} PRIVATE fxabi fxgl)
  set_target_properties(${probe} PROPERTIES PREFIX "")
  if(WIN32)
    target_link_options(${probe} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  list(APPEND probe_defs "${probe}_PATH=\"$<TARGET_FILE:${probe}>\"")
  list(APPEND probe_targets ${probe})
endforeach()
# For the check command: one library per fault, committed by every instance whatever its
# parameters say, and one with a broken parameter table.
set(check_faults None Crash Hang NaN_pixels Over_alpha Unwritten Stale_size Full_texture Raw_gain
    Time_step Shared_state Leak Blend GL_error Rasterizer_discard Stencil_test Unpack_alignment
    Sampler Null_crash Resize_leak Unannounced_fail Program_at_1x1
    Instance_display_name Display_name_overrun Thumbnail Huge_thumbnail Hang_logging
    Sixteen_byte_name Dynamic_display_names Slow_far_values Framebuffer_error_at_1x1
    Bound_after_null Throw_on_option Throw_in_frame Events Event_leak Event_out_of_range
    Event_bad_index Event_overrun Input_write Wall_clock Reset_bindings)
set(check_probe_defs "")
foreach(fault ${check_faults})
  string(TOLOWER "probe_fault_${fault}" probe)
  add_library(${probe} MODULE ${CMAKE_CURRENT_LIST_DIR}/ProbePlugin.cpp)
  target_compile_definitions(${probe} PRIVATE PROBE_FIXED_FAULT="${fault}")
  list(APPEND check_probes ${probe})
endforeach()
add_library(probe_bad_table MODULE ${CMAKE_CURRENT_LIST_DIR}/ProbePlugin.cpp)
target_compile_definitions(probe_bad_table PRIVATE PROBE_BAD_TABLE)
list(APPEND check_probes probe_bad_table)
foreach(probe ${check_probes})
  target_link_libraries(${probe} PRIVATE fxabi fxgl)
  set_target_properties(${probe} PROPERTIES PREFIX "")
  if(WIN32)
    target_link_options(${probe} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  list(APPEND check_probe_defs "${probe}_PATH=\"$<TARGET_FILE:${probe}>\"")
endforeach()

# A library that loads but is no plugin.
add_library(not_a_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/NotAPlugin.cpp)
set_target_properties(not_a_plugin PROPERTIES PREFIX "")
target_link_libraries(not_a_plugin PRIVATE fxabi)
list(APPEND probe_defs "NOT_A_PLUGIN_PATH=\"$<TARGET_FILE:not_a_plugin>\"")
list(APPEND probe_targets not_a_plugin)
