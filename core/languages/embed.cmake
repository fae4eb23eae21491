# Compiles the built-in language texts (core/languages/data/<code>.json, the source of truth)
# into velto_core: a build step turns them into one generated source with the texts as string
# literals, in code order, and re-runs whenever a text changes.
set(velto_language_codes
  ar bg bn ca cs da de el en es et fa fi fil fr gu he hi hr hu id it ja kn ko
  lt lv ml mr ms nb nl pa pl pt ro ru sk sl sr sv sw ta te th tr uk ur vi zh)
set(velto_language_dir ${CMAKE_CURRENT_LIST_DIR}/data)
set(velto_language_files)
foreach(code IN LISTS velto_language_codes)
  list(APPEND velto_language_files ${velto_language_dir}/${code}.json)
endforeach()
list(JOIN velto_language_codes "," velto_language_code_text)
set(velto_language_source ${CMAKE_CURRENT_BINARY_DIR}/generated/builtin_language_texts.cpp)
add_custom_command(
  OUTPUT ${velto_language_source}
  COMMAND ${CMAKE_COMMAND} -DCODES=${velto_language_code_text} -DDATA_DIR=${velto_language_dir}
          -DOUT=${velto_language_source} -P ${CMAKE_CURRENT_LIST_DIR}/embed_texts.cmake
  DEPENDS ${velto_language_files} ${CMAKE_CURRENT_LIST_DIR}/embed_texts.cmake
  COMMENT "Embedding the built-in language texts"
  VERBATIM)
target_sources(velto_core PRIVATE ${velto_language_source})
