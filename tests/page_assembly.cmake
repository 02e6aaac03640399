# What the checks of the page's assembly share: the step (SCRIPT) run on a copy of the page's
# sources (SOURCES) in WORK with one file changed, and a fault expected to stop it. ESBUILD, when
# set, names the bundler for the step.
set(failures "")

# Assembles a copy of the sources in which `file` (a path below SOURCES) holds `content`
# (unchanged when `file` is empty); sets `resultOut` to the step's exit status and `errorOut` to
# what it said.
function(assembleWith name file content resultOut errorOut)
  set(copy "${WORK}/${name}")
  file(COPY "${SOURCES}/" DESTINATION "${copy}")
  if(file)
    file(WRITE "${copy}/${file}" "${content}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${copy} -DOUTPUT=${copy}/page.html -DESBUILD=${ESBUILD} -P ${SCRIPT}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  set(${resultOut} "${result}" PARENT_SCOPE)
  set(${errorOut} "${error}" PARENT_SCOPE)
endfunction()

# Adds to `failures` unless the step refuses the copy with `file` holding `content`, with a reason
# that matches `reason` (a regular expression).
function(expectRefused name file content reason)
  assembleWith(${name} ${file} "${content}" result error)
  if(result EQUAL 0)
    list(APPEND failures "${name}: a broken ${file} was assembled into a page")
  elseif(NOT error MATCHES "${reason}")
    list(APPEND failures "${name}: the reason does not say '${reason}': ${error}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Stops with every failure listed, when there is one; `subject` says what was checked.
function(reportFailures subject)
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The check of ${subject}:\n  ${text}")
  endif()
endfunction()
