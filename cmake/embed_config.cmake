# Writes the built-in configuration, the grants and the window icon into a C++ source.
# Invoked at build time: cmake -DSRC=<repo> -DOUT=<file> -P embed_config.cmake
file(READ "${SRC}/config/app.json" APP_JSON)
file(READ "${SRC}/config/grants.json" GRANTS_JSON)
file(READ "${SRC}/icons/32x32.rgba" ICON_HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ICON_BYTES "${ICON_HEX}")
file(WRITE "${OUT}.tmp" "// Generated from config/ and icons/. Do not edit.\n#include <cstddef>\nnamespace quillory::config_data {\nextern const char kAppJson[] = R\"cfgjson(${APP_JSON})cfgjson\";\nextern const char kGrantsJson[] = R\"cfgjson(${GRANTS_JSON})cfgjson\";\nextern const unsigned char kIconRgba[] = {${ICON_BYTES}};\nextern const std::size_t kIconRgbaSize = sizeof(kIconRgba);\n}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
