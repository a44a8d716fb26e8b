# cmake -DINPUT=README.md -DOUTPUT=FILE -DCHANGELOG_FILE=NAME -DLICENSE_FILE=NAME
#       [-DWINDOWS=ON] -P readme.cmake   (or include() it with those set)
# The README as a package installs it, standing alone: the pages in docs/
# are not installed, so a link to one becomes its name in divsum's source;
# the closing line names the changelog and the licence as this package
# holds them; and the Windows zip's README speaks of divsum.exe, not of a
# man page it lacks.
file(READ "${INPUT}" divsum_text)

string(REGEX REPLACE "!?\\[([^]]*)\\]\\(([^)#:]+)(#[^)]*)?\\)" "\\1 (`\\2`)"
    divsum_text "${divsum_text}")

set(divsum_documents "- What changed in each release: `${CHANGELOG_FILE}`. The licence: `${LICENSE_FILE}` (MIT).
- The pages named `docs/...` are in divsum's source (its source tarball or a
  clone), not in this package.")
string(FIND "${divsum_text}" "\n- What changed in each release: " divsum_at)
if(divsum_at EQUAL -1)
    message(FATAL_ERROR "${INPUT} has no line '- What changed in each release: ...'")
endif()
string(REGEX REPLACE "\n- What changed in each release: [^\n]*" "\n${divsum_documents}"
    divsum_text "${divsum_text}")

if(WINDOWS)
    set(divsum_exe "- `bin\\divsum.exe` is the program, a 32-bit x86 console executable: run it\n  from a console with the number on its standard input, as Input shows.")
    string(REPLACE "\\" "\\\\" divsum_exe "${divsum_exe}")
    string(REGEX REPLACE "\n- `man divsum`:[^\n]*(\n  [^\n]*)*" "\n${divsum_exe}" divsum_new
        "${divsum_text}")
    if(divsum_new STREQUAL divsum_text)
        message(FATAL_ERROR "${INPUT} has no '- `man divsum`:' item")
    endif()
    set(divsum_text "${divsum_new}")
endif()

file(WRITE "${OUTPUT}" "${divsum_text}")
