# Shader model 2.0 tests: token format, assembler, interpreter (no GL), the GLSL translation checked
# against the CPU interpreter (GL), and the device's lighting and point sprites (GL).
zt_add_test(shader_code_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_code_tests.cpp
            LIBS shaderasm_lib shaderinterp)
target_compile_definitions(shader_code_tests PRIVATE ZT_SHADER_SOURCE_DIR="${CMAKE_SOURCE_DIR}/assets/shaders"
                           ZT_SHADERASM="$<TARGET_FILE:shaderasm>")
add_dependencies(shader_code_tests shaderasm)
if(TARGET scene_shaders)
    target_link_libraries(shader_code_tests PRIVATE scene_shaders)
    target_compile_definitions(shader_code_tests PRIVATE ZT_HAVE_SCENE_SHADERS=1)
endif()
zt_add_test(shader_glsl_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_glsl_tests.cpp
            LIBS shaderasm_lib shaderinterp gl_test_support PkgConfig::epoxy LABELS gl)
zt_add_test(lighting_glsl_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/lighting_glsl_tests.cpp
            LIBS gl_test_support PkgConfig::epoxy LABELS gl)
zt_add_test(shader_device_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_device_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/lighting_device_tests.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/sprites_device_tests.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/prepared_programs_tests.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/texkill_tests.cpp
            LIBS gl_test_support shaderasm_lib shaderinterp LABELS gl)
target_compile_definitions(shader_device_tests PRIVATE ZT_SHADER_SOURCE_DIR="${CMAKE_SOURCE_DIR}/assets/shaders")
if(TARGET scene_shaders)
    target_link_libraries(shader_device_tests PRIVATE scene_shaders)
    target_compile_definitions(shader_device_tests PRIVATE ZT_HAVE_SCENE_SHADERS=1)
endif()
