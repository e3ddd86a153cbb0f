# Writes a C++ source holding one text file as a null-terminated char array.
# cmake -DOUTPUT=out.cpp -DINPUT=file -DSYMBOL=kName -DHEADER=Name.h -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n  " bytes "${bytes}")
set(body "// Generated from ${INPUT} by cmake/EmbedText.cmake; do not edit.\n#include \"${HEADER}\"\n\nconst char ${SYMBOL}[] = {\n  ${bytes}'\\0'};\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
