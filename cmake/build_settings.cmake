# The build-time settings, one row each and nowhere else in CMake. A row is one quoted
# string of five fields separated by "|":
#   "VARIABLE|KEYWORD|type|default|meaning"
# the cache variable, its keyword in kinreaders_add_program, its type, its default and
# what it means (the cache variable's help text). The rows form a CMake list, so a row
# holds no ";" and no "|" of its own; the values given at configure time may hold any
# character: they are passed by variable name, never through a list. The type
# decides the check (kinreaders_check_build_setting), the cache type and the C++
# constant written for each program (kinreaders_settings_source): the variable's name
# without KINREADERS_, in camel case after a k (KINREADERS_IO_TIMEOUT_SECONDS is
# kIoTimeoutSeconds). Types:
#   host      a host name or IPv4 address, optionally ":" and a port from 1 to 65535
#   line      text on one line (no control character), a C++ string
#   seconds   a whole number from 1 to 999999999 (nine digits fit the program's int)
#   milliseconds  a whole number from 0 to 60000
#   scheme    http or https: which peer stream the program links; no C++ constant
#   ca_file   a PEM file or empty; the C++ constant (name + "Name") holds the file's name
#             alone, in an https program only
#   service   livejournal or dreamwidth, a C++ string; the service changes the defaults
#             of other rows (kinreaders_service_default)
#   address   empty, or an IPv4 address in dotted decimal, a C++ string
# A new setting is its row here, then its field in the program's settings (src/main/main.cc
# and the settings header it fills), its line in the --version text, and its row in the
# README's "Build-time settings" table and the manual page's BUILD SETTINGS list. The
# tests point at what is missing: settings_docs (the two documents) and the --version
# test in tests/e2e/test_options.py (a line for every row, in every program variant).
set(KINREADERS_BUILD_SETTINGS
    "KINREADERS_FRIEND_DATA_HOST|HOST|host|www.livejournal.com|Host (optionally :port) of the friend-data interface"
    "KINREADERS_CLIENT_PRODUCT_TOKEN|TOKEN|line|kinreaders/${PROJECT_VERSION}|User-Agent value sent with every request"
    "KINREADERS_JOURNAL_LINK_DOMAIN|LINK_DOMAIN|line|livejournal.com|Domain of the journal links in the report"
    "KINREADERS_CONNECT_TIMEOUT_SECONDS|CONNECT_TIMEOUT|seconds|30|Seconds after which connecting to the friend-data host is given up"
    "KINREADERS_IO_TIMEOUT_SECONDS|IO_TIMEOUT|seconds|60|Seconds without progress in sending or receiving after which a connection is given up"
    "KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS|DOWNLOAD_TIME_LIMIT|seconds|600|Seconds after which one whole download (lookup, connect, TLS handshake, request, response) is given up"
    "KINREADERS_MIN_CONNECTION_INTERVAL_MS|MIN_CONNECTION_INTERVAL|milliseconds|200|Least milliseconds between the starts of two connections of one run (0: no wait)"
    "KINREADERS_FRIEND_DATA_SCHEME|SCHEME|scheme|http|How the friend-data host is spoken to: http, or https (TLS with a verified peer)"
    "KINREADERS_TLS_TRUSTED_CA_FILE|TRUSTED_CA_FILE|ca_file||https: PEM file of the only certificate authorities to trust, embedded when building (empty: the system's store)"
    "KINREADERS_FRIEND_DATA_SERVICE|SERVICE|service|livejournal|Whose friend data is read: livejournal, or dreamwidth (then the host, scheme, link domain and interval default to Dreamwidth's)"
    "KINREADERS_FRIEND_DATA_CONNECT_ADDRESS|CONNECT_ADDRESS|address||IPv4 address that every download connects to instead of the host's own (empty: the host is looked up)")

