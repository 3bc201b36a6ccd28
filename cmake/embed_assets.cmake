# Turns the built page (DIST) into a C++ source (OUT) that carries every file's bytes,
# pulled in by the assembler's .incbin so that even megabytes compile in a moment.
# Text files (scripts, style sheets, the page, fonts in TrueType) are carried gzipped,
# in a folder beside OUT; the window host inflates them as it serves them, so the
# program keeps about a quarter of the page's bytes in memory instead of all of them.
# FORMAT names the object format the assembler writes: "elf" (Linux, the default) or
# "pe" (Windows), whose assembler has no .pushsection and names read-only data .rdata.

if(FORMAT STREQUAL "pe")
  set(open_section ".section .rdata,\\\"dr\\\"")
  set(close_section ".text")
else()
  set(open_section ".pushsection .rodata")
  set(close_section ".popsection")
endif()

file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no built page in ${DIST}")
endif()

set(packed_dir "${OUT}.gz")
file(REMOVE_RECURSE "${packed_dir}")
file(MAKE_DIRECTORY "${packed_dir}")

set(text "// Generated from the built page at build time. Do not edit.\n")
string(APPEND text "#include \"bridge/embedded_assets.hpp\"\n\n#include <array>\n\n")
set(index 0)
set(table "")
foreach(file IN LISTS files)
  file(SIZE "${DIST}/${file}" size)
  set(stored "${DIST}/${file}")
  set(gzipped false)
  if(file MATCHES "\\.(html|js|mjs|css|json|svg|ttf|txt|map)$")
    set(stored "${packed_dir}/${index}.gz")
    file(ARCHIVE_CREATE OUTPUT "${stored}" PATHS "${DIST}/${file}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    set(gzipped true)
  endif()
  file(SIZE "${stored}" stored_size)
  string(APPEND text "asm(\"${open_section}\\n.balign 16\\nketril_page_file_${index}:\\n.incbin \\\"${stored}\\\"\\n.byte 0\\n${close_section}\\n\");\n")
  string(APPEND text "extern \"C\" const unsigned char ketril_page_file_${index}[];\n")
  string(APPEND table "        {\"/${file}\", mimeTypeFor(\"${file}\"), ketril_page_file_${index}, ${stored_size}u, ${gzipped}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "\nnamespace ketril {\n\nstd::span<const EmbeddedAsset> embeddedAssets() {\n")
string(APPEND text "    static const std::array<EmbeddedAsset, ${count}> assets{{\n${table}    }};\n")
string(APPEND text "    return assets;\n}\n\n}  // namespace ketril\n")

# Rewrite only when the content changed, so an unchanged page does not relink.
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
