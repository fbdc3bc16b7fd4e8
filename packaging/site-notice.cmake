# cmake -DSOURCE=<source dir> -DOUT=<file> -P site-notice.cmake: the browser site's NOTICE.txt,
# our licence and NOTICE followed by the licence texts of what the site has compiled in.
set(parts LICENSE NOTICE assets/fonts/LICENSE packaging/licences/stb_truetype.txt
          packaging/licences/Emscripten.txt packaging/licences/musl.txt packaging/licences/LLVM-libc++.txt)
set(text "")
foreach(part IN LISTS parts)
    file(READ "${SOURCE}/${part}" body)
    string(APPEND text "==== ${part}\n\n${body}\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
