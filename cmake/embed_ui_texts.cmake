# Compiles velto's own interface texts into one C++ source (run with cmake -P):
#   WORDS  the folder of the words tables (<code>.json), MENUS  the folder of the menu strings
#   tables (<code>.strings), OUT  the source to write.
# The built-in table is made of en, de, fr, es and nl: every key of en.json with its five texts,
# sorted by key length, then by the key's bytes, so that a lookup is a binary search over constants.
# The 45 further words tables and the 50 menu strings tables go in as they are (raw literals), in
# the order of the language table; they are read at run time on first use.
cmake_minimum_required(VERSION 3.19)

set(builtin_languages en de fr es nl)
set(further_languages ar bg bn ca cs da el et fa fi fil gu he hi hr hu id it ja kn ko lt lv ml mr ms nb pa pl pt ro
    ru sk sl sr sv sw ta te th tr uk ur vi zh)
set(menu_languages ar bg bn ca cs da de el en es et fa fi fil fr gu he hi hr hu id it ja kn ko lt lv ml mr ms nb nl pa
    pl pt ro ru sk sl sr sv sw ta te th tr uk ur vi zh)
set(delimiter "velto_text")

function(cpp_string value out)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(raw_literal file out)
  if(NOT EXISTS "${file}")
    set(${out} "{}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's end mark")
  endif()
  set(${out} "std::string_view{R\"${delimiter}(${content})${delimiter}\"}" PARENT_SCOPE)
endfunction()

foreach(lang ${builtin_languages})
  file(READ "${WORDS}/${lang}.json" json_${lang})
endforeach()
string(JSON count LENGTH "${json_en}")
foreach(lang ${builtin_languages})
  string(JSON n ERROR_VARIABLE failed LENGTH "${json_${lang}}")
  if(failed OR NOT n EQUAL count)
    message(FATAL_ERROR "words/${lang}.json: ${n} texts where en.json has ${count} ${failed}")
  endif()
endforeach()

# Sort keys by length, then bytes: a zero-padded length in front of each key.
set(sort_keys "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${json_en}" ${i})
  string(LENGTH "${key}" length)
  string(LENGTH "000${length}" padded_length)
  math(EXPR cut "${padded_length} - 3")
  string(SUBSTRING "000${length}" ${cut} 3 padded)
  list(APPEND sort_keys "${padded}${key}")
endforeach()
list(SORT sort_keys)

set(rows "")
foreach(sort_key ${sort_keys})
  string(SUBSTRING "${sort_key}" 3 -1 key)
  cpp_string("${key}" row)
  foreach(lang ${builtin_languages})
    string(JSON text ERROR_VARIABLE failed GET "${json_${lang}}" "${key}")
    if(failed)
      message(FATAL_ERROR "words/${lang}.json has no text for ${key}")
    endif()
    string(STRIP "${text}" stripped)
    if(stripped STREQUAL "")
      message(FATAL_ERROR "words/${lang}.json: the text of ${key} is blank")
    endif()
    cpp_string("${text}" quoted)
    string(APPEND row ", ${quoted}")
  endforeach()
  string(APPEND rows "    {${row}},\n")
endforeach()

set(words "")
foreach(lang ${further_languages})
  raw_literal("${WORDS}/${lang}.json" literal)
  string(APPEND words "    ${literal},\n")
endforeach()
set(menus "")
foreach(lang ${menu_languages})
  raw_literal("${MENUS}/${lang}.strings" literal)
  string(APPEND menus "    ${literal},\n")
endforeach()

file(WRITE "${OUT}.tmp" "// Made by cmake/embed_ui_texts.cmake from app/ui/words and app/ui/menu_strings.
#include \"app/ui/texts_data.h\"

namespace velto::app::ui::texts_data {

const BuiltinRow kBuiltinRows[] = {
${rows}};
const std::size_t kBuiltinCount = sizeof(kBuiltinRows) / sizeof(kBuiltinRows[0]);

const std::string_view kWordsTables[kFurtherCount] = {
${words}};

const std::string_view kMenuTables[kMenuCount] = {
${menus}};

}  // namespace velto::app::ui::texts_data
")
file(RENAME "${OUT}.tmp" "${OUT}")
