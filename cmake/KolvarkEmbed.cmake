# Embeds text files (GLSL sources) into a generated C++ source at build time.
#
#   kolvark_embed_text(<target> NAMESPACE <ns> FILES <file>...)
#
# Each file becomes `extern const std::string_view <ns>::<stem>` declared in the
# generated header `<target>_embedded.hpp`, where <stem> is the file name with
# every character that is not alphanumeric replaced by '_'.

set(KOLVARK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)

function(kolvark_embed_text target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${target}_embedded.hpp)
  set(source ${out_dir}/${target}_embedded.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND}
      -DOUT_HEADER=${header} -DOUT_SOURCE=${source}
      -DNAMESPACE=${ARG_NAMESPACE} "-DFILES=${ARG_FILES}"
      -P ${KOLVARK_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${KOLVARK_EMBED_SCRIPT}
    COMMENT "Embedding text files for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
