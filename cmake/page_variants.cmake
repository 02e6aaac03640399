# Writes a C++ source (OUTPUT) from which the program serves the setup page in each language without
# holding twelve copies of it: the assembled page (PAGE, with its marks __PAGE_TEXTS__ and
# __LANGUAGE_NAMES__ still in) as the pieces around its marks, each language's texts (TEXTS_DIR,
# one <language>.json for each of LANGUAGES, separated by commas) once, and for each language the list of pieces that
# make its page, the content security policy of exactly those bytes and an entity tag for its
# texts. A language's page holds English (the fallback) and that language; every page holds the
# name of every language for the menu. ENGLISH_PAGE receives English's page as a whole document,
# for the checks that read the page as a file.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/page_policy.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/page_texts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

set(kTextsMark "__PAGE_TEXTS__")
set(kNamesMark "__LANGUAGE_NAMES__")
set(kFallback "en")

function(fail message)
  message(FATAL_ERROR "page_variants: ${message}")
endfunction()

# Where `mark` is in `text`; a missing or repeated mark is a fault.
function(markAt text mark out)
  string(FIND "${text}" "${mark}" first)
  string(FIND "${text}" "${mark}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    fail("the mark ${mark} must appear exactly once in ${PAGE}")
  endif()
  set(${out} ${first} PARENT_SCOPE)
endfunction()

# The C++ initializer of a char array holding `text`'s bytes (read back through a file, the one
# way CMake gives a string's bytes as hexadecimal digits).
function(byteArray name text out)
  set(file "${OUTPUT}.${name}.tmp")
  file(WRITE "${file}" "${text}")
  file(READ "${file}" hex HEX)
  file(REMOVE "${file}")
  byte_initializer("${hex}" bytes length)
  set(${out} "constexpr char ${name}[] = ${bytes};\nconstexpr std::string_view ${name}View{${name}, ${length}};\n" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)
markAt("${page}" "${kTextsMark}" textsAt)
markAt("${page}" "${kNamesMark}" namesAt)
string(LENGTH "${kTextsMark}" textsMarkLength)
string(LENGTH "${kNamesMark}" namesMarkLength)
# The page as: before the texts' mark, between the marks, after the names' mark (the order in
# which the texts' module names them).
if(NOT textsAt LESS namesAt)
  fail("the mark ${kTextsMark} must come before ${kNamesMark} in ${PAGE}")
endif()
math(EXPR textsEnd "${textsAt} + ${textsMarkLength}")
math(EXPR namesEnd "${namesAt} + ${namesMarkLength}")
math(EXPR middleLength "${namesAt} - ${textsEnd}")
string(SUBSTRING "${page}" 0 ${textsAt} head)
string(SUBSTRING "${page}" ${textsEnd} ${middleLength} middle)
string(SUBSTRING "${page}" ${namesEnd} -1 tail)

string(REPLACE "," ";" LANGUAGES "${LANGUAGES}")
list(SORT LANGUAGES)
if(NOT kFallback IN_LIST LANGUAGES)
  fail("no texts for ${kFallback}, the fallback")
endif()
set(names "{")
set(separator "")
foreach(code IN LISTS LANGUAGES)
  file(READ "${TEXTS_DIR}/${code}.json" texts_${code})
  string(JSON name GET "${texts_${code}}" languageName)
  json_string("${name}" name)
  string(APPEND names "${separator}\"${code}\":${name}")
  set(separator ",")
endforeach()
string(APPEND names "}")

# The parts of the texts' object that are not texts themselves.
set(textsOpen "{\"${kFallback}\":")
set(textsClose "}")

set(arrays "")
foreach(piece head middle tail names textsOpen textsClose)
  byteArray(k_${piece} "${${piece}}" array)
  string(APPEND arrays "${array}")
endforeach()

set(variants "")
set(partLists "")
foreach(code IN LISTS LANGUAGES)
  byteArray(k_texts_${code} "${texts_${code}}" array)
  string(APPEND arrays "${array}")
  # The object's bytes, and the pieces that make them.
  set(object "${textsOpen}${texts_${kFallback}}")
  set(objectParts "k_textsOpenView, k_texts_${kFallback}View")
  if(NOT code STREQUAL kFallback)
    set(joint ",\"${code}\":")
    byteArray(k_joint_${code} "${joint}" array)
    string(APPEND arrays "${array}")
    string(APPEND object "${joint}${texts_${code}}")
    string(APPEND objectParts ", k_joint_${code}View, k_texts_${code}View")
  endif()
  string(APPEND object "${textsClose}")
  string(APPEND objectParts ", k_textsCloseView")
  set(whole "${head}${object}${middle}${names}${tail}")
  if(code STREQUAL kFallback AND ENGLISH_PAGE)
    file(WRITE "${ENGLISH_PAGE}.tmp" "${whole}")
    file(COPY_FILE "${ENGLISH_PAGE}.tmp" "${ENGLISH_PAGE}" ONLY_IF_DIFFERENT)
    file(REMOVE "${ENGLISH_PAGE}.tmp")
  endif()
  pagePolicy("${whole}" policy)
  string(SHA256 digest "${texts_${code}}")
  string(SUBSTRING "${digest}" 0 32 digest)
  string(APPEND partLists "constexpr std::string_view kParts_${code}[] = {\n    k_headView, "
         "${objectParts}, k_middleView, k_namesView, k_tailView};\n")
  string(APPEND variants "    {\"${code}\", kParts_${code}, k_texts_${code}View,\n"
         "     \"${policy}\",\n     \"\\\"${digest}\\\"\"},\n")
endforeach()
list(LENGTH LANGUAGES count)

file(WRITE "${OUTPUT}.tmp"
"// Generated from the assembled page and its texts at build time; do not edit.
#include \"page_variants.hpp\"

namespace installer {

namespace {
${arrays}
${partLists}} // namespace

namespace {
constexpr PageVariant kVariants[${count}] = {
${variants}};
} // namespace

const std::span<const PageVariant> kPageVariants{kVariants};

} // namespace installer
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
