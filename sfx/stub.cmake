# The self-extractor stub: a DOS program of exactly 1850 bytes, assembled with NASM and
# compiled into the program as data, so that stripping or installing the binary keeps it.
# mekzo_stub_source(out_var) sets up the build of the stub below the project's binary
# directory (sfx/MKSFX.EXE and the generated sfx/stub_image.cpp) and names the source.
function(mekzo_stub_source out_var)
  set(root ${PROJECT_SOURCE_DIR})
  set(dir ${PROJECT_BINARY_DIR}/sfx)
  set(stub ${dir}/MKSFX.EXE)
  set(source ${dir}/stub_image.cpp)
  set(${out_var} ${source} PARENT_SCOPE)
  find_program(MEKZO_NASM nasm REQUIRED)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${stub}
    COMMAND ${MEKZO_NASM} -f bin -w+all -o ${stub} ${root}/sfx/mksfx.asm
    COMMAND ${CMAKE_COMMAND} -DSTUB=${stub} -DEXPECTED_SIZE=1850
            -P ${root}/sfx/check_stub.cmake
    DEPENDS ${root}/sfx/mksfx.asm ${root}/sfx/check_stub.cmake
    COMMENT "Assembling the self-extractor stub"
    VERBATIM)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DSTUB=${stub} -DSOURCE=${source}
            -P ${root}/sfx/embed_stub.cmake
    DEPENDS ${stub} ${root}/sfx/embed_stub.cmake
    COMMENT "Compiling the self-extractor stub in as data"
    VERBATIM)
endfunction()
