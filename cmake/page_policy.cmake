# Writes a C++ source that holds, as the string view SYMBOL in namespace NAMESPACE, the content
# security policy for the page in INPUT: its inline <script> and <style> elements are allowed by
# the SHA-256 of their exact text, everything else the page does not need is refused.
# Fails when the page holds inline event-handler or style attributes, which such a policy blocks.
# Included by another step, it only defines pagePolicy(page out).
cmake_minimum_required(VERSION 3.25)

# Browsers hash an element's text after the HTML parser has turned CR LF and lone CR into LF.
function(normalizedNewlines text out)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\r" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The hexadecimal digits `hex` (whole bytes) as standard base64 with padding.
function(hexToBase64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hexLength)
  set(encoded "")
  set(offset 0)
  while(offset LESS hexLength)
    string(SUBSTRING "${hex}" ${offset} 6 group)
    string(LENGTH "${group}" groupLength)
    math(EXPR bytes "${groupLength} / 2")
    # Pad the group to three bytes; the padding's characters become '=' below.
    string(SUBSTRING "${group}000000" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 character)
      string(APPEND encoded "${character}")
    endforeach()
    if(bytes LESS 3)
      math(EXPR keep "${bytes} + 1")
      string(LENGTH "${encoded}" encodedLength)
      math(EXPR cut "${encodedLength} - 4 + ${keep}")
      string(SUBSTRING "${encoded}" 0 ${cut} encoded)
      math(EXPR padding "3 - ${bytes}")
      foreach(unused RANGE 1 ${padding})
        string(APPEND encoded "=")
      endforeach()
    endif()
    math(EXPR offset "${offset} + 6")
  endwhile()
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

# Hash sources ('sha256-...' separated by spaces) of every inline `tag` element in `page`, in
# order; `markup` receives the page with those elements' contents removed.
function(inlineHashes page tag out markupOut)
  string(TOLOWER "${page}" lowered) # same offsets: only ASCII letters change
  set(sources "")
  set(markup "")
  set(rest "${page}")
  set(restLowered "${lowered}")
  while(TRUE)
    string(FIND "${restLowered}" "<${tag}" open)
    if(open EQUAL -1)
      break()
    endif()
    string(LENGTH "<${tag}" tagLength)
    math(EXPR afterName "${open} + ${tagLength}")
    string(SUBSTRING "${restLowered}" ${afterName} 1 next)
    if(NOT next MATCHES "^[ \t\n\r/>]$")
      # Another element whose name starts the same; keep looking after it.
      string(SUBSTRING "${rest}" 0 ${afterName} skipped)
      string(APPEND markup "${skipped}")
      string(SUBSTRING "${rest}" ${afterName} -1 rest)
      string(SUBSTRING "${restLowered}" ${afterName} -1 restLowered)
      continue()
    endif()
    string(SUBSTRING "${restLowered}" ${afterName} -1 tail)
    string(FIND "${tail}" ">" startEnd)
    string(SUBSTRING "${tail}" 0 ${startEnd} attributes)
    if(attributes MATCHES "src[ \t\n\r]*=")
      message(FATAL_ERROR "${INPUT}: a <${tag}> loads a file; the page must be self-contained")
    endif()
    math(EXPR contentStart "${afterName} + ${startEnd} + 1")
    string(SUBSTRING "${restLowered}" ${contentStart} -1 tail)
    string(FIND "${tail}" "</${tag}" contentLength)
    if(contentLength EQUAL -1)
      message(FATAL_ERROR "${INPUT}: a <${tag}> element is not closed")
    endif()
    string(SUBSTRING "${rest}" ${contentStart} ${contentLength} content)
    normalizedNewlines("${content}" content)
    string(SHA256 hex "${content}")
    hexToBase64(${hex} base64)
    string(APPEND sources " 'sha256-${base64}'")

    string(SUBSTRING "${rest}" 0 ${contentStart} before)
    string(APPEND markup "${before}")
    math(EXPR contentEnd "${contentStart} + ${contentLength}")
    string(SUBSTRING "${rest}" ${contentEnd} -1 rest)
    string(SUBSTRING "${restLowered}" ${contentEnd} -1 restLowered)
  endwhile()
  string(APPEND markup "${rest}")
  string(STRIP "${sources}" sources)
  set(${out} "${sources}" PARENT_SCOPE)
  set(${markupOut} "${markup}" PARENT_SCOPE)
endfunction()

# Attributes that run code or style an element on their own are refused by the policy, so the
# build refuses them first, with the reason.
function(refuseInlineAttributes markup)
  string(TOLOWER "${markup}" lowered)
  if(lowered MATCHES "<[a-z][^>]*[ \t\n\r/](on[a-z]+)[ \t\n\r]*=")
    message(FATAL_ERROR "${INPUT}: the event-handler attribute '${CMAKE_MATCH_1}' would be "
                        "blocked by the page's policy: attach the handler in the script")
  endif()
  if(lowered MATCHES "<[a-z][^>]*[ \t\n\r/]style[ \t\n\r]*=")
    message(FATAL_ERROR "${INPUT}: a style attribute would be blocked by the page's policy: "
                        "use a class from the style sheet")
  endif()
endfunction()

# The policy for `page`: its inline script and style allowed by their hashes, nothing else inline.
function(pagePolicy page out)
  inlineHashes("${page}" script scriptSources markup)
  inlineHashes("${markup}" style styleSources markup)
  if(scriptSources STREQUAL "" OR styleSources STREQUAL "")
    message(FATAL_ERROR "${INPUT}: expected an inline <script> and an inline <style>")
  endif()
  refuseInlineAttributes("${markup}")
  set(${out} "default-src 'none'; script-src ${scriptSources}; style-src ${styleSources}; \
img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"
      PARENT_SCOPE)
endfunction()

# Included by another step for pagePolicy alone.
if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

file(READ "${INPUT}" page)
pagePolicy("${page}" policy)

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT_NAME} at build time; do not edit.
#include <string_view>

namespace ${NAMESPACE} {

extern const std::string_view ${SYMBOL} =
    \"${policy}\";

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