# The default of the setting `variable` in a program of `service`: the row's
# `row_default`, but for the settings in which Dreamwidth differs from the journal service
# (each account has a host of its own under the domain; the public crawler of its
# interface keeps to three requests a second).
function(kinreaders_service_default out_var service variable row_default)
  set(value "${row_default}")
  if(service STREQUAL "dreamwidth")
    if(variable STREQUAL "KINREADERS_FRIEND_DATA_HOST"
       OR variable STREQUAL "KINREADERS_JOURNAL_LINK_DOMAIN")
      set(value "dreamwidth.org")
    elseif(variable STREQUAL "KINREADERS_FRIEND_DATA_SCHEME")
      set(value "https")
    elseif(variable STREQUAL "KINREADERS_MIN_CONNECTION_INTERVAL_MS")
      set(value "334")
    endif()
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# Sets `variable`, `keyword`, `type`, `default` and `doc` in the caller from one row.
macro(kinreaders_read_build_setting row)
  string(REPLACE "|" ";" _kinreaders_fields "${row}")
  list(GET _kinreaders_fields 0 variable)
  list(GET _kinreaders_fields 1 keyword)
  list(GET _kinreaders_fields 2 type)
  list(GET _kinreaders_fields 3 default)
  list(GET _kinreaders_fields 4 doc)
endmacro()

# The names of the keywords of kinreaders_add_program that the rows give, in row order.
function(kinreaders_build_setting_keywords out_var)
  set(keywords "")
  foreach(row IN LISTS KINREADERS_BUILD_SETTINGS)
    kinreaders_read_build_setting("${row}")
    list(APPEND keywords ${keyword})
  endforeach()
  set(${out_var} "${keywords}" PARENT_SCOPE)
endfunction()

