# Fails the build unless the assembled stub has exactly the size that the archive format
# and the archiver assume (the records of a self-extracting archive begin behind it).
file(SIZE "${STUB}" size)
file(READ "${STUB}" signature LIMIT 2 HEX)
if(NOT size EQUAL EXPECTED_SIZE OR NOT signature STREQUAL "4d5a")
  file(REMOVE "${STUB}")
  message(FATAL_ERROR "self-extractor stub: ${size} bytes, expected ${EXPECTED_SIZE} beginning with MZ")
endif()
