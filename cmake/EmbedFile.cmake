# Writes a file's bytes as a C++ array (run with cmake -P at build time):
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<qualified name, e.g. wiblet::qt::kCarriedFont> -P EmbedFile.cmake
# OUTPUT defines `const unsigned char <name>[]` and `const std::size_t <name>Size`, both extern.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${NAME}")
set(space "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedFile.cmake from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace ${space} {\n\n"
     "extern const unsigned char ${name}[];\nextern const std::size_t ${name}Size;\n"
     "const unsigned char ${name}[] = {\n    ${bytes}\n};\nconst std::size_t ${name}Size = ${size};\n\n}  // namespace ${space}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
