# CPack pre-build script: writes the package kind of the generator that runs into the staged
# executable's marker, in place.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(kind DEB)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(kind RPM)
else()
  message(FATAL_ERROR "no package kind for the ${CPACK_GENERATOR} generator")
endif()
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/quendal")
list(LENGTH executables count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one staged bin/quendal under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, found ${count}")
endif()
execute_process(
  COMMAND python3 ${CPACK_QUENDAL_SOURCE_DIR}/tools/write_package_kind.py ${executables} ${kind}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing the package kind ${kind} into ${executables} failed")
endif()
