# Runs the page's assembly step (SCRIPT) on copies of the page's sources (SOURCES) in WORK, each
# with one fault in the imports of its modules, and checks that every fault stops the build with
# a reason naming it, while the sources as they are assemble.
# Usage: cmake -DSCRIPT=... -DESBUILD=... -DSOURCES=... -DWORK=... -P page_bundle_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/page_assembly.cmake)

assembleWith(original "" "" result error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the page's own modules do not assemble: ${error}")
endif()

# Each case puts one import first in a module and names what the reason must say.
function(expectImportRefused name file line reason)
  file(READ "${SOURCES}/${file}" content)
  expectRefused(${name} ${file} "${line}\n${content}" "${reason}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expectImportRefused(missingExport scan.js "import { nothingHere } from \"./wait.js\";"
  "No matching export in \"wait.js\" for import \"nothingHere\"")
expectImportRefused(missingFile scan.js "import { sleep } from \"./gone.js\";" "Could not resolve \"./gone.js\"")
expectImportRefused(circle home.js "import { detect } from \"./step_one.js\";"
  "in a circle: (home\\.js -> step_one\\.js -> home\\.js|step_one\\.js -> home\\.js -> step_one\\.js)")
expectImportRefused(longCircle state.js "import { applyWifi } from \"./step_two.js\";"
  "in a circle: .*state\\.js -> .*step_two\\.js")

reportFailures("the page's modules")
