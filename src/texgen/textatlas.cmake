# The text atlas: GDI-rasterised font texture and text drawing over the display framework
# (included by this folder's CMakeLists.txt; its own target, so texgen stays free of the device).
add_library(textatlas STATIC ${CMAKE_CURRENT_LIST_DIR}/textatlas.cpp)
target_link_libraries(textatlas PUBLIC zt_warnings display platform_gdi platform_kernel)
