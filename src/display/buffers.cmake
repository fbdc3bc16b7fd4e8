# Vertex and index buffer batching over the Direct3D 9 stand-in (included by this folder's CMakeLists.txt).
add_library(display_buffers STATIC
    ${CMAKE_CURRENT_LIST_DIR}/dxvertexbuffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dxindexbuffer.cpp)
target_link_libraries(display_buffers PUBLIC zt_warnings shell platform_d3d9 display)
