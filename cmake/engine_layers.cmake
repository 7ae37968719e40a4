# The engine as a one-way stack, checked at build time: for every engine library a
# program links the whole library (every object, whether anything calls it or not)
# against only the libraries below it. A call that runs upward leaves an undefined
# symbol, and the build stops naming it. The test command also runs each program
# (EngineLayers.<folder>), so the check is listed with the tests.
if(NOT RECOVERY_TESTS)
  return()
endif()
set(engine_layer_main ${CMAKE_CURRENT_BINARY_DIR}/engine_layer_main.cpp)
if(NOT EXISTS ${engine_layer_main})
  file(WRITE ${engine_layer_main} "// Links one engine library whole; running it checks nothing more.\nint main() { return 0; }\n")
endif()
foreach(layer IN LISTS RECOVERY_ENGINE_LAYERS)
  add_executable(engine_layer_${layer} ${engine_layer_main})
  target_link_libraries(engine_layer_${layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,fr_${layer}>")
endforeach()
set_property(GLOBAL PROPERTY RECOVERY_ENGINE_LAYERS ${RECOVERY_ENGINE_LAYERS})
