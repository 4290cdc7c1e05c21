# Installs the build folder BUILD_DIR under the prefix /usr into the empty folder STAGE, the way a package
# build does it (DESTDIR), so that the tests see the files exactly as they would land on a machine.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
    COMMAND_ERROR_IS_FATAL ANY)
