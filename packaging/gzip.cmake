# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -DGZIP=gzip -P gzip.cmake
# Compresses the way Debian policy asks for manual pages and changelogs: the
# best compression, and no name or time stamp in the header (-n), so that the
# result depends on the content alone.
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}"
    RESULT_VARIABLE failed)
if(failed)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip -9n ${INPUT}: ${failed}")
endif()
