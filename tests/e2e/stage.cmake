# Stages the installed layout for the end-to-end scenarios: a fresh `cmake --install` of the
# build tree into STAGE. Run with: cmake -DBUILD=<build tree> -DSTAGE=<folder> -P stage.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${STAGE}"
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${STAGE} failed")
endif()
if(NOT EXISTS "${STAGE}/bin/quarn-control")
  message(FATAL_ERROR "the staged layout has no bin/quarn-control")
endif()
