# Writes a C++ source that holds the bytes of INPUT as the string view SYMBOL in namespace
# NAMESPACE, so the program serves the file from memory and never reads it at run time.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT_NAME} at build time; do not edit.
#include <string_view>

namespace ${NAMESPACE} {

namespace {
constexpr char kBytes[] = {
    ${bytes}'\\0'};
} // namespace

extern const std::string_view ${SYMBOL}{kBytes, ${byteCount}};

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
