# Installation and the packages cpack makes, for the program target kinreaders. Included
# from the root CMakeLists.txt, so relative paths are the source tree's.
#
# The https build is a package of its own, kinreaders-https, that takes the place of the
# plain one, so that `dpkg -s` tells which is installed. The Dreamwidth build,
# kinreaders-dreamwidth, installs its program as kinreaders-dreamwidth with a manual page
# and documents of its own: it shares no file with either, so it installs beside them
# (its cache files, dreamwidth_<user>.txt, never mix with theirs either).
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  set(KINREADERS_PACKAGE_NAME kinreaders-dreamwidth)
elseif(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(KINREADERS_PACKAGE_NAME kinreaders-https)
else()
  set(KINREADERS_PACKAGE_NAME kinreaders)
endif()
get_target_property(KINREADERS_PROGRAM_NAME kinreaders OUTPUT_NAME)
if(WIN32)
  # Windows users unpack one folder: the program, its README and its licence side by side;
  # the https ZIP also holds the Dreamwidth build.
  install(TARGETS kinreaders RUNTIME DESTINATION .)
  if(TARGET kinreaders_dreamwidth)
    install(TARGETS kinreaders_dreamwidth RUNTIME DESTINATION .)
  endif()
  install(FILES README.md LICENSE DESTINATION .)
else()
  set(doc_dir share/doc/${KINREADERS_PACKAGE_NAME})
  set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
  find_program(KINREADERS_GZIP gzip REQUIRED)
  set(manual ${package_docs}/${KINREADERS_PROGRAM_NAME}.1.gz)
  add_custom_command(
    OUTPUT ${package_docs}/copyright ${package_docs}/changelog.gz ${manual}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${package_docs}
            -DPACKAGE_NAME=${KINREADERS_PACKAGE_NAME} -DVERSION=${PROJECT_VERSION}
            -DPROGRAM_NAME=${KINREADERS_PROGRAM_NAME}
            -DGZIP=${KINREADERS_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_SOURCE_DIR}/doc/kinreaders.1
    COMMENT "Writing the copyright file, changelog and manual page of the package")
  add_custom_target(kinreaders_package_docs ALL
                    DEPENDS ${package_docs}/copyright ${package_docs}/changelog.gz ${manual})
  install(TARGETS kinreaders RUNTIME DESTINATION bin)
  install(FILES README.md ${package_docs}/copyright ${package_docs}/changelog.gz
          DESTINATION ${doc_dir})
  install(FILES ${manual} DESTINATION share/man/man1)
endif()

set(CPACK_PACKAGE_NAME ${KINREADERS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR kinreaders)
set(CPACK_PACKAGE_CONTACT "kinreaders developers <kinreaders@example.org>")
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rank who reads your friends on Dreamwidth")
  set(CPACK_PACKAGE_DESCRIPTION
      "Given one Dreamwidth user name, kinreaders-dreamwidth downloads the edges of
that account and of every journal, community, feed or identity it reads,
counts who reads them (the kinreaders) and whom they read (the influencers),
and writes the ranking as the HTML page kinreaders.html in the working
directory. Every account's answer is cached as dreamwidth_<user>.txt, so a
second run over the same circle needs no network.

This build asks each account's own host under dreamwidth.org over TLS only
(OpenSSL, the certificate checked against the system's store), at most three
connections a second. It installs beside the kinreaders or kinreaders-https
package, with which it shares no file.")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rank who reads your friends on a journal service")
  set(CPACK_PACKAGE_DESCRIPTION
      "Given one user name, kinreaders downloads the friend-data documents of that
user and of every friend, counts who reads the friends (the kinreaders) and
whom the friends read (the influencers), and writes the ranking as the HTML
page kinreaders.html in the working directory. Every document is cached as
friends_<user>.txt, so a second run over the same circle needs no network.")
endif()
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  # Said above.
elseif(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  if(KINREADERS_TLS_TRUSTED_CA_FILE)
    get_filename_component(ca_name "${KINREADERS_TLS_TRUSTED_CA_FILE}" NAME)
    set(certificate_check "checked only against the certificate authorities of
${ca_name}, embedded in the program when it was built; the system's store is
not used")
  else()
    set(certificate_check "checked against the system's store")
  endif()
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

This build speaks to the friend-data host over TLS only (OpenSSL, the
certificate ${certificate_check}), as today's service needs.")
else()
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

This build speaks plain http on port 80; today's service needs the https
build, package kinreaders-https.")
endif()
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
Run kinreaders-dreamwidth --version to see what the installed build is
fixed to.")
else()
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
Run kinreaders --version to see what the installed build is fixed to.")
endif()
set(CPACK_STRIP_FILES ON)
# The same commit built anywhere gives the same package bytes (tools/check-packages.sh
# checks it): with SOURCE_DATE_EPOCH set, CPack gives every file that time, and the
# archives are then rewritten in a fixed order with fixed owners.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_KINREADERS_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_KINREADERS_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/repack_archives.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(package_system win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(package_system ${CMAKE_SYSTEM_NAME})
endif()
# The https build's archives carry the scheme in their names, so the two never mix.
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  set(CPACK_PACKAGE_FILE_NAME kinreaders-dreamwidth-${PROJECT_VERSION}-${package_system})
elseif(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(CPACK_PACKAGE_FILE_NAME kinreaders-${PROJECT_VERSION}-${package_system}-https)
else()
  set(CPACK_PACKAGE_FILE_NAME kinreaders-${PROJECT_VERSION}-${package_system})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${KINREADERS_PACKAGE_NAME})
# dpkg-shlibdeps names the libraries the program needs: libc6 (the C++ library is linked
# in), and libssl3 for the https build, which also needs the certificate authorities.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KINREADERS_FRIEND_DATA_SERVICE STREQUAL "dreamwidth")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
elseif(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_PROVIDES kinreaders)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS kinreaders)
  set(CPACK_DEBIAN_PACKAGE_REPLACES kinreaders)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION net)
include(CPack)
