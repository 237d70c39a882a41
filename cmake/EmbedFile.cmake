# Run at build time by olvo_embed_resources: turns one file into a C++
# source that defines a byte array and registers it under its name.
#   cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<c identifier> -DNAME=<resource name> -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${NAME}; do not edit.
#include \"olvo/resources.h\"
namespace {
const unsigned char kData[] = {
${bytes}
0x00};
const olvo::EmbeddedResource kEntry{\"${NAME}\", kData, ${size}};
const bool kRegistered = olvo::RegisterEmbeddedResource(&kEntry);
}  // namespace
// Referenced by the library so the linker keeps this object.
extern \"C\" const olvo::EmbeddedResource* ${SYMBOL}() { (void)kRegistered; return &kEntry; }
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
