# Runs the build's policy step (SCRIPT) on variants of the embedded page (PAGE) in WORK and
# checks that the policy follows the page byte for byte and refuses what it would block.
# Usage: cmake -DSCRIPT=... -DPAGE=... -DWORK=... -P page_policy_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(READ "${PAGE}" page)
set(failures "")

# Runs the step on `text`; sets `policyOut` to the policy, or `errorOut` to why it failed.
function(policyOf name text policyOut errorOut)
  file(WRITE "${WORK}/${name}.html" "${text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DINPUT=${WORK}/${name}.html -DINPUT_NAME=${name}.html
            -DOUTPUT=${WORK}/${name}.cpp -DNAMESPACE=check -DSYMBOL=kPolicy -P ${SCRIPT}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  set(policy "")
  if(result EQUAL 0)
    file(READ "${WORK}/${name}.cpp" source)
    string(REGEX MATCH "\"(default-src[^\"]*)\"" unused "${source}")
    set(policy "${CMAKE_MATCH_1}")
  endif()
  set(${policyOut} "${policy}" PARENT_SCOPE)
  set(${errorOut} "${error}" PARENT_SCOPE)
endfunction()

function(sourcesOf policy directive out)
  string(REGEX MATCH "${directive} ([^;]*);" unused "${policy}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# `text` with its first `from` replaced by `to` (same length: one byte changed).
function(changed text from to out)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the page has no '${from}' to change")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(LENGTH "${from}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${text}" ${after} -1 rest)
  set(${out} "${before}${to}${rest}" PARENT_SCOPE)
endfunction()

macro(fail what)
  list(APPEND failures "${what}")
endmacro()

policyOf(original "${page}" policy error)
if(policy STREQUAL "")
  message(FATAL_ERROR "the page itself gives no policy: ${error}")
endif()
sourcesOf("${policy}" script-src scripts)
sourcesOf("${policy}" style-src styles)

# One byte changed inside each element: that element's hash changes, the other's stays.
foreach(tag other IN ZIP_LISTS "script;style" "style;script")
  changed("${page}" "\n</${tag}>" " </${tag}>" variant)
  policyOf(${tag}_byte "${variant}" variantPolicy error)
  sourcesOf("${variantPolicy}" ${tag}-src changedSources)
  sourcesOf("${variantPolicy}" ${other}-src otherSources)
  if(changedSources STREQUAL "" OR changedSources STREQUAL ${tag}s)
    fail("one byte changed in the ${tag} left its hash as it was: ${changedSources} ${error}")
  endif()
  if(NOT otherSources STREQUAL ${other}s)
    fail("one byte changed in the ${tag} changed the ${other}'s hash")
  endif()
endforeach()

# Browsers hash after turning CR LF into LF, so a page saved with CR LF keeps its policy.
string(REPLACE "\n" "\r\n" crlfPage "${page}")
policyOf(crlf "${crlfPage}" crlfPolicy error)
if(NOT crlfPolicy STREQUAL policy)
  fail("CR LF line ends changed the policy: ${crlfPolicy} ${error}")
endif()

# A second inline script is allowed by a second hash, after the first.
changed("${page}" "</script>" "</script><script>let second;</script>" twoScripts)
policyOf(two_scripts "${twoScripts}" twoPolicy error)
sourcesOf("${twoPolicy}" script-src twoSources)
string(FIND "${twoSources}" "${scripts} 'sha256-" at)
string(REGEX MATCHALL "'sha256-" hashes "${twoSources}")
list(LENGTH hashes hashCount)
if(NOT at EQUAL 0 OR NOT hashCount EQUAL 2)
  fail("a second script got no hash of its own: ${twoSources} ${error}")
endif()

# Attributes the policy would block fail the build with the reason.
foreach(attribute "onerror=\"x()\"" "onclick = 'y()'" "style=\"color:red\"" "STYLE='x'")
  changed("${page}" "<body" "<body ${attribute}" refused)
  policyOf(attribute "${refused}" refusedPolicy error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(NOT refusedPolicy STREQUAL "")
    fail("the attribute ${attribute} was let through")
  endif()
  if(NOT error MATCHES "blocked by the page's policy")
    fail("no reason given for ${attribute}: ${error}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The page's policy step:\n  ${text}")
endif()
message(STATUS "script-src ${scripts}; style-src ${styles}")
