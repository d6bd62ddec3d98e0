# The core library: every source under `root`/src but the program's main, the
# self-extractor stub compiled in as data, and the thread library that extraction's
# background writes need. The main build, the tests' separate builds (fuzzing) and the
# benchmarks' separate build all make it this way.
include(${CMAKE_CURRENT_LIST_DIR}/../sfx/stub.cmake)

function(mekzo_add_core_library name root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  list(REMOVE_ITEM sources ${root}/src/driver/main.cpp)
  mekzo_stub_source(${root} stub_source)
  add_library(${name} STATIC ${sources} ${stub_source})
  target_include_directories(${name} PUBLIC ${root}/src)
  find_package(Threads REQUIRED)
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()
