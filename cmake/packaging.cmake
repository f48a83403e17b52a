# Installation and the packages cpack makes, for the program target kinreaders. Included
# from the root CMakeLists.txt, so relative paths are the source tree's.
#
# The https build is a package of its own, kinreaders-https, that takes the place of the
# plain one, so that `dpkg -s` tells which is installed.
if(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(KINREADERS_PACKAGE_NAME kinreaders-https)
else()
  set(KINREADERS_PACKAGE_NAME kinreaders)
endif()
if(WIN32)
  # Windows users unpack one folder: the program, its README and its licence side by side.
  install(TARGETS kinreaders RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  set(doc_dir share/doc/${KINREADERS_PACKAGE_NAME})
  set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
  find_program(KINREADERS_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${package_docs}/copyright ${package_docs}/changelog.gz
           ${package_docs}/kinreaders.1.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${package_docs}
            -DPACKAGE_NAME=${KINREADERS_PACKAGE_NAME} -DVERSION=${PROJECT_VERSION}
            -DGZIP=${KINREADERS_GZIP} -P ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/doc/changelog.in ${PROJECT_SOURCE_DIR}/doc/kinreaders.1
    COMMENT "Writing the copyright file, changelog and manual page of the package")
  add_custom_target(kinreaders_package_docs ALL
                    DEPENDS ${package_docs}/copyright ${package_docs}/changelog.gz
                            ${package_docs}/kinreaders.1.gz)
  install(TARGETS kinreaders RUNTIME DESTINATION bin)
  install(FILES README.md ${package_docs}/copyright ${package_docs}/changelog.gz
          DESTINATION ${doc_dir})
  install(FILES ${package_docs}/kinreaders.1.gz DESTINATION share/man/man1)
endif()

set(CPACK_PACKAGE_NAME ${KINREADERS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR kinreaders)
set(CPACK_PACKAGE_CONTACT "kinreaders developers <kinreaders@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rank who reads your friends on a journal service")
set(CPACK_PACKAGE_DESCRIPTION
    "Given one user name, kinreaders downloads the friend-data documents of that
user and of every friend, counts who reads the friends (the kinreaders) and
whom the friends read (the influencers), and writes the ranking as the HTML
page kinreaders.html in the working directory. Every document is cached as
friends_<user>.txt, so a second run over the same circle needs no network.")
if(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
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
string(APPEND CPACK_PACKAGE_DESCRIPTION "
Run kinreaders --version to see what the installed build is fixed to.")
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
if(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(CPACK_PACKAGE_FILE_NAME kinreaders-${PROJECT_VERSION}-${package_system}-https)
else()
  set(CPACK_PACKAGE_FILE_NAME kinreaders-${PROJECT_VERSION}-${package_system})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${KINREADERS_PACKAGE_NAME})
# dpkg-shlibdeps names the libraries the program needs: libc6 and libstdc++6, and
# libssl3 for the https build, which also needs the certificate authorities.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KINREADERS_FRIEND_DATA_SCHEME STREQUAL "https")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
  set(CPACK_DEBIAN_PACKAGE_PROVIDES kinreaders)
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS kinreaders)
  set(CPACK_DEBIAN_PACKAGE_REPLACES kinreaders)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION net)
include(CPack)
