# Runs the page's assembly step (SCRIPT) on copies of the page's sources (SOURCES) in WORK, each
# with one table of texts broken, and checks that every broken table stops the build with a
# reason naming the file and the text, while the sources as they are assemble.
# Usage: cmake -DSCRIPT=... -DSOURCES=... -DWORK=... -P page_texts_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(failures "")

# Assembles a copy of the sources in which `file` of texts/ holds `content` (unchanged when
# `file` is empty); sets `resultOut` to the step's exit status and `errorOut` to what it said.
function(assembleWith name file content resultOut errorOut)
  set(copy "${WORK}/${name}")
  file(COPY "${SOURCES}/" DESTINATION "${copy}")
  if(file)
    file(WRITE "${copy}/texts/${file}" "${content}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${copy} -DOUTPUT=${copy}/page.html -P ${SCRIPT}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  set(${resultOut} "${result}" PARENT_SCOPE)
  set(${errorOut} "${error}" PARENT_SCOPE)
endfunction()

assembleWith(original "" "" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page's own texts do not assemble: ${error}")
endif()

file(READ "${SOURCES}/texts/de.json" de)
file(READ "${SOURCES}/texts/fi.json" fi)
file(READ "${SOURCES}/texts/en.json" en)
string(JSON english GET "${en}" connectedWithIp)
string(REPLACE "**" "" unmarked "${english}")

# Each case breaks one file and names what the reason must say (a regular expression).
function(expectRefused name file content reason)
  assembleWith(${name} ${file} "${content}" result error)
  if(result EQUAL 0)
    list(APPEND failures "${name}: a broken ${file} was assembled into a page")
  elseif(NOT error MATCHES "${reason}")
    list(APPEND failures "${name}: the reason does not say '${reason}': ${error}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

string(JSON broken REMOVE "${de}" step1Title)
expectRefused(missing de.json "${broken}" "de.json: 'step1Title' is missing")
string(JSON broken SET "${fi}" strayText "\"Ylimääräinen\"")
expectRefused(extra fi.json "${broken}" "fi.json: 'strayText' is not in en.json")
string(JSON broken SET "${de}" subtitle "\"  \"")
expectRefused(empty de.json "${broken}" "de.json: 'subtitle' is empty")
string(JSON broken SET "${fi}" cannotReach "\"ATS-laitetta {address} ei tavoiteta.\"")
expectRefused(renamed fi.json "${broken}"
  "fi.json: 'cannotReach' has \\[{address}\\] where en.json has \\[{ip} {network}\\]")
string(JSON broken SET "${de}" httpStatus "\"HTTP\"")
expectRefused(dropped de.json "${broken}" "de.json: 'httpStatus' has \\[\\] where en.json has \\[{status}\\]")
string(JSON broken SET "${fi}" connectedWithIp "\"${unmarked}\"")
expectRefused(unbolded fi.json "${broken}"
  "fi.json: 'connectedWithIp' has \\[{ip}\\] where en.json has \\[\\*\\* \\*\\* {ip}\\]")
string(JSON broken REMOVE "${en}" title)
expectRefused(english en.json "${broken}" "de.json: 'title' is not in en.json")
expectRefused(notJson sv.json "{\"title\": " "sv.json is not a JSON object")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The check of the page's texts:\n  ${text}")
endif()
