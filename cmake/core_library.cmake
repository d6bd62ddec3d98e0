# The core library: every source under src but the program's main, the self-extractor
# stub compiled in as data, and the thread library that extraction's background writes
# need. The program, the tests, the benchmarks and the fuzz target all link it.
include(${CMAKE_CURRENT_LIST_DIR}/../sfx/stub.cmake)

function(mekzo_add_core_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/driver/main.cpp)
  mekzo_stub_source(stub_source)
  add_library(${name} STATIC ${sources} ${stub_source})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  find_package(Threads REQUIRED)
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()
