# The core library: every source under `root`/src but the program's main, with the
# thread library that extraction's background writes need. The main build, the tests'
# separate builds (fuzzing) and the benchmarks' separate build all make it this way.
function(mekzo_add_core_library name root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  list(REMOVE_ITEM sources ${root}/src/driver/main.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${root}/src)
  find_package(Threads REQUIRED)
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()
