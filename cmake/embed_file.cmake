# Writes a C++ source that holds the bytes of INPUT as the string view SYMBOL in namespace
# NAMESPACE, so the program serves the file from memory and never reads it at run time.
# Included by another step, it only defines byte_initializer(hex out byteCountOut).
cmake_minimum_required(VERSION 3.25)

# The C++ initializer of a char array holding the bytes written as hexadecimal digits in `hex`,
# ending with a NUL that the byte count leaves out.
function(byte_initializer hex out byteCountOut)
  string(LENGTH "${hex}" hexLength)
  math(EXPR byteCount "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  set(${out} "{\n    ${bytes}'\\0'}" PARENT_SCOPE)
  set(${byteCountOut} ${byteCount} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

file(READ "${INPUT}" content HEX)
byte_initializer("${content}" bytes byteCount)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT_NAME} at build time; do not edit.
#include <string_view>

namespace ${NAMESPACE} {

namespace {
constexpr char kBytes[] = ${bytes};
} // namespace

extern const std::string_view ${SYMBOL}{kBytes, ${byteCount}};

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
