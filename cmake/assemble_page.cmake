# Builds the one self-contained setup page from its sources in SOURCE_DIR and writes it to OUTPUT:
# index.html with style.css, then dialog.css, inlined at its @STYLE@ mark and app.js, then
# language.js, dialog.js, wifi_checks.js, networks.js and home.js, at its @SCRIPT@ mark, and the texts of every
# texts/<language>.json inlined into app.js at its @TEXTS@ mark as one object,
# {"<language>": {"<name>": "<text>", ...}, ...}, languages and names in sorted order so the
# output only changes when a source does. Tables that do not match English stop the build
# (page_texts.cmake).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/page_texts.cmake)

function(fail message)
  message(FATAL_ERROR "assemble_page: ${message}")
endfunction()

# The JSON string literal for `text`; "<" is escaped so no text can end the inline script.
function(json_string text outVar)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "<" "\\u003c" text "${text}")
  set(${outVar} "\"${text}\"" PARENT_SCOPE)
endfunction()

# One language's table as a JSON object with its names sorted; every value must be a string.
function(language_object file outVar)
  file(READ "${file}" content)
  string(JSON type ERROR_VARIABLE error TYPE "${content}")
  if(error OR NOT type STREQUAL "OBJECT")
    fail("${file} is not a JSON object ${error}")
  endif()
  page_text_names("${content}" names)
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
      fail("${file}: text name '${name}' is not a plain identifier")
    endif()
  endforeach()
  # Texts hold semicolons, so they are joined as strings, never as CMake lists.
  set(members "")
  set(separator "")
  foreach(name IN LISTS names)
    string(JSON valueType TYPE "${content}" "${name}")
    if(NOT valueType STREQUAL "STRING")
      fail("${file}: text '${name}' is not a string")
    endif()
    string(JSON value GET "${content}" "${name}")
    json_string("${value}" quoted)
    string(APPEND members "${separator}\n  \"${name}\": ${quoted}")
    set(separator ",")
  endforeach()
  set(${outVar} "{${members}\n}" PARENT_SCOPE)
endfunction()

# Replaces the one `mark` in `text` by `replacement`; a missing or repeated mark is a fault.
function(fill_mark text mark replacement outVar)
  string(FIND "${text}" "${mark}" first)
  string(FIND "${text}" "${mark}" lastFound REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL lastFound)
    fail("the mark ${mark} must appear exactly once")
  endif()
  string(REPLACE "${mark}" "${replacement}" text "${text}")
  set(${outVar} "${text}" PARENT_SCOPE)
endfunction()

function(count_of text pattern outVar)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(LENGTH found n)
  set(${outVar} ${n} PARENT_SCOPE)
endfunction()

file(GLOB textFiles "${SOURCE_DIR}/texts/*.json")
list(SORT textFiles)
if(NOT textFiles)
  fail("no texts in ${SOURCE_DIR}/texts")
endif()
set(referenceFile "${SOURCE_DIR}/texts/en.json")
if(NOT EXISTS "${referenceFile}")
  fail("no texts/en.json, the table every language is checked against")
endif()
language_object("${referenceFile}" reference)
set(texts "{")
set(separator "")
set(faults "")
foreach(file IN LISTS textFiles)
  get_filename_component(language "${file}" NAME_WE)
  if(NOT language MATCHES "^[a-z][a-z](-[A-Za-z0-9]+)?$")
    fail("${file}: the file name is not a language code")
  endif()
  language_object("${file}" object)
  page_text_faults("${file}" "${object}" "${referenceFile}" "${reference}" found)
  list(APPEND faults ${found})
  string(REPLACE "\n" "\n  " object "${object}")
  string(APPEND texts "${separator}\n  \"${language}\": ${object}")
  set(separator ",")
endforeach()
string(APPEND texts "\n}")
if(faults)
  list(JOIN faults "\n  " text)
  fail("the texts do not match en.json:\n  ${text}")
endif()

# The files of one part of the page, in order, joined by line feeds.
function(joined_files outVar)
  set(joined "")
  set(separator "")
  foreach(name IN LISTS ARGN)
    file(READ "${SOURCE_DIR}/${name}" content)
    string(APPEND joined "${separator}${content}")
    set(separator "\n")
  endforeach()
  set(${outVar} "${joined}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/index.html" page)
joined_files(style style.css dialog.css)
# app.js first, since its "use strict" must come first. The files after it (the language choice,
# the in-page questions, the checks of the Wi-Fi entries, where the computer is, the unit on the
# home network) declare functions, which the script hoists, and constants that are read only once
# the page is in use, after the whole script has run.
joined_files(script app.js language.js dialog.js wifi_checks.js networks.js home.js)
# The markup alone, since a script may well hold text such as "onclick=".
string(TOLOWER "${page}" lower)
if(lower MATCHES "<[^>]*[ \t\n](on[a-z]+|style)=")
  fail("index.html holds an inline event handler or style attribute")
endif()
foreach(part style script)
  string(TOLOWER "${${part}}" lower)
  if(lower MATCHES "</(style|script)")
    fail("${part} must not hold a closing </style> or </script> tag")
  endif()
endforeach()

fill_mark("${script}" "/* @TEXTS@ */ {}" "${texts}" script)
fill_mark("${page}" "/* @STYLE@ */" "${style}" page)
fill_mark("${page}" "/* @SCRIPT@ */" "${script}" page)

# One inline style and one inline script, and nothing inline beside them: the page is served
# with a policy that allows exactly those by their hashes.
string(TOLOWER "${page}" lower)
count_of("${lower}" "<style[ >]" styles)
count_of("${lower}" "<script[ >]" scripts)
if(NOT styles EQUAL 1 OR NOT scripts EQUAL 1)
  fail("the page must hold exactly one <style> and one <script>, has ${styles} and ${scripts}")
endif()

file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
