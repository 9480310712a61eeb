# embed_glsl(<target> <header> <files...>)
# Embeds each .glsl file into <target> as a `const char[]` named after the file stem, in
# namespace glsl, declared in the generated <header>.h. Each library embeds its own texts, so
# a library sees its own and those of the libraries it links, nothing above.
function(embed_glsl target header)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/glsl/${target}")
  set(h "${out_dir}/${header}.h")
  set(cpp "${out_dir}/${header}.cpp")
  set(script "${PROJECT_SOURCE_DIR}/cmake/EmbedGLSLRun.cmake")
  set(files "")
  foreach(f ${ARGN})
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${f}")
  endforeach()
  add_custom_command(
    OUTPUT ${h} ${cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT_H=${h} -DOUT_CPP=${cpp} -DHEADER=${header} "-DFILES=${files}"
            -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Embedding GLSL of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${h} ${cpp})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${out_dir})
  else()
    target_include_directories(${target} PUBLIC ${out_dir})
  endif()
endfunction()
