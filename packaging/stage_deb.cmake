# Run by CPack once the files of the Debian packages are staged, to add what
# Debian wants beyond the installed files, in every package:
#  - every manual page compressed with gzip -9n (no name, no time stamp);
#  - usr/share/doc/PACKAGE/copyright: LICENSE in the machine-readable
#    copyright format, written here so that the licence text has one source;
#  - usr/share/doc/PACKAGE/changelog.Debian.gz: packaging/changelog,
#    compressed.
# With one package per component (CPACK_DEB_COMPONENT_INSTALL), each is
# staged in a folder of the component's name; a package added as a component
# gets the same without a change here.
set(source "${CPACK_QCIRFMT_SOURCE_DIR}")
set(roots)  # staged root folders (with the install prefix)
set(names)  # their package names, in the same order
if(CPACK_DEB_COMPONENT_INSTALL)
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" var)
    set(name "${CPACK_DEBIAN_${var}_PACKAGE_NAME}")
    if(NOT name)
      string(TOLOWER "${CPACK_PACKAGE_NAME}-${component}" name)
    endif()
    list(APPEND roots "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
    list(APPEND names "${name}")
  endforeach()
else()
  set(roots "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(names "${CPACK_PACKAGE_NAME}")
endif()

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
foreach(page IN LISTS pages)
  gzip_in_place("${page}")
endforeach()

# ---------------------------------------------------------------------------
# Copyright. LICENSE holds a title, the copyright line and the licence text;
# the copyright file has the copyright line's holders under "Copyright:" and
# the text as the body of an Expat licence stanza, every line indented by a
# blank and every empty line written as " .".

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

# ---------------------------------------------------------------------------
# Copyright and changelog, in each package's own folder of /usr/share/doc.

list(LENGTH roots count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET roots ${i} root)
  list(GET names ${i} name)
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "package ${name}: nothing staged in ${root}")
  endif()
  set(doc "${root}/share/doc/${name}")
  file(MAKE_DIRECTORY "${doc}")
  file(WRITE "${doc}/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holders}\n"
    "License: Expat\n"
    " ${text}\n")
  file(COPY "${source}/packaging/changelog" DESTINATION "${doc}")
  file(RENAME "${doc}/changelog" "${doc}/changelog.Debian")
  gzip_in_place("${doc}/changelog.Debian")
endforeach()
