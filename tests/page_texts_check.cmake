# Runs the page's assembly step (SCRIPT) on copies of the page's sources (SOURCES) in WORK, each
# with one table of texts broken, and checks that every broken table stops the build with a
# reason naming the file and the text, while the sources as they are assemble.
# Usage: cmake -DSCRIPT=... -DSOURCES=... -DWORK=... -P page_texts_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/page_assembly.cmake)

assembleWith(original "" "" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page's own texts do not assemble: ${error}")
endif()

file(READ "${SOURCES}/texts/de.json" de)
file(READ "${SOURCES}/texts/fi.json" fi)
file(READ "${SOURCES}/texts/en.json" en)
string(JSON english GET "${en}" connectedWithIp)
string(REPLACE "**" "" unmarked "${english}")

# Each case breaks one table and names what the reason must say.
string(JSON broken REMOVE "${de}" step1Title)
expectRefused(missing texts/de.json "${broken}" "de.json: 'step1Title' is missing")
string(JSON broken SET "${fi}" strayText "\"Ylimääräinen\"")
expectRefused(extra texts/fi.json "${broken}" "fi.json: 'strayText' is not in en.json")
string(JSON broken SET "${de}" subtitle "\"  \"")
expectRefused(empty texts/de.json "${broken}" "de.json: 'subtitle' is empty")
string(JSON broken SET "${fi}" cannotReach "\"ATS-laitetta {address} ei tavoiteta.\"")
expectRefused(renamed texts/fi.json "${broken}"
  "fi.json: 'cannotReach' has \\[{address}\\] where en.json has \\[{ip} {network}\\]")
string(JSON broken SET "${de}" httpStatus "\"HTTP\"")
expectRefused(dropped texts/de.json "${broken}" "de.json: 'httpStatus' has \\[\\] where en.json has \\[{status}\\]")
string(JSON broken SET "${fi}" connectedWithIp "\"${unmarked}\"")
expectRefused(unbolded texts/fi.json "${broken}"
  "fi.json: 'connectedWithIp' has \\[{ip}\\] where en.json has \\[\\*\\* \\*\\* {ip}\\]")
string(JSON broken REMOVE "${en}" title)
expectRefused(english texts/en.json "${broken}" "de.json: 'title' is not in en.json")
expectRefused(notJson texts/sv.json "{\"title\": " "sv.json is not a JSON object")

reportFailures("the page's texts")
