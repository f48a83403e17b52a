# CPack runs this after making its packages: the archives (.tar.gz, .zip) are written
# again in a fixed order with fixed owners and times (cmake/repack_archive.py); the .deb
# is already made that way by CPack itself when SOURCE_DATE_EPOCH is set.
if(NOT CPACK_KINREADERS_PYTHON)
  message(WARNING "No Python: the archives keep CPack's member order and owners")
  return()
endif()
execute_process(COMMAND ${CPACK_KINREADERS_PYTHON} ${CPACK_KINREADERS_SOURCE_DIR}/cmake/repack_archive.py
                        ${CPACK_PACKAGE_FILES}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Rewriting ${CPACK_PACKAGE_FILES} failed: ${status}")
endif()
