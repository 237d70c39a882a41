# Run at build time by olvo_embed_resources: turns one file into a C++
# string literal (in pieces of 64 bytes, each byte escaped), which the
# target's generated source includes as one byte array's initialiser.
#   cmake -DINPUT=<file> -DOUTPUT=<inc> -DNAME=<resource name> -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
# Every byte as \xNN: a following byte never extends an escape, since each
# one starts with its own backslash.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n\"" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${NAME}; do not edit.\n\"${bytes}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