# Refuses `value` for the setting `variable` of `type` with a message that names both;
# otherwise sets `out_var` to the value as the program takes it (a CA file made absolute,
# relative to the source tree).
function(kinreaders_check_build_setting out_var variable type value)
  if(type STREQUAL "host")
    # The host goes into the URL and the Host field as it is: a scheme or a path would
    # make another URL, and a port the program cannot connect to is better refused now
    # than at the first download. The program splits the port by the same rule.
    if(NOT value MATCHES "^[A-Za-z0-9._-]+(:[^/]*)?$")
      message(FATAL_ERROR "${variable} must be a host name or IPv4 address, optionally "
                          "followed by :port, without scheme or path, not \"${value}\"")
    endif()
    set(host_port "${CMAKE_MATCH_1}")
    if(NOT host_port STREQUAL "")
      set(port_number 0)
      if(host_port MATCHES "^:0*([1-9][0-9]?[0-9]?[0-9]?[0-9]?)$")
        set(port_number ${CMAKE_MATCH_1})
      endif()
      if(port_number LESS 1 OR port_number GREATER 65535)
        message(FATAL_ERROR "${variable}: the port must be a number from 1 to 65535, not "
                            "\"${value}\"")
      endif()
    endif()
  elseif(type STREQUAL "line")
    # A request head field or a link: a CR or LF would end the field or the line early.
    string(HEX "${value}" value_hex)
    string(REGEX MATCHALL ".." value_bytes "${value_hex}")
    foreach(byte IN LISTS value_bytes)
      math(EXPR byte_value "0x${byte}")
      if(byte_value LESS 32 OR byte_value EQUAL 127)
        message(FATAL_ERROR "${variable} holds a control character (code ${byte_value}); "
                            "it must be one line")
      endif()
    endforeach()
  elseif(type STREQUAL "seconds")
    # No leading zero: the value is written into the program as a C++ literal.
    if(NOT value MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
      message(FATAL_ERROR "${variable} must be a whole number of seconds from 1 to 999999999, "
                          "not \"${value}\"")
    endif()
  elseif(type STREQUAL "milliseconds")
    if(NOT value MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)$" OR value GREATER 60000)
      message(FATAL_ERROR "${variable} must be a whole number of milliseconds from 0 to 60000, "
                          "not \"${value}\"")
    endif()
  elseif(type STREQUAL "scheme")
    if(NOT value MATCHES "^https?$")
      message(FATAL_ERROR "${variable} must be http or https, not \"${value}\"")
    endif()
  elseif(type STREQUAL "service")
    if(NOT value MATCHES "^(livejournal|dreamwidth)$")
      message(FATAL_ERROR "${variable} must be livejournal or dreamwidth, not \"${value}\"")
    endif()
  elseif(type STREQUAL "address")
    # Only an address: a name here would need the very lookup this setting replaces.
    set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
    if(NOT value STREQUAL "" AND NOT value MATCHES "^${octet}\\.${octet}\\.${octet}\\.${octet}$")
      message(FATAL_ERROR "${variable} must be empty or an IPv4 address such as 127.0.0.1, "
                          "not \"${value}\"")
    endif()
  elseif(type STREQUAL "ca_file")
    # The path is a file the build reads, named in the build's own commands and
    # dependencies, which are lists.
    if(value MATCHES ";")
      message(FATAL_ERROR "${variable}: the build cannot read a file whose path holds a "
                          "\";\" (\"${value}\"); copy it to a path without one")
    endif()
    if(NOT value STREQUAL "")
      get_filename_component(value "${value}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      if(NOT EXISTS "${value}")
        message(FATAL_ERROR "${variable}: no file ${value}")
      endif()
      file(STRINGS "${value}" ca_begin REGEX "^-----BEGIN CERTIFICATE-----")
      if(NOT ca_begin)
        message(FATAL_ERROR "${variable}: no PEM certificate in ${value}")
      endif()
    endif()
  else()
    message(FATAL_ERROR "build setting ${variable}: unknown type ${type}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# Declares every row's cache variable with its default, checks the value given or
# cached, and prints the settings in the configure output.
function(kinreaders_declare_build_settings)
  message(STATUS "Build-time settings of the program:")
  # The service decides other rows' defaults, so it is known first. A tree configured
  # for one service and then for the other takes the new service's defaults for the
  # settings still at the old one's.
  set(service livejournal)
  if(DEFINED KINREADERS_FRIEND_DATA_SERVICE)
    set(service "${KINREADERS_FRIEND_DATA_SERVICE}")
  endif()
  set(defaults_service "${service}")
  if(DEFINED KINREADERS_DEFAULTS_SERVICE)
    set(defaults_service "${KINREADERS_DEFAULTS_SERVICE}")
  endif()
  foreach(row IN LISTS KINREADERS_BUILD_SETTINGS)
    kinreaders_read_build_setting("${row}")
    set(cache_type STRING)
    if(type STREQUAL "ca_file")
      set(cache_type FILEPATH)
    endif()
    kinreaders_service_default(old_default "${defaults_service}" ${variable} "${default}")
    kinreaders_service_default(default "${service}" ${variable} "${default}")
    if(NOT defaults_service STREQUAL service AND "${${variable}}" STREQUAL "${old_default}")
      set(${variable} "${default}" CACHE ${cache_type} "${doc}" FORCE)
    endif()
    set(${variable} "${default}" CACHE ${cache_type} "${doc}")
    if(type STREQUAL "scheme")
      set_property(CACHE ${variable} PROPERTY STRINGS http https)
    elseif(type STREQUAL "service")
      set_property(CACHE ${variable} PROPERTY STRINGS livejournal dreamwidth)
    endif()
    kinreaders_check_build_setting(value ${variable} ${type} "${${variable}}")
    set(${variable} "${value}" PARENT_SCOPE)
    message(STATUS "  ${variable} = \"${value}\"")
  endforeach()
  set(KINREADERS_DEFAULTS_SERVICE "${service}" CACHE INTERNAL "The service whose defaults the settings took")
endfunction()

# `text` as the body of a C++ string literal that holds exactly its bytes, whatever the
# compiler's character sets: printable ASCII as it is, with \, " and ? (which could start
# a trigraph) escaped, and any other byte as a three-digit octal escape, which cannot run
# on into the next character.
function(kinreaders_cxx_string out_var text)
  string(HEX "${text}" text_hex)
  string(REGEX MATCHALL ".." text_bytes "${text_hex}")
  set(literal "")
  foreach(byte IN LISTS text_bytes)
    math(EXPR code "0x${byte}")
    if(code EQUAL 34 OR code EQUAL 63 OR code EQUAL 92)
      string(ASCII ${code} character)
      string(APPEND literal "\\${character}")
    elseif(code GREATER_EQUAL 32 AND code LESS 127)
      string(ASCII ${code} character)
      string(APPEND literal "${character}")
    else()
      math(EXPR high "${code} / 64")
      math(EXPR middle "${code} / 8 % 8")
      math(EXPR low "${code} % 8")
      string(APPEND literal "\\${high}${middle}${low}")
    endif()
  endforeach()
  set(${out_var} "${literal}" PARENT_SCOPE)
endfunction()

# The C++ constant's name of the setting `variable`: kFriendDataHost for
# KINREADERS_FRIEND_DATA_HOST.
function(kinreaders_cxx_constant_name out_var variable)
  string(REGEX REPLACE "^KINREADERS_" "" rest "${variable}")
  string(TOLOWER "${rest}" rest)
  string(REPLACE "_" ";" words "${rest}")
  set(name "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 others)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${others}")
  endforeach()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# Writes the header that declares the settings' constants, once per build tree, and adds
# its directory to `target`'s include path.
function(kinreaders_settings_header target)
  set(declarations "")
  foreach(row IN LISTS KINREADERS_BUILD_SETTINGS)
    kinreaders_read_build_setting("${row}")
    kinreaders_cxx_constant_name(name ${variable})
    if(type STREQUAL "seconds" OR type STREQUAL "milliseconds")
      string(APPEND declarations "// ${doc} (${variable}).\nextern const int ${name};\n")
    elseif(type MATCHES "^(host|line|service|address)$")
      string(APPEND declarations "// ${doc} (${variable}).\nextern const char* const ${name};\n")
    elseif(type STREQUAL "ca_file")
      string(APPEND declarations
             "// ${doc} (${variable}): the file's name alone, empty in an http program.\n"
             "extern const char* const ${name}Name;\n")
    endif()
  endforeach()
  set(KINREADERS_SETTING_DECLARATIONS "${declarations}")
  set(directory "${CMAKE_BINARY_DIR}/generated/include")
  configure_file(${PROJECT_SOURCE_DIR}/src/main/build_settings.h.in
                 ${directory}/main/build_settings.h @ONLY)
  target_include_directories(${target} PRIVATE ${directory})
endfunction()

# Writes the build-time settings of one program variant into a source file of its own and
# sets `out_var` to its path. Each row's value is the caller's variable `prefix` followed
# by the row's keyword (arg_TOKEN for the prefix arg_): taken by name, a value holding a
# ";" or a "[" stays whole. SCHEME decides whether the CA file's name is kept.
function(kinreaders_settings_source out_var variant prefix)
  set(definitions "")
  foreach(row IN LISTS KINREADERS_BUILD_SETTINGS)
    kinreaders_read_build_setting("${row}")
    kinreaders_cxx_constant_name(name ${variable})
    set(value "${${prefix}${keyword}}")
    if(type STREQUAL "seconds" OR type STREQUAL "milliseconds")
      string(APPEND definitions "const int ${name} = ${value};\n")
    elseif(type MATCHES "^(host|line|service|address)$")
      kinreaders_cxx_string(literal "${value}")
      string(APPEND definitions "const char* const ${name} = \"${literal}\";\n")
    elseif(type STREQUAL "ca_file")
      # The name alone, for --version: the directory would differ from one build tree to
      # another and make the same sources give different programs.
      set(file_name "")
      if(${prefix}SCHEME STREQUAL "https" AND NOT value STREQUAL "")
        get_filename_component(file_name "${value}" NAME)
      endif()
      kinreaders_cxx_string(literal "${file_name}")
      string(APPEND definitions "const char* const ${name}Name = \"${literal}\";\n")
    endif()
  endforeach()
  set(KINREADERS_SETTING_DEFINITIONS "${definitions}")
  set(out "${CMAKE_BINARY_DIR}/generated/${variant}/build_settings.cc")
  configure_file(${PROJECT_SOURCE_DIR}/src/main/build_settings.cc.in ${out} @ONLY)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# Writes what one program variant was built with, for the tests that compare its
# --version text with it: generated/<variant>/build_settings.values, a line "program" and
# a line per row's variable, each followed by a space and the value's bytes in hexadecimal
# (the program's path, then each value as kinreaders_settings_source takes it).
function(kinreaders_settings_values variant program prefix)
  string(HEX "${program}" hex)
  set(lines "program ${hex}\n")
  foreach(row IN LISTS KINREADERS_BUILD_SETTINGS)
    kinreaders_read_build_setting("${row}")
    string(HEX "${${prefix}${keyword}}" hex)
    string(APPEND lines "${variable} ${hex}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/generated/${variant}/build_settings.values" "${lines}")
endfunction()
