# embed_glsl(<out_dir> <namespace> <files...>)
# Turns each .glsl file into a `const char[]` named after the file stem, declared in
# <out_dir>/EmbeddedGLSL.h and defined in <out_dir>/EmbeddedGLSL.cpp. Sets EMBEDDED_GLSL_SOURCES.
function(embed_glsl out_dir files)
  set(header "${out_dir}/EmbeddedGLSL.h")
  set(source "${out_dir}/EmbeddedGLSL.cpp")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedGLSLRun.cmake")
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DOUT_H=${header} -DOUT_CPP=${source} "-DFILES=${files}" -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Embedding GLSL sources"
    VERBATIM)
  set(EMBEDDED_GLSL_SOURCES ${header} ${source} PARENT_SCOPE)
endfunction()
