# Shader token streams: decoder and GLSL translator (no GL, no SDL), shared by the gl device, the
# assembler tool and the tests. Included by platform/d3d9 and by tools/shaderasm, whichever comes first.
if(NOT TARGET d3d9_shader_code)
    add_library(d3d9_shader_code STATIC ${CMAKE_CURRENT_LIST_DIR}/shader_translate.cpp)
    target_link_libraries(d3d9_shader_code PUBLIC zt_warnings)
endif()
if(ZANTHOPIA_FUZZ)
    # Coverage feedback for the shader fuzzer comes from the decoder and the translator themselves.
    target_compile_options(d3d9_shader_code PRIVATE -fsanitize=fuzzer-no-link)
endif()
