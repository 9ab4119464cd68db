# Run by CPack on the installed files before it makes the DEB (CPACK_PRE_BUILD_SCRIPTS): what
# Debian asks of a package beyond the install tree.
#   - the program stripped of the sections that only name the compiler (as dh_strip does);
#   - the manual page compressed (gzip -9n: no name, no time stamp);
#   - /usr/share/doc/wiblet holds the copyright file (machine-readable, with the licence) and the
#     changelog in Debian's format, compressed, made from CHANGELOG.md's releases.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
cmake_policy(SET CMP0007 NEW)  # the changelog's blank lines count

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/wiblet")
  message(FATAL_ERROR "No installed program under ${root}")
endif()
set(doc "${root}/share/doc/wiblet")

function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${root}/bin/wiblet"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip failed on the program")
endif()
compress("${root}/share/man/man6/wiblet.6")

# The copyright file: the licence's terms as a paragraph of lines that begin with a blank, a
# blank line as " .".
file(READ "${CPACK_WIBLET_SOURCE_DIR}/LICENSE" license)
string(FIND "${license}" "Permission is hereby granted" start)  # the terms, without title and holder
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license " ${license}")
set(WIBLET_LICENSE_TEXT "${license}")
set(WIBLET_MAINTAINER "${CPACK_WIBLET_MAINTAINER}")
set(WIBLET_HOMEPAGE "${CPACK_WIBLET_HOMEPAGE}")
configure_file("${CPACK_WIBLET_SOURCE_DIR}/packaging/copyright.in" "${doc}/copyright" @ONLY)

# The changelog: each "## <version> (<date>)" section of CHANGELOG.md becomes an entry, and each
# of its paragraphs and "- " items one item of the entry, its words wrapped anew within 80 columns
# ("  * " before the first line, four blanks before the others).
# NOTE: the lines become a list, whose separator must not be taken from the text: a ";" of the
# text is carried as "<semicolon>" until the changelog is written.
file(READ "${CPACK_WIBLET_SOURCE_DIR}/CHANGELOG.md" text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(changelog "")
set(version "")
set(item "")
function(close_item)
  string(STRIP "${item}" item)
  if(NOT item STREQUAL "")
    string(REGEX REPLACE "[ \t]+" ";" words "${item}")
    set(line "  *")
    foreach(word IN LISTS words)
      string(LENGTH "${line} ${word}" length)
      if(length GREATER 80 AND NOT line MATCHES "^ *\\*?$")
        string(APPEND items "${line}\n")
        set(line "   ")
      endif()
      string(APPEND line " ${word}")
    endforeach()
    string(APPEND items "${line}\n")
  endif()
  set(items "${items}" PARENT_SCOPE)
  set(item "" PARENT_SCOPE)
endfunction()
function(close_entry)
  close_item()
  if(version)
    execute_process(COMMAND date -u -R -d "${date} 12:00" OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "The release date '${date}' of ${version} is no date")
    endif()
    string(APPEND changelog "wiblet (${version}) unstable; urgency=medium\n\n${items}\n"
                            " -- ${CPACK_WIBLET_MAINTAINER}  ${stamp}\n\n")
    set(changelog "${changelog}" PARENT_SCOPE)
  endif()
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9-]+)\\)")
    close_entry()
    set(item "")
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    set(items "")
  elseif(NOT version)
  elseif(line STREQUAL "")
    close_item()
  elseif(line MATCHES "^- (.*)")
    close_item()
    set(item "${CMAKE_MATCH_1}")
  else()
    string(STRIP "${line}" text)
    string(APPEND item " ${text}")
  endif()
endforeach()
close_entry()
if(NOT changelog MATCHES "^wiblet \\(${CPACK_PACKAGE_VERSION}\\)")
  message(FATAL_ERROR "CHANGELOG.md's newest release is not ${CPACK_PACKAGE_VERSION}")
endif()
string(STRIP "${changelog}" changelog)
string(REPLACE "<semicolon>" ";" changelog "${changelog}")
file(WRITE "${doc}/changelog" "${changelog}\n")
compress("${doc}/changelog")
file(REMOVE "${doc}/LICENSE" "${doc}/CHANGELOG.md")
