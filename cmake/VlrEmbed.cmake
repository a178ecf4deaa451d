# Puts a file's bytes into a generated header as `inline constexpr unsigned char SYMBOL[]`
# (images the programs carry: the ribbon's button image, the mail client's icon). The header is
# made again when the file changes.
function(vlr_embed_file header symbol file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
  file(CONFIGURE OUTPUT ${header}
       CONTENT "#pragma once\n// Generated from ${shown}.\ninline constexpr unsigned char ${symbol}[] = {${bytes}};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()
