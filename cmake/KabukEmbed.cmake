# kabuk_embed_text(TARGET <target> NAMESPACE <ns> HEADER <name.h> FILES <files...>)
# Embeds text files (page scripts) at build time: generates <name.h> in the
# target's binary folder declaring, per file, an
#   inline constexpr std::string_view k<CamelStem>
# in namespace <ns> (global_api.js -> kGlobalApi), and makes it available to
# <target> (an INTERFACE or regular library) as #include "<name.h>".
include_guard(GLOBAL)

set(_KABUK_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KabukEmbedRun.cmake)

function(kabuk_embed_text)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out ${out_dir}/${E_HEADER})
  set(abs_files)
  foreach(f ${E_FILES})
    get_filename_component(a ${f} ABSOLUTE)
    list(APPEND abs_files ${a})
  endforeach()
  string(REPLACE ";" "|" files_arg "${abs_files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${E_NAMESPACE} "-DFILES=${files_arg}" -P ${_KABUK_EMBED_SCRIPT}
    DEPENDS ${abs_files} ${_KABUK_EMBED_SCRIPT}
    COMMENT "Embedding ${E_HEADER}"
    VERBATIM)
  add_custom_target(${E_TARGET}_embed DEPENDS ${out})
  add_dependencies(${E_TARGET} ${E_TARGET}_embed)
  get_target_property(type ${E_TARGET} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${E_TARGET} INTERFACE ${out_dir})
  else()
    target_include_directories(${E_TARGET} PUBLIC ${out_dir})
  endif()
endfunction()
