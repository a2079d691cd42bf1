# The listing of a pack's picture folder, taken at every build by cmake -P:
#   -DPICTURES=<folder> -DSTAMP=<file>
# Each file's name, size and time of change; STAMP is rewritten only when
# they differ from what it holds, so the pack converts again when a picture
# is added, deleted, renamed (two swapped by renaming keep their times:
# their names and sizes say it) or changed, and not otherwise.
file(GLOB files LIST_DIRECTORIES false "${PICTURES}/*")
set(listing "")
foreach(file IN LISTS files)
  file(SIZE "${file}" size)
  file(TIMESTAMP "${file}" time "%Y-%m-%d %H:%M:%S" UTC)
  get_filename_component(name "${file}" NAME)
  string(APPEND listing "${name} ${size} ${time}\n")
endforeach()
set(old "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" old)
endif()
if(NOT old STREQUAL listing)
  file(WRITE "${STAMP}" "${listing}")
endif()
