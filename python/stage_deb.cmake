# Run by CPack once the files of python3-qcirfmt are staged: adds what
# Debian wants in usr/share/doc/python3-qcirfmt, as packaging/stage_deb.cmake
# does for qcirfmt: LICENSE as the machine-readable copyright file, and
# packaging/changelog as changelog.Debian.gz (gzip -9n).
set(source "${CPACK_QCIRFMT_SOURCE_DIR}")
file(GLOB staged_roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/python3-qcirfmt")
if(NOT staged_roots)
  set(staged_roots "${CPACK_TEMPORARY_DIRECTORY}")
endif()
set(doc "${staged_roots}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/python3-qcirfmt")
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
  "Upstream-Name: qcirfmt\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  " ${text}\n")

file(COPY "${source}/packaging/changelog" DESTINATION "${doc}")
file(RENAME "${doc}/changelog" "${doc}/changelog.Debian")
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${doc}/changelog.Debian")
endif()
