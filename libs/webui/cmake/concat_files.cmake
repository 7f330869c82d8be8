# Writes the files IN (a list) one after the other into OUT.
# Called with -DOUT=<file> -DIN=<file;file...>.
file(WRITE "${OUT}.part" "")
foreach(f IN LISTS IN)
  file(READ "${f}" text)
  file(APPEND "${OUT}.part" "${text}")
endforeach()
file(RENAME "${OUT}.part" "${OUT}")
