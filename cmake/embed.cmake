# Turns one file into a C++ source that defines it as read-only bytes.
#
#   cmake -DNAME=iconData -DINPUT=assets/fswitch.icns -DOUTPUT=icon.cc \
#         -P cmake/embed.cmake
#
# The result defines `const fsw::Bytes NAME` (see assets.h); an empty
# file gives an empty span.
get_filename_component(file_name "${INPUT}" NAME)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  set(body "const Bytes ${NAME}{};\n")
else()
  # 16 bytes a line: "0x00,0x01,...".
  string(REPEAT "[0-9a-f]" 32 line_of_digits)
  string(REGEX REPLACE "(${line_of_digits})" "\\1\n" lines "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
  set(body "namespace {\nconst uint8_t kData[] = {\n${bytes}\n};\n}  // namespace\n\nconst Bytes ${NAME}{kData, sizeof kData};\n")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from assets/${file_name} at build time; do not edit.\n"
  "#include \"assets.h\"\n\nnamespace fsw {\n\n${body}\n}  // namespace fsw\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
