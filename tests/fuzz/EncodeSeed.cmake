# Encodes one seed written in protocol buffer text format into the binary form the fuzz targets
# read:  cmake -DPROTOC=... -DPROTO_PATHS=a;b -DPROTO_FILE=... -DMESSAGE=... -DINPUT=... -DOUTPUT=... -P EncodeSeed.cmake
set(include_options "")
foreach(path IN LISTS PROTO_PATHS)
    list(APPEND include_options "--proto_path=${path}")
endforeach()
execute_process(
    COMMAND "${PROTOC}" ${include_options} "--encode=${MESSAGE}" "${PROTO_FILE}"
    INPUT_FILE "${INPUT}"
    OUTPUT_FILE "${OUTPUT}"
    ERROR_VARIABLE error
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "${INPUT} is not a ${MESSAGE} in text format:\n${error}")
endif()
