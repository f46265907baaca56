# Run by CPack once the files of the Debian package are staged, to add what
# Debian wants beyond the installed files:
#  - every manual page compressed with gzip -9n (no name, no time stamp);
#  - usr/share/doc/qcirfmt/copyright: LICENSE in the machine-readable
#    copyright format, written here so that the licence text has one source;
#  - usr/share/doc/qcirfmt/changelog.Debian.gz: packaging/changelog, compressed.
set(staged_root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_QCIRFMT_SOURCE_DIR}")

function(gzip_in_place file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Manual pages.

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+\\.[1-9]$")
if(NOT pages)
  message(FATAL_ERROR "no manual page staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

# ---------------------------------------------------------------------------
# Copyright. LICENSE holds a title, the copyright line and the licence text;
# the copyright file has the copyright line's holders under "Copyright:" and
# the text as the body of an Expat licence stanza, every line indented by a
# blank and every empty line written as " .".

set(doc "${staged_root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(READ "${source}/LICENSE" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "no copyright line in ${source}/LICENSE")
endif()
set(holders "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no licence text in ${source}/LICENSE")
endif()
string(SUBSTRING "${license}" ${start} -1 text)
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  " ${text}\n")

# ---------------------------------------------------------------------------
# Changelog.

file(COPY "${source}/packaging/changelog" DESTINATION "${doc}")
file(RENAME "${doc}/changelog" "${doc}/changelog.Debian")
gzip_in_place("${doc}/changelog.Debian")
