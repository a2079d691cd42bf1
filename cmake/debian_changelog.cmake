# Writes the Debian changelog of the .deb (a native package: its version has
# no Debian revision, so usr/share/doc/bmp565/changelog.gz must be in the
# format of debian/changelog). One entry per release heading of CHANGELOG.md,
# "## [X.Y.Z] - YYYY-MM-DD", newest first, each pointing to the Markdown
# changelog installed beside it. A version with no heading yet (a build
# between releases) gets an entry of its own, dated at the build (or at
# SOURCE_DATE_EPOCH).
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DVERSION=1.0.0
#         -DMAINTAINER="name <address>" -P debian_changelog.cmake
foreach(var INPUT OUTPUT VERSION MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${var}=")
  endif()
endforeach()

file(STRINGS ${INPUT} headings REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(text "")
set(found OFF)
foreach(heading IN LISTS headings)
  string(REGEX MATCH "^## \\[([0-9.]+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)" _ "${heading}")
  set(version ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_2})
  set(month ${CMAKE_MATCH_3})
  set(day ${CMAKE_MATCH_4})
  # Leading zeros would make math() read the month and day as octal.
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  if(version STREQUAL VERSION)
    set(found ON)
  endif()
  # The day of the week (Sakamoto's method), as the date line needs it.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  string(APPEND text "bmp565 (${version}) unstable; urgency=medium\n\n"
                     "  * Release ${version}. The changes are listed in\n"
                     "    /usr/share/doc/bmp565/CHANGELOG.md.gz.\n\n"
                     " -- ${MAINTAINER}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n\n")
endforeach()
if(NOT found)
  string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(CONCAT text "bmp565 (${VERSION}) unstable; urgency=medium\n\n"
              "  * Build of ${VERSION} between releases. The changes are listed under\n"
              "    [Unreleased] in /usr/share/doc/bmp565/CHANGELOG.md.gz.\n\n"
              " -- ${MAINTAINER}  ${now}\n\n${text}")
endif()
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
