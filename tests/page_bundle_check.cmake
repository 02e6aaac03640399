# Runs the page's assembly step (SCRIPT) on copies of the page's sources (SOURCES) in WORK, each
# with one fault in the imports of its modules, and checks that every fault stops the build with
# a reason naming it, while the sources as they are assemble.
# Usage: cmake -DSCRIPT=... -DESBUILD=... -DSOURCES=... -DWORK=... -P page_bundle_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(failures "")

# Assembles a copy of the sources in which the module `file` starts with the line `line` (none
# when `file` is empty); sets `resultOut` to the step's exit status and `errorOut` to what it said.
function(assembleWith name file line resultOut errorOut)
  set(copy "${WORK}/${name}")
  file(COPY "${SOURCES}/" DESTINATION "${copy}")
  if(file)
    file(READ "${copy}/${file}" content)
    file(WRITE "${copy}/${file}" "${line}\n${content}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${copy} -DOUTPUT=${copy}/page.html -DESBUILD=${ESBUILD} -P ${SCRIPT}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  set(${resultOut} "${result}" PARENT_SCOPE)
  set(${errorOut} "${error}" PARENT_SCOPE)
endfunction()

assembleWith(original "" "" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page's own modules do not assemble: ${error}")
endif()

# Each case adds one import and names what the reason must say (a regular expression).
function(expectRefused name file line reason)
  assembleWith(${name} ${file} "${line}" result error)
  if(result EQUAL 0)
    list(APPEND failures "${name}: '${line}' in ${file} was assembled into a page")
  elseif(NOT error MATCHES "${reason}")
    list(APPEND failures "${name}: the reason does not say '${reason}': ${error}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expectRefused(missingExport scan.js "import { nothingHere } from \"./wait.js\";"
  "No matching export in \"wait.js\" for import \"nothingHere\"")
expectRefused(missingFile scan.js "import { sleep } from \"./gone.js\";" "Could not resolve \"./gone.js\"")
expectRefused(circle home.js "import { detect } from \"./step_one.js\";"
  "in a circle: (home\\.js -> step_one\\.js -> home\\.js|step_one\\.js -> home\\.js -> step_one\\.js)")
expectRefused(longCircle state.js "import { applyWifi } from \"./step_two.js\";"
  "in a circle: .*state\\.js -> .*step_two\\.js")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The check of the page's modules:\n  ${text}")
endif()
