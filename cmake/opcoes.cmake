# Every option and cache setting of the build, in one place.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(ORMELLE_TESTES "Build the tests and their support (GoogleTest, the generated test networks)" ON)
option(ORMELLE_APP "Build the desktop program" ON)
option(ORMELLE_BENCH "Build the benchmark programs (only with ORMELLE_TESTES, never with ORMELLE_SANITIZAR)" ON)
option(ORMELLE_FUZZ "Build the photo-opening fuzz target (clang, libFuzzer; only with ORMELLE_TESTES)" OFF)
option(ORMELLE_SANITIZAR "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORMELLE_SANITIZAR_FIOS "Build everything with ThreadSanitizer (not with ORMELLE_SANITIZAR)" OFF)

set(ORMELLE_ONNXRUNTIME "${CMAKE_SOURCE_DIR}/third_party/onnxruntime/libonnxruntime.so"
    CACHE FILEPATH "ONNX Runtime shared library placed beside every program")
set(ORMELLE_MODELOS_JSON "${CMAKE_SOURCE_DIR}/libs/restauro/modelos.json"
    CACHE FILEPATH "Model manifest built into the program")
set(ORMELLE_MODELOS_HOST "https://modelos.example.com"
    CACHE STRING "Address of the model host; the manifest's download base is <host>/ormelle/modelos/v1")
set(ORMELLE_PYTHON_ONNX "/usr/bin/python3" CACHE FILEPATH "Python with the onnx package, for the test networks")
