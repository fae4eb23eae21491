# cmake -DCODES=ar,bg,... -DDATA_DIR=<dir> -DOUT=<file.cpp> -P embed_texts.cmake
string(REPLACE "," ";" codes "${CODES}")
set(delimiter "velto_json")
set(body "")
set(entries "")
foreach(code IN LISTS codes)
  set(file "${DATA_DIR}/${code}.json")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing language text ${file}")
  endif()
  file(READ "${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal delimiter )${delimiter}\"")
  endif()
  string(MAKE_C_IDENTIFIER "text_${code}" name)
  string(APPEND body "constexpr std::string_view ${name} = R\"${delimiter}(${text})${delimiter}\";\n")
  string(APPEND entries "    {\"${code}\", ${name}},\n")
endforeach()
list(LENGTH codes count)
file(WRITE "${OUT}.tmp"
"// Generated at build time from core/languages/data/*.json; edit those files, not this one.
#include <array>
#include \"core/languages/languages.h\"

namespace velto::core::languages {
namespace {

${body}
constexpr std::array<BuiltinText, ${count}> texts = {{
${entries}}};

}  // namespace

std::span<const BuiltinText> builtin_texts() { return texts; }

}  // namespace velto::core::languages
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
