# Writes the documents that go beside the program in a Linux package, compressed the way
# Debian wants them (gzip -9n: no name, no time, so the same input gives the same bytes):
#   doc/copyright               LICENSE in Debian's machine-readable copyright format
#   doc/changelog.gz            doc/changelog.in for this package (the upstream changelog
#                               of a package built by upstream, a native one to Debian)
#   doc/<program>.1.gz          the manual page, named after the installed program
#                               (kinreaders-dreamwidth: its own name in NAME and .TH)
# Run as a script: cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPACKAGE_NAME=...
#                        -DVERSION=... -DPROGRAM_NAME=... -DGZIP=... -P package_docs.cmake

file(STRINGS ${SOURCE_DIR}/LICENSE licence_lines)
# The licence text without its title and copyright line, each line indented by one space
# and an empty line written as " .".
set(body "")
set(in_body FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_body TRUE)
  endif()
  if(NOT in_body)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT body OR NOT holder)
  message(FATAL_ERROR "LICENSE: no copyright line or licence text")
endif()
file(WRITE ${OUTPUT_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kinreaders

Files: *
Copyright: ${holder}
License: Expat
${body}")

set(KINREADERS_PACKAGE_NAME ${PACKAGE_NAME})
set(PROJECT_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/doc/changelog.in ${OUTPUT_DIR}/changelog @ONLY)

set(manual ${SOURCE_DIR}/doc/kinreaders.1)
if(NOT PROGRAM_NAME STREQUAL "kinreaders")
  # The same page, titled and named for the program as installed.
  file(READ ${manual} text)
  string(TOUPPER "${PROGRAM_NAME}" title)
  string(REPLACE ".TH KINREADERS 1" ".TH ${title} 1" text "${text}")
  string(REPLACE "\n.SH NAME\nkinreaders \\- " "\n.SH NAME\n${PROGRAM_NAME} \\- " text "${text}")
  set(manual ${OUTPUT_DIR}/${PROGRAM_NAME}.1)
  file(WRITE ${manual} "${text}")
endif()
foreach(pair "changelog:${OUTPUT_DIR}/changelog"
             "${PROGRAM_NAME}.1:${manual}")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 input)
  execute_process(COMMAND ${GZIP} -9n -c ${input} OUTPUT_FILE ${OUTPUT_DIR}/${name}.gz
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${input}: ${status}")
  endif()
endforeach()
