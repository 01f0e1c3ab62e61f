# llama.cpp: an installed package when there is one, else the prebuilt copy that scripts/setup fetches.
set(ORVANTA_LLAMA_DIR "${CMAKE_SOURCE_DIR}/.cache/llama-3.21.1" CACHE PATH "Prebuilt llama.cpp (lib/ and include/)")

add_library(orvanta_llama INTERFACE)
find_package(llama CONFIG QUIET)
if(llama_FOUND)
  message(STATUS "llama.cpp: installed package")
  target_link_libraries(orvanta_llama INTERFACE llama ggml ggml-base)
  set(ORVANTA_LLAMA_LIBS "")
else()
  if(NOT EXISTS "${ORVANTA_LLAMA_DIR}/include/llama.h")
    message(FATAL_ERROR "llama.cpp not found in ${ORVANTA_LLAMA_DIR}: run scripts/setup")
  endif()
  message(STATUS "llama.cpp: prebuilt in ${ORVANTA_LLAMA_DIR}")
  file(GLOB ORVANTA_LLAMA_LIBS "${ORVANTA_LLAMA_DIR}/lib/*.so")
  target_include_directories(orvanta_llama SYSTEM INTERFACE "${ORVANTA_LLAMA_DIR}/include")
  target_link_libraries(orvanta_llama INTERFACE
    "${ORVANTA_LLAMA_DIR}/lib/libllama.v0.4.0.so"
    "${ORVANTA_LLAMA_DIR}/lib/libggml.v0.4.0.so"
    "${ORVANTA_LLAMA_DIR}/lib/libggml-base.so")
endif()

# Installed, the libraries sit in lib/ beside bin/ and the binary finds them through $ORIGIN.
function(orvanta_install_llama destination)
  if(ORVANTA_LLAMA_LIBS)
    install(FILES ${ORVANTA_LLAMA_LIBS} DESTINATION ${destination})
  endif()
endfunction()
